# Reading 24-megapixel PNG and JPEG files through qel5_format_plugin, beside
# the reference decoders (ImageMagick's convert, djpeg) in the same run.
qel_add_bench(formatplugin_bench formatplugin/FormatPluginBench.cpp)
target_compile_definitions(formatplugin_bench PRIVATE
  QEL_FORMAT_PLUGIN_PATH="${QEL_FORMATS_DIR}/qel5_format_plugin.so")
target_link_libraries(formatplugin_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(formatplugin_bench qel5_format_plugin)
# One read through the plug-in in a process of its own, for the peak
# resident sizes of tiff_bench and jp2_bench.
add_executable(formatplugin_read_once formatplugin/ReadOnce.cpp)
target_include_directories(formatplugin_read_once PRIVATE ${CMAKE_SOURCE_DIR}/shared ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(formatplugin_read_once PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(formatplugin_read_once PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
