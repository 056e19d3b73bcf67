# The lossless rotation by 90 degrees of a 24-megapixel JPEG beside
# jpegtran -rotate 90 on the same file, in the same run.
set(QEL_FMT_DIR ${CMAKE_SOURCE_DIR}/plugins/format)
qel_add_bench(lossless_bench lossless_bench.cpp ${QEL_FMT_DIR}/lossless/jpeg_transform.cpp
              ${QEL_FMT_DIR}/common/qel_format_common.cpp)
target_include_directories(lossless_bench PRIVATE ${QEL_FMT_DIR})
target_link_libraries(lossless_bench PRIVATE JPEG::JPEG PkgConfig::LIBEXIF)
