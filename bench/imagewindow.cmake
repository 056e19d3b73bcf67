qel_add_bench(imagewindow_bench ${CMAKE_CURRENT_LIST_DIR}/imagewindow_bench.cpp)
add_dependencies(imagewindow_bench orvek5)
target_compile_definitions(imagewindow_bench PRIVATE QEL_BENCH_BIN_DIR="${QEL_BIN_DIR}")
