qel_add_bench(colours_bench colours_bench.cpp)
