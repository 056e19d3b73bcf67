# The extended PNG reader on a large noisy PNG made at run time, beside
# pngtopnm on the same file.
qel_add_bench(readers_png_bench readers_png_bench.cpp)
