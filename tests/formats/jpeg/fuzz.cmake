# The JPEG decoder (TJPEGImage) on arbitrary bytes, at every scale and with
# every decode option, and the encoder on what was decoded.
qel_add_fuzzer(fuzz_jpeg
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_jpeg.cpp ${CMAKE_SOURCE_DIR}/formats/jpeg/tavix_jpeg.cpp ${CMAKE_SOURCE_DIR}/readers/JpegErrorManager.cpp
  LIBS qel_platform JPEG::JPEG Qt6::Core Qt6::Gui)
