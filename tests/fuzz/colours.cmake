qel_add_fuzzer(fuzz_palette
  SOURCES fuzz_palette.cpp
          ${CMAKE_SOURCE_DIR}/formats/TavixGraph.cpp
          ${CMAKE_SOURCE_DIR}/readers/ColorReduction.cpp
          ${CMAKE_SOURCE_DIR}/readers/ColorReductionSupport.cpp
  LIBS qel_platform)
