qel_add_bench(thumbs_bench thumbs_bench.cpp)
