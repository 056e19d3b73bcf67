# The GIF model: its stream reader (and writer, on what it read) and its
# LZW decoder on their own.
qel_add_fuzzer(fuzz_gif_lzw SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_gif_lzw.cpp ${CMAKE_SOURCE_DIR}/formats/gif/GIFLzw.cpp)
qel_add_fuzzer(fuzz_gif_stream
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_gif_stream.cpp
          ${CMAKE_SOURCE_DIR}/formats/gif/GIFImage.cpp
          ${CMAKE_SOURCE_DIR}/formats/gif/GIFLzw.cpp
          ${CMAKE_SOURCE_DIR}/formats/gif/GIFPainter.cpp
          ${CMAKE_SOURCE_DIR}/readers/ColorReduction.cpp
          ${CMAKE_SOURCE_DIR}/readers/ColorReductionSupport.cpp
  LIBS qel_platform)
