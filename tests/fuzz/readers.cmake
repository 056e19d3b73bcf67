# The extended readers' decoders, one target per family.
set(QEL_READER_DECODERS ${CMAKE_SOURCE_DIR}/readers/ExtCompression.cpp)
qel_add_fuzzer(fuzz_rle SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_rle.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)
qel_add_fuzzer(fuzz_lzw SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_lzw.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)
qel_add_fuzzer(fuzz_deflate SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_deflate.cpp ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)

# Readers of the second round; every target that links the registry
# table needs them (JPEG in TIFF shares the JPEG codec's error manager).
set(QEL_READERS_NEW ${CMAKE_SOURCE_DIR}/readers/sgi/SGIReader.cpp ${CMAKE_SOURCE_DIR}/readers/rla/RLAReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/png/PNGReader.cpp ${CMAKE_SOURCE_DIR}/readers/psd/PSDReader.cpp ${CMAKE_SOURCE_DIR}/readers/psp/PSPReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/tiff/TIFFReader.cpp ${CMAKE_SOURCE_DIR}/readers/tiff/CCITTDecoder.cpp ${CMAKE_SOURCE_DIR}/readers/tiff/TIFFJPEGDecoder.cpp
    ${CMAKE_SOURCE_DIR}/readers/pcd/PCDReader.cpp ${CMAKE_SOURCE_DIR}/readers/cut/CUTReader.cpp ${CMAKE_SOURCE_DIR}/readers/gif/GIFReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/JpegErrorManager.cpp)
set(QEL_READERS_BASE ${CMAKE_SOURCE_DIR}/readers/ExtFormatGraphic.cpp ${CMAKE_SOURCE_DIR}/readers/ExtRegistryTable.cpp
    ${CMAKE_SOURCE_DIR}/readers/ExtColor.cpp ${QEL_READER_DECODERS}
    ${CMAKE_SOURCE_DIR}/readers/targa/TargaReader.cpp ${CMAKE_SOURCE_DIR}/readers/pcx/PCXReader.cpp
    ${CMAKE_SOURCE_DIR}/readers/autodesk/AutodeskReader.cpp ${CMAKE_SOURCE_DIR}/readers/ppm/PPMReader.cpp ${QEL_READERS_NEW})

# The registry's read road across every reader it finds by content.
qel_add_fuzzer(fuzz_readers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_readers.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtFormatGraphic.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtRegistryTable.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtColor.cpp
          ${QEL_READER_DECODERS}
          ${CMAKE_SOURCE_DIR}/readers/targa/TargaReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/pcx/PCXReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/autodesk/AutodeskReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/ppm/PPMReader.cpp
          ${QEL_READERS_NEW}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui
  INCLUDES ${CMAKE_SOURCE_DIR}/readers)

qel_add_fuzzer(fuzz_fax SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/tiff/fuzz_fax.cpp ${CMAKE_SOURCE_DIR}/readers/tiff/CCITTDecoder.cpp
                                ${QEL_READER_DECODERS} LIBS ZLIB::ZLIB)

qel_add_fuzzer(fuzz_pcd
  SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/pcd/fuzz_pcd.cpp ${CMAKE_SOURCE_DIR}/readers/pcd/PCDDecoder.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtFormatGraphic.cpp ${CMAKE_SOURCE_DIR}/readers/ExtRegistryTable.cpp
          ${CMAKE_SOURCE_DIR}/readers/ExtColor.cpp ${QEL_READER_DECODERS}
          ${CMAKE_SOURCE_DIR}/readers/targa/TargaReader.cpp ${CMAKE_SOURCE_DIR}/readers/pcx/PCXReader.cpp
          ${CMAKE_SOURCE_DIR}/readers/autodesk/AutodeskReader.cpp ${CMAKE_SOURCE_DIR}/readers/ppm/PPMReader.cpp
          ${QEL_READERS_NEW}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui
  INCLUDES ${CMAKE_SOURCE_DIR}/readers)

# One target per reader family: the reader itself on any bytes.
qel_add_fuzzer(fuzz_sgi SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/sgi/fuzz_sgi.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_rla SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/rla/fuzz_rla.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_png SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/png/fuzz_png.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_psd SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/psd/fuzz_psd.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_psp SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/psp/fuzz_psp.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_tiff SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/tiff/fuzz_tiff.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_pcdreader SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/pcd/fuzz_pcdreader.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_cut SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/cut/fuzz_cut.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
qel_add_fuzzer(fuzz_gif SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/gif/fuzz_gif.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)

# The readers of the first round, each on its own.
foreach(reader targa pcx ppm autodesk)
  qel_add_fuzzer(fuzz_${reader} SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/${reader}/fuzz_${reader}.cpp ${QEL_READERS_BASE}
    LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
endforeach()
# The TIFF reader reads EPS files' previews.
qel_add_fuzzer(fuzz_eps SOURCES ${CMAKE_SOURCE_DIR}/tests/readers/tiff/fuzz_eps.cpp ${QEL_READERS_BASE}
  LIBS qel_platform ZLIB::ZLIB JPEG::JPEG Qt6::Core Qt6::Gui INCLUDES ${CMAKE_SOURCE_DIR}/readers)
