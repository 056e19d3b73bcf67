# The EXIF block decoder and the JPEG marker scan with its segment splicing.
set(QEL_EXIF_FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/formats/metadata/exif_data.cpp ${CMAKE_SOURCE_DIR}/formats/metadata/exif_tags.cpp
    ${CMAKE_SOURCE_DIR}/formats/jpeg/tavix_jpeg.cpp ${CMAKE_SOURCE_DIR}/readers/JpegErrorManager.cpp)
qel_add_fuzzer(fuzz_exif
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_exif.cpp ${QEL_EXIF_FUZZ_SOURCES}
  LIBS qel_platform JPEG::JPEG Qt6::Core Qt6::Gui)
qel_add_fuzzer(fuzz_jpeg_markers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_jpeg_markers.cpp ${QEL_EXIF_FUZZ_SOURCES}
  LIBS qel_platform JPEG::JPEG Qt6::Core Qt6::Gui)

# The IPTC records parser and builder, and the camera maker-note walker.
set(QEL_METADATA_FUZZ_SOURCES ${QEL_EXIF_FUZZ_SOURCES} ${CMAKE_SOURCE_DIR}/formats/metadata/iptc_data.cpp
    ${CMAKE_SOURCE_DIR}/formats/metadata/makernote_data.cpp)
qel_add_fuzzer(fuzz_iptc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_iptc.cpp ${QEL_METADATA_FUZZ_SOURCES}
  LIBS qel_platform JPEG::JPEG Qt6::Core Qt6::Gui)
qel_add_fuzzer(fuzz_makernote
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_makernote.cpp ${QEL_METADATA_FUZZ_SOURCES}
  LIBS qel_platform JPEG::JPEG Qt6::Core Qt6::Gui)
