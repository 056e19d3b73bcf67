# Decoding a 12-megapixel JPEG-2000 file through qel5_format_plugin beside
# opj_decompress in the same run.
qel_add_bench(jp2_bench jp2/Jp2Bench.cpp)
target_compile_definitions(jp2_bench PRIVATE
  QEL_FORMAT_PLUGIN_PATH="${QEL_FORMATS_DIR}/qel5_format_plugin.so")
target_link_libraries(jp2_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(jp2_bench qel5_format_plugin)
