# The metafile reader and player.
qel_add_fuzzer(fuzz_metafile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_metafile.cpp
          ${CMAKE_SOURCE_DIR}/formats/metafile/Metafile.cpp
          ${CMAKE_SOURCE_DIR}/formats/bmp/BmpCodec.cpp
  LIBS qel_platform
  INCLUDES ${CMAKE_SOURCE_DIR}/formats/metafile)
