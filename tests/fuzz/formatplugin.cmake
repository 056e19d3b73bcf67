# The format plug-in library's readers, each compiled from its own sources.
set(QEL_FMT_DIR ${CMAKE_SOURCE_DIR}/plugins/format)
# The GeoTIFF report loads libgeotiff as the plug-in does.
target_compile_definitions(qel_fuzz_sources PRIVATE QEL_GEOTIFF_SONAME="${GEOTIFF_SONAME}")
qel_add_fuzzer(fuzz_format_png
  SOURCES formatplugin/fuzz_png.cpp formatplugin/FuzzSession.h ${QEL_FMT_DIR}/png/png_codec.cpp
          ${QEL_FMT_DIR}/common/qel_format_common.cpp
  LIBS PNG::PNG ZLIB::ZLIB
  INCLUDES ${QEL_FMT_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/formatplugin)
qel_add_fuzzer(fuzz_format_biorad
  SOURCES formatplugin/fuzz_biorad.cpp formatplugin/FuzzSession.h ${QEL_FMT_DIR}/biorad/biorad_reader.cpp
          ${QEL_FMT_DIR}/common/qel_format_common.cpp
  INCLUDES ${QEL_FMT_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/formatplugin)
qel_add_fuzzer(fuzz_format_nanoscope
  SOURCES formatplugin/fuzz_nanoscope.cpp formatplugin/FuzzSession.h ${QEL_FMT_DIR}/nanoscope/nanoscope_reader.cpp
          ${QEL_FMT_DIR}/common/qel_format_common.cpp
  INCLUDES ${QEL_FMT_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/formatplugin)
file(GLOB QEL_FMT_TIFF_SOURCES ${QEL_FMT_DIR}/tiff/*.cpp)
qel_add_fuzzer(fuzz_format_tiff
  SOURCES formatplugin/fuzz_tiff.cpp formatplugin/FuzzSession.h ${QEL_FMT_TIFF_SOURCES}
          ${QEL_FMT_DIR}/geo/geo_bridge.cpp ${QEL_FMT_DIR}/geo/geotiff_library.cpp
          ${QEL_FMT_DIR}/common/qel_format_common.cpp
  LIBS TIFF::TIFF ${CMAKE_DL_LIBS}
  INCLUDES ${QEL_FMT_DIR} ${GEOTIFF_INCLUDE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/formatplugin)
# The JPEG-2000 reader with its box walk and the GeoJP2 report.
qel_add_fuzzer(fuzz_format_jp2
  SOURCES formatplugin/fuzz_jp2.cpp formatplugin/FuzzSession.h ${QEL_FMT_DIR}/jp2/jp2_codec.cpp
          ${QEL_FMT_TIFF_SOURCES} ${QEL_FMT_DIR}/geo/geo_bridge.cpp ${QEL_FMT_DIR}/geo/geotiff_library.cpp
          ${QEL_FMT_DIR}/common/qel_format_common.cpp
  LIBS TIFF::TIFF PkgConfig::OPENJPEG ${CMAKE_DL_LIBS}
  INCLUDES ${QEL_FMT_DIR} ${GEOTIFF_INCLUDE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/formatplugin)
qel_add_fuzzer(fuzz_format_jpeg
  SOURCES formatplugin/fuzz_jpeg.cpp formatplugin/FuzzSession.h ${QEL_FMT_DIR}/jpeg/jpeg_codec.cpp
          ${QEL_FMT_DIR}/common/qel_format_common.cpp
  LIBS JPEG::JPEG
  INCLUDES ${QEL_FMT_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/formatplugin)
