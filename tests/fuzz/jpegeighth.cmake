# The first picture's threaded decode at an eighth, against libjpeg's own.
qel_add_fuzzer(fuzz_jpeg_eighth
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_jpeg_eighth.cpp ${CMAKE_SOURCE_DIR}/readers/JpegEighth.cpp
          ${CMAKE_SOURCE_DIR}/readers/JpegErrorManager.cpp
  LIBS JPEG::JPEG)
