qel_add_bench(readers_bench readers_bench.cpp)
