# Decoding a noisy 24-megapixel JPEG-2000 file through qel5_format_plugin
# beside opj_decompress (one thread and every core) in the same run: times
# and peak resident sizes.
qel_add_bench(jp2_bench jp2/Jp2Bench.cpp)
target_include_directories(jp2_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(jp2_bench PRIVATE
  QEL_FORMAT_PLUGIN_PATH="${QEL_FORMATS_DIR}/qel5_format_plugin.so"
  QEL_READ_ONCE_PATH="$<TARGET_FILE:formatplugin_read_once>")
target_link_libraries(jp2_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(jp2_bench qel5_format_plugin formatplugin_read_once)
