# Filter parameter values read from script texts.
qel_add_fuzzer(fuzz_param_text
  SOURCES fuzz_param_text.cpp ${CMAKE_SOURCE_DIR}/platform/QELFilterUtils.cpp ${CMAKE_SOURCE_DIR}/shared/PointListUnit.cpp
  LIBS qel_platform)
