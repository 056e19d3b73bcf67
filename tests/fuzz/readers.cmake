# The extended readers' decoders, one target per family.
set(QEL_READER_DECODERS ${CMAKE_SOURCE_DIR}/readers/ExtCompression.cpp)
qel_add_fuzzer(fuzz_rle SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_rle.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)
qel_add_fuzzer(fuzz_lzw SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_lzw.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)
qel_add_fuzzer(fuzz_deflate SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_deflate.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)

# Readers of the second round; every target that links the registry
# table needs them (JPEG in TIFF shares the JPEG codec's error manager).
set(QEL_READERS_NEW ${CMAKE_SOURCE_DIR}/readers/SGIReader.cpp ${CMAKE_SOURCE_DIR}/readers/RLAReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/PNGReader.cpp ${CMAKE_SOURCE_DIR}/readers/PSDReader.cpp ${CMAKE_SOURCE_DIR}/readers/PSPReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/TIFFReader.cpp ${CMAKE_SOURCE_DIR}/readers/CCITTDecoder.cpp ${CMAKE_SOURCE_DIR}/readers/TIFFJPEGDecoder.cpp
    ${CMAKE_SOURCE_DIR}/readers/PCDReader.cpp ${CMAKE_SOURCE_DIR}/readers/CUTReader.cpp ${CMAKE_SOURCE_DIR}/readers/GIFReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/JpegErrorManager.cpp)
set(QEL_READERS_BASE ${CMAKE_SOURCE_DIR}/readers/ExtFormatGraphic.cpp ${CMAKE_SOURCE_DIR}/readers/ExtRegistryTable.cpp
    ${CMAKE_SOURCE_DIR}/readers/ExtColor.cpp ${QEL_READER_DECODERS}
    ${CMAKE_SOURCE_DIR}/readers/TargaReader.cpp ${CMAKE_SOURCE_DIR}/readers/PCXReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/AutodeskReader.cpp ${CMAKE_SOURCE_DIR}/readers/PPMReader.cpp ${QEL_READERS_NEW})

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
          ${QEL_READERS_NEW}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui
  INCLUDES ${CMAKE_SOURCE_DIR}/readers)

qel_add_fuzzer(fuzz_fax SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_fax.cpp ${CMAKE_SOURCE_DIR}/readers/CCITTDecoder.cpp
                                ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)

qel_add_fuzzer(fuzz_pcd
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_pcd.cpp ${CMAKE_SOURCE_DIR}/readers/PCDDecoder.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtFormatGraphic.cpp ${CMAKE_SOURCE_DIR}/readers/ExtRegistryTable.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtColor.cpp ${QEL_READER_DECODERS}
          ${CMAKE_SOURCE_DIR}/readers/TargaReader.cpp ${CMAKE_SOURCE_DIR}/readers/PCXReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/AutodeskReader.cpp ${CMAKE_SOURCE_DIR}/readers/PPMReader.cpp
          ${QEL_READERS_NEW}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui
  INCLUDES ${CMAKE_SOURCE_DIR}/readers)

# One target per reader family: the reader itself on any bytes.
qel_add_fuzzer(fuzz_sgi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sgi.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_rla SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_rla.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_png SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_png.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_psd SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_psd.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_psp SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_psp.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_tiff SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_tiff.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_pcdreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_pcdreader.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_cut SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cut.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_gif SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_gif.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)

# The readers of the first round, each on its own.
foreach(reader targa pcx ppm autodesk eps)
  qel_add_fuzzer(fuzz_${reader} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${reader}.cpp ${QEL_READERS_BASE}
    LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
endforeach()
