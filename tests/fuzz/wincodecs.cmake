# The BMP / ICO / CUR readers.
qel_add_fuzzer(fuzz_bmp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_bmp.cpp
          ${CMAKE_SOURCE_DIR}/formats/winformats/BmpCodec.cpp
          ${CMAKE_SOURCE_DIR}/formats/winformats/IconCodec.cpp
  LIBS qel_platform
  INCLUDES ${CMAKE_SOURCE_DIR}/formats/winformats)

# The metafile reader and player.
qel_add_fuzzer(fuzz_metafile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_metafile.cpp
          ${CMAKE_SOURCE_DIR}/formats/winformats/Metafile.cpp
          ${CMAKE_SOURCE_DIR}/formats/winformats/BmpCodec.cpp
  LIBS qel_platform
  INCLUDES ${CMAKE_SOURCE_DIR}/formats/winformats)
