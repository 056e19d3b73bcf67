# The IPTC records parser and builder, and the camera maker-note walker.
set(QEL_METADATA_FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/formats/exif_data.cpp ${CMAKE_SOURCE_DIR}/formats/exif_tags.cpp
    ${CMAKE_SOURCE_DIR}/formats/tavix_jpeg.cpp ${CMAKE_SOURCE_DIR}/readers/JpegErrorManager.cpp ${CMAKE_SOURCE_DIR}/formats/iptc_data.cpp
    ${CMAKE_SOURCE_DIR}/formats/makernote_data.cpp)
qel_add_fuzzer(fuzz_iptc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_iptc.cpp ${QEL_METADATA_FUZZ_SOURCES}
  LIBS qel_platform JPEG::JPEG Qt6::Core Qt6::Gui)
qel_add_fuzzer(fuzz_makernote
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_makernote.cpp ${QEL_METADATA_FUZZ_SOURCES}
  LIBS qel_platform JPEG::JPEG Qt6::Core Qt6::Gui)
