# The RAW codec's read with a layout of any kind.
qel_add_fuzzer(fuzz_raw
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_raw.cpp ${CMAKE_SOURCE_DIR}/formats/raw/qel_raw_format.cpp
          ${CMAKE_SOURCE_DIR}/formats/BuiltinCodecs.cpp ${CMAKE_SOURCE_DIR}/formats/QELFormatUtils.cpp
          ${CMAKE_SOURCE_DIR}/formats/CodecSupport.cpp ${CMAKE_SOURCE_DIR}/formats/TavixGraph.cpp
          ${CMAKE_SOURCE_DIR}/readers/ColorReduction.cpp ${CMAKE_SOURCE_DIR}/readers/ColorReductionSupport.cpp
          ${CMAKE_SOURCE_DIR}/platform/QELStrings.cpp
  LIBS qel_platform Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
  INCLUDES ${CMAKE_SOURCE_DIR}/formats)
