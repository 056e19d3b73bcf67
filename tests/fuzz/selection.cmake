# Selection files and the selections made from them.
qel_add_fuzzer(fuzz_selection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_selection.cpp
          ${CMAKE_SOURCE_DIR}/windows/selection.cpp
          ${CMAKE_SOURCE_DIR}/windows/SelectionTools.cpp
          ${CMAKE_SOURCE_DIR}/shared/PointListUnit.cpp
  LIBS qel_platform Qt6::Core Qt6::Gui)
