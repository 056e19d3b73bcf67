# Reading and writing a 24-megapixel LZW RGB TIFF through qel5_format_plugin,
# beside tiffcp and ImageMagick decoding the same file in the same run.
qel_add_bench(tiff_bench tiff/TiffPluginBench.cpp)
target_compile_definitions(tiff_bench PRIVATE
  QEL_FORMAT_PLUGIN_PATH="${QEL_FORMATS_DIR}/qel5_format_plugin.so")
target_link_libraries(tiff_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tiff_bench qel5_format_plugin)
