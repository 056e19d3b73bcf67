# TIFF reads of a noisy 24-megapixel RGB picture (LZW strips, deflate tiles)
# through qel5_format_plugin beside tiffcp in the same run: times and peak
# resident sizes.
qel_add_bench(tiff_bench tiff/TiffPluginBench.cpp)
target_include_directories(tiff_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tiff_bench PRIVATE
  QEL_FORMAT_PLUGIN_PATH="${QEL_FORMATS_DIR}/qel5_format_plugin.so"
  QEL_READ_ONCE_PATH="$<TARGET_FILE:formatplugin_read_once>")
target_link_libraries(tiff_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tiff_bench qel5_format_plugin formatplugin_read_once)
