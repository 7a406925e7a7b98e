# Under the sanitizers the test and benchmark programs' own code compiles
# without optimisation, in about half the time a unit takes at -O1; the
# libraries and programs they exercise keep -O1, where a run's time goes.
if(QX_SANITIZE)
  set(QX_TEST_CODE_OPTIONS -O0)
endif()

# qx_library(NAME [QT] [PROTO root] [LIBS lib...])
#   One library target from every .cc file of the calling folder. Includes are
#   written from the repository root, so the root is the public include path.
#   QT runs Qt's meta-object compiler over the folder's headers. PROTO
#   compiles the folder's .proto files with root as the import root (see
#   qx_proto).
function(qx_library name)
  cmake_parse_arguments(ARG "QT" "PROTO" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(ARG_QT)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND srcs ${hdrs})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_PROTO)
    qx_proto(${name}_pb ${ARG_PROTO} LIBS ${ARG_LIBS})
    target_link_libraries(${name} PUBLIC ${name}_pb)
    add_dependencies(${name} ${name}_pb_objects)
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  if(ARG_QT)
    qx_automoc(${name} "${hdrs}")
  endif()
  qx_use_pch(${name} lib)
endfunction()

# Runs moc for target; a header that a new glob brings in reruns it too
# (AUTOGEN alone would keep its old list in a build folder made before).
function(qx_automoc name hdrs)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  set_property(TARGET ${name} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${hdrs})
endfunction()

# qx_discover_suites(TARGET TIMEOUT s COST c [EXCLUDE patterns] [LABEL l] [ENVIRONMENT v])
#   Once TARGET links, its suites (but for the cases the gtest patterns
#   EXCLUDE) become CTest tests, one process each (cmake/qx-suite-tests.cmake).
function(qx_discover_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST;EXCLUDE;LABEL;ENVIRONMENT" "" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  get_property(launcher TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}_tests.cmake"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_EXECUTOR=${launcher}"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_PREFIX=${target}"
            -D "TEST_EXCLUDE=${ARG_EXCLUDE}"
            -D "TEST_TIMEOUT=${ARG_TIMEOUT}"
            -D "TEST_COST=${ARG_COST}"
            -D "TEST_LABELS=${ARG_LABEL}"
            -D "TEST_ENVIRONMENT=${ARG_ENVIRONMENT}"
            -D "TEST_DISCOVERY_TIMEOUT=60"
            -D "CTEST_FILE=${base}_tests.cmake"
            -P "${CMAKE_SOURCE_DIR}/cmake/qx-suite-tests.cmake"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
       "if(EXISTS \"${base}_tests.cmake\")\n"
       "  include(\"${base}_tests.cmake\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# qx_test(NAME [QT] [WIDGETS] [XVFB] [TIMEOUT s] [COST c] [LABEL label] [SOURCES file...] [LIBS lib...])
#   One GoogleTest program from every *_test.cc of the calling folder (and
#   the SOURCES). Each test suite is one CTest test, named NAME.<suite>, its
#   cases run together in one process, so that a suite's costly fixture
#   (SetUpTestSuite) is made once and the sanitized process starts once
#   (cmake/qx-suite-tests.cmake); a suite is bounded by TIMEOUT seconds
#   (300 unless given) for each of its cases, up to three, and labelled
#   LABEL. COST: what one case costs against the others' 1, so that a
#   parallel run without a record of times starts the costly suites
#   first. CASES_APART: suites whose cases each keep a process of their
#   own (a case whose run after another's fails). QT: a desktop
#   test program, with the meta-object compiler, QtTest and the shared main
#   of tests/desktop/core/testing that runs every test under one
#   QCoreApplication. WIDGETS: the same under one QApplication, which that
#   main puts on the minimal platform with fonts. XVFB: WIDGETS, and the
#   cases named OnScreen* run in real windows, each a CTest test of its own
#   under an X server of its own (cmake/qx-xvfb-run), labelled "xvfb". The
#   program's .cc files are compiled QX_UNITY_BATCH to a unit
#   (qx_unity_sources) unless NO_UNITY.
#   (A test's ENVIRONMENT holds one variable: discovery splits a list.)
function(qx_test name)
  cmake_parse_arguments(ARG "QT;WIDGETS;XVFB;NO_UNITY" "TIMEOUT;COST;LABEL" "LIBS;SOURCES;CASES_APART"
                        ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 1)
  endif()
  if(ARG_XVFB)
    set(ARG_WIDGETS ON)
  endif()
  if(ARG_WIDGETS)
    set(ARG_QT ON)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc
                                   ${CMAKE_CURRENT_SOURCE_DIR}/testutil*.cc)
  list(APPEND srcs ${ARG_SOURCES})
  set(env "QX_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_QT)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND srcs ${hdrs})
    if(ARG_WIDGETS)
      set(main desktop_testing desktop_testing_widgets Qt5::Test)
    else()
      set(main desktop_testing desktop_testing_main Qt5::Test)
    endif()
  else()
    set(main GTest::gtest_main)
  endif()
  qx_split_test_helpers(srcs helpers ${srcs})
  if(NOT ARG_NO_UNITY)
    qx_unity_sources(${name} srcs ${srcs})
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${helpers} ${ARG_LIBS} GTest::gtest ${main} GTest::gmock)
  target_compile_options(${name} PRIVATE ${QX_TEST_CODE_OPTIONS})
  if(ARG_QT)
    qx_automoc(${name} "${hdrs}")
  endif()
  qx_use_pch(${name} test)
  # The suites named CASES_APART run a process for each case (but for
  # their on-screen ones, which the X server's discovery below takes).
  set(apart "")
  if(ARG_CASES_APART)
    list(TRANSFORM ARG_CASES_APART APPEND ".*" OUTPUT_VARIABLE apart)
    list(JOIN apart ":" apart)
  endif()
  set(caseProps TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST})
  if(ARG_LABEL)
    list(APPEND caseProps LABELS ${ARG_LABEL})
  endif()
  if(ARG_XVFB)
    # The launcher starts an X server for the on-screen cases alone.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/qx-xvfb-run)
    string(JOIN ":" exclude "*.OnScreen*" ${apart})
    qx_discover_suites(${name} EXCLUDE "${exclude}" TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST}
                       LABEL "${ARG_LABEL}" ENVIRONMENT "${env}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*.OnScreen*"
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} LABELS "xvfb"
                                    ENVIRONMENT "${env}")
    if(apart)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${apart}-*.OnScreen*"
                           PROPERTIES ${caseProps} ENVIRONMENT "${env}")
    endif()
  else()
    qx_discover_suites(${name} EXCLUDE "${apart}" TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST}
                       LABEL "${ARG_LABEL}" ENVIRONMENT "${env}")
    if(apart)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${apart}"
                           PROPERTIES ${caseProps} ENVIRONMENT "${env}")
    endif()
  endif()
