# The script file reader.
qel_add_fuzzer(fuzz_script
  SOURCES fuzz_script.cpp ${CMAKE_SOURCE_DIR}/processing/FilterScript.cpp ${CMAKE_SOURCE_DIR}/processing/ScriptTree.cpp
          ${CMAKE_SOURCE_DIR}/platform/QELFilterUtils.cpp ${CMAKE_SOURCE_DIR}/shared/PointListUnit.cpp
  LIBS qel_platform)
