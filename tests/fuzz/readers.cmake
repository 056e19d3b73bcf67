# The extended readers' decoders, one target per family.
set(QEL_READER_DECODERS ${CMAKE_SOURCE_DIR}/readers/ExtCompression.cpp)
qel_add_fuzzer(fuzz_rle SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_rle.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)
qel_add_fuzzer(fuzz_lzw SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_lzw.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)
qel_add_fuzzer(fuzz_deflate SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_deflate.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)

# The registry's read road across every reader it finds by content.
qel_add_fuzzer(fuzz_readers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_readers.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtFormatGraphic.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtRegistryTable.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtColor.cpp
          ${QEL_READER_DECODERS}
          ${CMAKE_SOURCE_DIR}/readers/TargaReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/PCXReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/AutodeskReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/PPMReader.cpp
  LIBS qel_platform ZLIB::ZLIB
  INCLUDES ${CMAKE_SOURCE_DIR}/readers)

qel_add_fuzzer(fuzz_fax SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_fax.cpp ${CMAKE_SOURCE_DIR}/readers/CCITTDecoder.cpp
                                ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)

qel_add_fuzzer(fuzz_pcd
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_pcd.cpp ${CMAKE_SOURCE_DIR}/readers/PCDDecoder.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtFormatGraphic.cpp ${CMAKE_SOURCE_DIR}/readers/ExtRegistryTable.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtColor.cpp ${QEL_READER_DECODERS}
          ${CMAKE_SOURCE_DIR}/readers/TargaReader.cpp ${CMAKE_SOURCE_DIR}/readers/PCXReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/AutodeskReader.cpp ${CMAKE_SOURCE_DIR}/readers/PPMReader.cpp
  LIBS qel_platform ZLIB::ZLIB
  INCLUDES ${CMAKE_SOURCE_DIR}/readers)
