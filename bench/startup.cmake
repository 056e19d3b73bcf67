# From process start to the first picture on the screen, orvek5 beside
# qimgv on the same 24-megapixel JPEG, and orvek5's own first-paint time and
# peak memory (bench/startup_bench.cpp).
qel_add_bench(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
add_dependencies(startup_bench orvek5)
target_compile_definitions(startup_bench PRIVATE QEL_BENCH_BIN_DIR="${QEL_BIN_DIR}")
