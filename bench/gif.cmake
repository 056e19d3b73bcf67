qel_add_bench(gif_bench gif_bench.cpp)
