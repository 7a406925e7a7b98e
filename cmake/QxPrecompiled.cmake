# Precompiled headers: the standard library, Qt and GoogleTest headers that
# most files of a kind include cost several times what the files' own code
# does to parse. Each set is compiled once per build folder, by a target of
# its own (qx_pch_owner), and every target of that kind reuses it
# (REUSE_FROM), in every build, so that what ships is compiled as tested.
# A set holds headers from outside the checkout only: an edit to a project
# header rebuilds its includers alone, and the set's text is the same in
# every clone, as the compiler cache needs (see QX_CCACHE). The compiler
# takes a set only where every macro defined when it was made is defined the
# same way and the code-generation flags match; elsewhere it warns
# (-Winvalid-pch, which CMake adds) and parses the text instead, so a new
# warning of that kind means a target's flags drifted from its set's owner.

set(QX_PCH_STD
  <algorithm> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
  <memory> <set> <sstream> <string> <utility> <vector>)

# Qt's module headers; none of these reads the QT_*_LIB macros, which differ
# between targets (most of QtTest's do: only QSignalSpy goes in).
set(QX_PCH_QT_CORE
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime>
  <QtCore/QDebug> <QtCore/QDir> <QtCore/QElapsedTimer> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QList> <QtCore/QMap>
  <QtCore/QMetaType> <QtCore/QObject> <QtCore/QPointer>
  <QtCore/QRegularExpression> <QtCore/QSet> <QtCore/QString>
  <QtCore/QStringList> <QtCore/QTextStream> <QtCore/QTimer> <QtCore/QUrl>
  <QtCore/QVariant> <QtCore/QVector>)
set(QX_PCH_QT_WIDGETS
  <QtGui/QIcon> <QtGui/QKeyEvent> <QtGui/QPainter> <QtGui/QPixmap>
  <QtWidgets/QAction> <QtWidgets/QApplication> <QtWidgets/QCheckBox>
  <QtWidgets/QComboBox> <QtWidgets/QDialog> <QtWidgets/QDialogButtonBox>
  <QtWidgets/QGridLayout> <QtWidgets/QHBoxLayout> <QtWidgets/QHeaderView>
  <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMenu>
  <QtWidgets/QMessageBox> <QtWidgets/QPushButton> <QtWidgets/QTextEdit>
  <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)
