# The BMP / ICO / CUR readers.
qel_add_fuzzer(fuzz_bmp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_bmp.cpp
          ${CMAKE_SOURCE_DIR}/formats/bmp/BmpCodec.cpp
          ${CMAKE_SOURCE_DIR}/formats/bmp/IconCodec.cpp
  LIBS qel_platform
  INCLUDES ${CMAKE_SOURCE_DIR}/formats/bmp)
