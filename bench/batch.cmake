# Batch conversion of generated 12-megapixel JPEGs to 1600x1200 PNG beside
# ImageMagick's mogrify on the same folder in the same run. The number of
# files: QEL_BATCH_BENCH_COUNT (default 100).
qel_add_bench(batch_bench ${CMAKE_CURRENT_LIST_DIR}/batch_bench.cpp)
target_compile_definitions(batch_bench PRIVATE
  QEL_FORMAT_PLUGIN_PATH="${QEL_FORMATS_DIR}/qel5_format_plugin.so")
add_dependencies(batch_bench qel5_format_plugin)