endfunction()

# qx_bench(NAME [QT] [LIBS lib...])
#   One Google Benchmark program from every .cc of the calling folder.
function(qx_bench name)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  qx_unity_sources(${name} srcs ${srcs})
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_options(${name} PRIVATE ${QX_TEST_CODE_OPTIONS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  qx_use_pch(${name} bench)
endfunction()

# qx_fuzz(NAME SOURCE [LIBS lib...])
#   One libFuzzer program; its seed inputs live in fuzz/corpus/NAME/.
function(qx_fuzz name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # "make fuzz" builds this target alone, not the whole tree a second time.
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()

# qx_proto(NAME root [LIBS lib...])
#   Compiles every .proto of the calling folder, imports resolved from root,
#   into NAME_objects, an object library, and makes NAME the interface that
#   links those objects straight into every program that uses it (however
#   far down) and gives the generated headers, included as paths below root.
#   Generated messages are looked up by type name at run time, so none may be
#   dropped the way a static library drops files nobody references. LIBS:
#   what the schemas import, generated first.
function(qx_proto name root)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB protos CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.proto)
  file(RELATIVE_PATH rootrel ${CMAKE_SOURCE_DIR} ${root})
  set(out ${CMAKE_BINARY_DIR}/pb/${rootrel})
  set(srcs)
  foreach(proto IN LISTS protos)
    file(RELATIVE_PATH rel ${root} ${proto})
    string(REGEX REPLACE "[.]proto$" "" base ${rel})
    # A schema is compiled again when it or one it imports changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${proto})
    file(STRINGS ${proto} lines REGEX "^import \"[^\"]+\";")
    set(imports)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^import \"([^\"]+)\";.*" "${root}/\\1" imported "${line}")
      list(APPEND imports ${imported})
    endforeach()
    add_custom_command(
      OUTPUT ${out}/${base}.pb.cc ${out}/${base}.pb.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND protobuf::protoc --cpp_out=${out} -I ${root} ${proto}
      DEPENDS ${proto} ${imports} protobuf::protoc
      COMMENT "Generating the C++ of ${rel}")
    list(APPEND srcs ${out}/${base}.pb.cc)
  endforeach()
  add_library(${name}_objects OBJECT ${srcs})
  target_include_directories(${name}_objects SYSTEM PUBLIC ${out})
  target_link_libraries(${name}_objects PUBLIC protobuf::libprotobuf ${ARG_LIBS})
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${out})
  target_link_libraries(${name} INTERFACE $<TARGET_OBJECTS:${name}_objects>
                                          protobuf::libprotobuf ${ARG_LIBS})
  add_dependencies(${name} ${name}_objects)
