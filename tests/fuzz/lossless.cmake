# The lossless transform engine on arbitrary bytes as a JPEG file; the
# first byte picks the transform.
set(QEL_FMT_DIR ${CMAKE_SOURCE_DIR}/plugins/format)
qel_add_fuzzer(fuzz_lossless_transform
  SOURCES formatplugin/fuzz_lossless.cpp formatplugin/FuzzSession.h ${QEL_FMT_DIR}/lossless/jpeg_transform.cpp
          ${QEL_FMT_DIR}/common/qel_format_common.cpp
  LIBS JPEG::JPEG PkgConfig::LIBEXIF
  INCLUDES ${QEL_FMT_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/formatplugin)
