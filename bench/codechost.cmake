qel_add_bench(codechost_bench ${CMAKE_CURRENT_LIST_DIR}/codechost_bench.cpp)
# Through a real library boundary as well, when the test codec is built.
if(TARGET qel_recording_codec)
  add_dependencies(codechost_bench qel_recording_codec)
  target_compile_definitions(codechost_bench PRIVATE
    QEL_RECORDING_CODEC_DIR="${CMAKE_BINARY_DIR}/tests/plugins/recording_codec"
    QEL_RECORDING_CODEC_PATH="${CMAKE_BINARY_DIR}/tests/plugins/recording_codec/qel_recording_codec.so")
  target_include_directories(codechost_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/contract/recording_codec)
endif()
