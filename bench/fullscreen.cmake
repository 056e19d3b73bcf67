qel_add_bench(fullscreen_bench ${CMAKE_CURRENT_LIST_DIR}/fullscreen_bench.cpp)
target_link_libraries(fullscreen_bench PRIVATE Qt6::Widgets)