set(QX_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# qx_pch_owner(NAME [OPTIONS opt...] [LIBS lib...] [QT module...] HEADERS header...)
#   An object library that compiles HEADERS as a precompiled header, with the
#   global flags, OPTIONS and what LIBS bring, which every target that reuses
#   it has too. The compiler takes the set only where each macro defined when
#   it was made is defined the same way, so of the QT modules it takes their
#   include paths, options (-fPIC) and definitions but the QT_*_LIB ones,
#   which differ between targets and none of the set's headers reads, and
#   the test build folder's path, which differs between clones too.
function(qx_pch_owner name)
  cmake_parse_arguments(ARG "" "" "OPTIONS;LIBS;QT;HEADERS" ${ARGN})
  set(src ${CMAKE_BINARY_DIR}/pch/${name}.cc)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Compiles ${name}'s precompiled header alone.\n")
  add_library(${name} OBJECT ${src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  foreach(lib IN LISTS ARG_QT)
    target_include_directories(${name} SYSTEM PRIVATE
                               $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>)
    target_compile_definitions(${name} PRIVATE
      $<FILTER:$<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>,EXCLUDE,_LIB$|^QT_TESTCASE_BUILDDIR=>)
  endforeach()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang checks the header files' times against those it recorded, and a
    # fresh clone's generated header is newer than a cached one.
    target_compile_options(${name} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# qx_links(TARGET LIB OUT)
#   OUT is true where TARGET links LIB, directly or through other targets.
function(qx_links target lib out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL lib)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(deps)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND deps ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND deps ${iface})
    endif()
    foreach(d IN LISTS deps)
      # $<LINK_ONLY:x> is still linked; other expressions name no target.
      string(REGEX REPLACE "^[$]<LINK_ONLY:([^>]+)>$" "\\1" d "${d}")
      if(NOT d MATCHES "[$]<")
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# qx_use_pch(TARGET KIND)
#   TARGET (a library, test or benchmark program: KIND lib, test or bench)
#   gets the set of its kind once every target is defined, since whether it
#   links Qt, and so builds with Qt's -fPIC, shows only then.
function(qx_use_pch target kind)
  set_property(GLOBAL APPEND PROPERTY QX_PCH_USERS "${target}|${kind}")
endfunction()

function(qx_assign_pch)
  get_property(users GLOBAL PROPERTY QX_PCH_USERS)
  foreach(user IN LISTS users)
    string(REPLACE "|" ";" user "${user}")
    list(GET user 0 target)
    list(GET user 1 kind)
    set(qt FALSE)
    set(gui FALSE)
    if(QX_DESKTOP)
      qx_links(${target} Qt5::Core qt)
      qx_links(${target} Qt5::Gui gui)
    endif()
    if(kind STREQUAL "lib")
      # The server's and broker's libraries have no set: their files include
      # a few light headers each.
      if(gui)
        set(owner qx_pch_qt_widgets)
      elseif(qt)
        set(owner qx_pch_qt_core)
      else()
        continue()
      endif()
    elseif(qt)
      set(owner qx_pch_${kind}_qt)
    else()
      set(owner qx_pch_${kind})
    endif()
    if(TARGET ${owner})
      target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qx_assign_pch)

if(QX_DESKTOP)
  # The desktop libraries: -O1 and Qt's -fPIC; a library that links Qt but
  # not its Gui module gets the Core set, so that Gui and Widgets stay out of
  # its sight.
  qx_pch_owner(qx_pch_qt_core QT Qt5::Core
               HEADERS ${QX_PCH_STD} ${QX_PCH_QT_CORE})
  qx_pch_owner(qx_pch_qt_widgets QT Qt5::Core Qt5::Gui Qt5::Widgets
               HEADERS ${QX_PCH_STD} ${QX_PCH_QT_CORE} ${QX_PCH_QT_WIDGETS})
endif()

# The test sets: test code's options and GoogleTest's definitions; the one
# for tests that link Qt also with Qt's headers and -fPIC. Called once GoogleTest
# is found.
macro(qx_pch_test_owners)
  qx_pch_owner(qx_pch_test OPTIONS ${QX_TEST_CODE_OPTIONS} LIBS GTest::gtest GTest::gmock
               HEADERS ${QX_PCH_STD} ${QX_PCH_TEST})
  if(QX_DESKTOP)
    qx_pch_owner(qx_pch_test_qt OPTIONS ${QX_TEST_CODE_OPTIONS}
                 LIBS GTest::gtest GTest::gmock QT Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Test
                 HEADERS ${QX_PCH_STD} ${QX_PCH_TEST} ${QX_PCH_QT_CORE} ${QX_PCH_QT_WIDGETS}
                         <QtCore/QTemporaryDir> <QtTest/QSignalSpy>)
  endif()
endmacro()

# The benchmark sets: test code's options, Google Benchmark's header and no
# GoogleTest (a few benchmarks link it, most do not, and its header reads
# the definition it brings). Called once Google Benchmark is found.
macro(qx_pch_bench_owners)
  qx_pch_owner(qx_pch_bench OPTIONS ${QX_TEST_CODE_OPTIONS} LIBS benchmark::benchmark
               HEADERS ${QX_PCH_STD} <benchmark/benchmark.h>)
  if(QX_DESKTOP)
    qx_pch_owner(qx_pch_bench_qt OPTIONS ${QX_TEST_CODE_OPTIONS}
                 LIBS benchmark::benchmark QT Qt5::Core Qt5::Gui Qt5::Widgets
                 HEADERS ${QX_PCH_STD} <benchmark/benchmark.h> ${QX_PCH_QT_CORE}
                         ${QX_PCH_QT_WIDGETS})
  endif()
endmacro()
