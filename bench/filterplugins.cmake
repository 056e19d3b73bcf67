# Median 3x3 and dilation on 24 megapixels through the filter libraries,
# beside ImageMagick on the same image (.mpc) with the same thread count.
qel_add_bench(filterplugins_bench filterplugins/FilterPluginsBench.cpp)
target_compile_definitions(filterplugins_bench PRIVATE QEL_FILTERS_DIR="${QEL_FILTERS_DIR}")
target_link_libraries(filterplugins_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(filterplugins_bench qel5_filters_plugin qel5_morphology_plugin)

# The library's colour-space conversions through the filter manager on a
# noisy 24-megapixel picture, beside a memcpy of its buffer in each run.
qel_add_bench(filterplugins_colour_bench filterplugins/ColourSpacesBench.cpp)
target_compile_definitions(filterplugins_colour_bench PRIVATE QEL_FILTERS_DIR="${QEL_FILTERS_DIR}")
add_dependencies(filterplugins_colour_bench qel5_filters_plugin)
