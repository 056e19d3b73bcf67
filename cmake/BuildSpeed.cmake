# How fast the tree builds; nothing here changes what is built or run.
# Included from the top CMakeLists.txt before any target is made.

# Unity batches: each target's sources are compiled a few at a time as one
# translation unit, so the Qt headers are read and their inline code emitted
# once per batch rather than once per file. A batch takes files of one folder
# only (the files of a folder were written together, those of two folders
# often give their file-local helpers the same names). A file that cannot
# share a batch even so (a file-local name another file of its folder also
# defines, a macro or a `using` of its own) is named in QEL_UNITY_ALONE by its
# file name, wherever it lies.
option(QEL_UNITY_BUILD "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${QEL_UNITY_BUILD})
set(QEL_UNITY_BATCH_SIZE 8)
set(QEL_UNITY_ALONE
  # X11's macros and types (Atom, None, Bool ...) clash with Qt's and ours.
  GlobalHotKeys.cpp
  # File-local helpers and tables named as in a neighbour.
  TavixFormatManagerWrite.cpp FormatListings.cpp iptc_data.cpp makernote_data.cpp qel_cpp_format.cpp qel_dat_format.cpp
  qel_ex_format.cpp qel_gif_format.cpp CUTReader.cpp GIFReader.cpp PCXReader.cpp PSDReader.cpp
  PSPReader.cpp RLAReader.cpp SGIReader.cpp TIFFReader.cpp LanguageUnit.cpp
  qel_raw_format.cpp qel_jpeg_format.cpp qel_bmp_format.cpp tavix_jpeg.cpp FirstPicture.cpp
  BuiltinHeadersTest.cpp
  BatchRenameTest.cpp ImageDialogsTest.cpp FilterDialogsTest.cpp MorphologyTest.cpp
  GifCodecTest.cpp MainFormTest.cpp JpegCodecTest.cpp PspReaderTest.cpp ScriptRunTest.cpp
  PcdCutGifReaderTest.cpp
  IconCodecTest.cpp MetafileTest.cpp TextWritersTest.cpp TiffWriterTest.cpp)

# Precompiled Qt and standard headers for the targets with many batches; a
# target of a few batches gains nothing, since writing the header costs
# about as much as reading it a few times.
option(QEL_PCH "Precompile the Qt and standard headers of the large targets" ON)
set(QEL_PCH_MIN_SOURCES 24)
set(QEL_PCH_HEADERS <algorithm> <cstdint> <cstring> <functional> <memory> <string> <vector>
    <QtCore/QByteArray> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QList>
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer>
    <QtGui/QColor> <QtGui/QImage> <QtGui/QPainter>
    <QtGui/QAction> <QtWidgets/QApplication> <QtWidgets/QComboBox> <QtWidgets/QDialog>
    <QtWidgets/QHBoxLayout> <QtWidgets/QLabel> <QtWidgets/QMenu> <QtWidgets/QPushButton>
    <QtWidgets/QSpinBox> <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)

# lld links the large test programs several times faster than ld.bfd.
option(QEL_LLD "Link with lld where it is installed" ON)
find_program(QEL_LLD_PROGRAM ld.lld)
if(QEL_LLD AND QEL_LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

function(qel_speed_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qel_speed_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Runs once every folder has made its targets.
function(qel_speed_finish)
  qel_speed_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    set_target_properties(${t} PROPERTIES UNITY_BUILD_MODE GROUP)
    set(cxx 0)
    set(folders)
    foreach(s ${sources})
      get_filename_component(s ${s} ABSOLUTE BASE_DIR ${tdir})
      get_filename_component(n ${s} NAME)
      if(NOT n MATCHES "\\.cpp$" OR n IN_LIST QEL_UNITY_ALONE)
        continue()
      endif()
      math(EXPR cxx "${cxx} + 1")
      get_filename_component(folder ${s} DIRECTORY)
      string(MAKE_C_IDENTIFIER "${folder}" key)
      if(NOT key IN_LIST folders)
        list(APPEND folders ${key})
        set(count_${key} 0)
      endif()
      math(EXPR batch "${count_${key}} / ${QEL_UNITY_BATCH_SIZE}")
      math(EXPR count_${key} "${count_${key}} + 1")
      list(FIND folders ${key} index)
      set_property(SOURCE ${s} TARGET_DIRECTORY ${t} PROPERTY UNITY_GROUP "f${index}_${batch}")
    endforeach()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(QEL_PCH AND cxx GREATER_EQUAL QEL_PCH_MIN_SOURCES AND "${libs}" MATCHES "Qt6::Widgets")
      set(pch)
      foreach(h ${QEL_PCH_HEADERS})
        list(APPEND pch "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
      endforeach()
      target_precompile_headers(${t} PRIVATE ${pch})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qel_speed_finish)
