# Reading 24-megapixel PNG and JPEG files through qel5_format_plugin, beside
# the reference decoders (ImageMagick's convert, djpeg) in the same run.
qel_add_bench(formatplugin_bench formatplugin/FormatPluginBench.cpp)
target_compile_definitions(formatplugin_bench PRIVATE
  QEL_FORMAT_PLUGIN_PATH="${QEL_FORMATS_DIR}/qel5_format_plugin.so")
target_link_libraries(formatplugin_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(formatplugin_bench qel5_format_plugin)
