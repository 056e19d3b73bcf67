qel_add_bench(exif_bench exif_bench.cpp)
