# The shell's own files from outside: play lists, the thumbnail cache's
# index, language files, the settings store and the update site's version
# file.
set(QEL_SHELL_FUZZ_LIBS qel_platform Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
qel_add_fuzzer(fuzz_playlist
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_playlist.cpp
          ${CMAKE_SOURCE_DIR}/windows/PlayListFiles.cpp ${CMAKE_SOURCE_DIR}/windows/PlayListModel.cpp
          ${CMAKE_SOURCE_DIR}/platform/IniFile.cpp ${CMAKE_SOURCE_DIR}/platform/FileUtils.cpp
          ${CMAKE_SOURCE_DIR}/platform/QELStrings.cpp ${CMAKE_SOURCE_DIR}/platform/TavixSysUtils.cpp
          ${CMAKE_SOURCE_DIR}/platform/HttpGetURL.cpp ${CMAKE_SOURCE_DIR}/platform/ProgramEnd.cpp
  LIBS ${QEL_SHELL_FUZZ_LIBS})
qel_add_fuzzer(fuzz_thumbcache_index
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_thumbcache_index.cpp ${CMAKE_SOURCE_DIR}/windows/ThumbCache.cpp
          ${CMAKE_SOURCE_DIR}/formats/jpeg/tavix_jpeg.cpp ${CMAKE_SOURCE_DIR}/readers/JpegErrorManager.cpp
  LIBS ${QEL_SHELL_FUZZ_LIBS} JPEG::JPEG)
qel_add_fuzzer(fuzz_language
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_language.cpp ${CMAKE_SOURCE_DIR}/shell/LangFile.cpp
          ${CMAKE_SOURCE_DIR}/shell/TavixLangUtils.cpp ${CMAKE_SOURCE_DIR}/platform/IniFile.cpp
          ${CMAKE_SOURCE_DIR}/platform/CodePage.cpp
  LIBS ${QEL_SHELL_FUZZ_LIBS})
qel_add_fuzzer(fuzz_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings.cpp ${CMAKE_SOURCE_DIR}/platform/Registry.cpp)
qel_add_fuzzer(fuzz_version_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_version_file.cpp ${CMAKE_SOURCE_DIR}/shell/UpdateCheck.cpp
          ${CMAKE_SOURCE_DIR}/platform/HttpGetURL.cpp ${CMAKE_SOURCE_DIR}/platform/ProgramEnd.cpp
          ${CMAKE_SOURCE_DIR}/platform/QELConfig.cpp ${CMAKE_SOURCE_DIR}/platform/QELStrings.cpp
          ${CMAKE_SOURCE_DIR}/platform/TavixSysUtils.cpp
  LIBS ${QEL_SHELL_FUZZ_LIBS})
