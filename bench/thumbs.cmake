qel_add_bench(thumbs_bench thumbs_bench.cpp)
# A folder of photos and one of small PNGs into the thumbnail browser,
# beside vipsthumbnail.
qel_add_bench(thumbsbrowser_bench ${CMAKE_CURRENT_LIST_DIR}/thumbs/ThumbsBrowserBench.cpp)