endfunction()

# qx_test_helper(SOURCE [DEFINES def...] [LIBS lib...])
#   A test helper that many test and benchmark programs share (SOURCE, from
#   the repository root), compiled once as an object library of its own and
#   linked whole into each program that names it, where it was compiled again
#   into every one. DEFINES must be the same for every user; LIBS give the
#   headers it compiles against (the programs link what its code calls).
function(qx_test_helper source)
  cmake_parse_arguments(ARG "" "" "DEFINES;LIBS" ${ARGN})
  get_filename_component(base ${source} NAME_WE)
  set(name qx_helper_${base})
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_compile_options(${name} PRIVATE ${QX_TEST_CODE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY QX_TEST_HELPER_SOURCES ${CMAKE_SOURCE_DIR}/${source})
  set_property(GLOBAL PROPERTY QX_TEST_HELPER_${base} ${name})
endfunction()

# qx_split_test_helpers(OUT_SOURCES OUT_HELPERS source...)
#   The sources less the shared helpers among them, and those helpers'
#   object libraries.
function(qx_split_test_helpers outSources outHelpers)
  get_property(helperSources GLOBAL PROPERTY QX_TEST_HELPER_SOURCES)
  set(keep)
  set(helpers)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE)
    if(abs IN_LIST helperSources)
      get_filename_component(base ${abs} NAME_WE)
      get_property(helper GLOBAL PROPERTY QX_TEST_HELPER_${base})
      list(APPEND helpers ${helper})
    else()
      list(APPEND keep ${src})
    endif()
  endforeach()
  set(${outSources} ${keep} PARENT_SCOPE)
  set(${outHelpers} ${helpers} PARENT_SCOPE)
endfunction()

# qx_test_sources(TARGET source...)
#   Adds sources to a test or benchmark program, the shared helpers among
#   them as their object libraries.
function(qx_test_sources target)
  qx_split_test_helpers(srcs helpers ${ARGN})
  if(srcs)
    target_sources(${target} PRIVATE ${srcs})
  endif()
  if(helpers)
    target_link_libraries(${target} PRIVATE ${helpers})
  endif()
endfunction()

# The number of a test program's source files compiled as one unit: each
# test file parses the same GoogleTest, Qt and library headers, which cost
# far more than its own code. 1 compiles each file alone.
set(QX_UNITY_BATCH 8 CACHE STRING "Test sources compiled together, this many to a unit")
include(QxUnityApart)
include(QxPrecompiled)

# qx_unity_sources(NAME OUT_SOURCES source...)
#   The sources with their .cc files from the checkout replaced by units,
#   written in the build folder: the files in order of their paths, each
#   QX_UNITY_BATCH of them one unit, less those in QX_UNITY_APART, which
#   compile alone (a file set apart leaves the other units as they were). A
#   unit includes its files by their path from the checkout's root, found
#   through the include path, not by an absolute path as CMake's own unity
#   build does: the compiler cache hashes paths relative to the checkout,
#   and a unit naming the checkout's folder would miss in every other clone.
#   The files stay in the target as headers, so the meta-object compiler
#   still scans them and an edit to one rebuilds its unit.
function(qx_unity_sources name outSources)
  set(keep)
  set(files)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(abs MATCHES "[.]cc$" AND NOT rel MATCHES "^[.][.]/")
      list(APPEND files ${rel})
    else()
      list(APPEND keep ${src})
    endif()
  endforeach()
  list(LENGTH files count)
  if(QX_UNITY_BATCH LESS 2 OR count LESS 2)
    set(${outSources} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  list(SORT files)
  set(position 0)
  set(content "")
  foreach(rel IN LISTS files)
    if(rel IN_LIST QX_UNITY_APART)
      list(APPEND keep ${CMAKE_SOURCE_DIR}/${rel})
    else()
      string(APPEND content "#include \"${rel}\"\n")
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${rel} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND keep ${CMAKE_SOURCE_DIR}/${rel})
    endif()
    math(EXPR position "${position} + 1")
    math(EXPR filled "${position} % ${QX_UNITY_BATCH}")
    if(filled EQUAL 0 OR position EQUAL count)
      if(content)
        math(EXPR index "(${position} - 1) / ${QX_UNITY_BATCH}")
        set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity/unit_${index}.cc)
        file(CONFIGURE OUTPUT ${unit} CONTENT "${content}" @ONLY)
        # A test class outside the unnamed namespace deriving from a fixture
        # inside it is sound in a file of its own, which an included file
        # is here: the compiler cannot tell.
        set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        list(APPEND keep ${unit})
      endif()
      set(content "")
    endif()
  endforeach()
  set(${outSources} ${keep} PARENT_SCOPE)
endfunction()
