# Helpers that give every folder the same shape: one library of the folder's .cpp files,
# and one test program of the files in the folder's tests/ subfolder.

# ostra_unity(<targets>...)
# Compiles the product units of each target in batches of OSTRA_UNITY_BATCH files, one compiler run
# a batch (OSTRA_UNITY): the headers every unit includes are read once a batch instead of once a
# unit, which was most of a fresh build's compile time. A name given file scope (static, an unnamed
# namespace) must therefore be unique within its library.
function(ostra_unity)
  if(OSTRA_UNITY)
    foreach(t ${ARGN})
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTRA_UNITY_BATCH})
    endforeach()
  endif()
endfunction()

# ostra_library(<target> [DEPS <targets>...])
# Builds every .cpp of the current folder (not tests/) into a static library.
function(ostra_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    ostra_unity(${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose units are all header-only (or not written yet).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ostra_test_options(<targets>...)
# The compile options of test code (OSTRA_TEST_CXX_FLAGS, e.g. -O0 where the product is built with
# light optimisation): test programs, their helpers and the precompiled headers they reuse, which
# must be made with the same options.
function(ostra_test_options)
  if(OSTRA_TEST_CXX_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${OSTRA_TEST_CXX_FLAGS}")
    foreach(t ${ARGN})
      target_compile_options(${t} PRIVATE ${flags})
    endforeach()
  endif()
endfunction()

# ostra_links_qt(<out-var> <targets>...)
# Sets <out-var> to TRUE when any of the targets uses Qt, directly or through what it links.
function(ostra_links_qt out)
  set(seen)
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo t)
    if(t MATCHES "^Qt6::")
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
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND deps ${interface})
    endif()
    list(APPEND todo ${deps})
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# ostra_tests(<library> [DEPS <targets>...])
# One test program, <library>_tests, of every tests/*.cpp of the current folder, linked with the
# library and GoogleTest; CTest runs each of its suites as a process of its own (a test named by
# ostra_test_properties runs alone; `<program> --gtest_filter=Suite.Test` runs one test). One
# program per folder rather than per file: each program is a static link of the engine (with
# sanitizers in the test preset), and those links were most of the build. Files added to tests/
# join it by glob.
# Shared test helpers live in tests/support/ and are linked into every test program of the folder.
function(ostra_tests lib)
  if(NOT OSTRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(OSTRA_TEST_FILES)
    # A configuration that builds only some of the tests (the Makefile's plain one).
    set(chosen)
    foreach(src ${tests})
      get_filename_component(name ${src} NAME_WE)
      if(name IN_LIST OSTRA_TEST_FILES)
        list(APPEND chosen ${src})
      endif()
    endforeach()
    set(tests ${chosen})
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  # The folder's shared test helpers are a library of their own: the tests of folders above link
  # them too.
  set(support_lib)
  if(support)
    set(support_lib ${lib}_testhelpers)
    add_library(${support_lib} STATIC ${support})
    target_link_libraries(${support_lib} PUBLIC ${lib} ${ARG_DEPS} ostra_testsupport GTest::gtest GTest::gmock)
    set_target_properties(${support_lib} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    ostra_test_options(${support_lib})
  endif()
  if(NOT tests)
    return()
  endif()
  set(exe ${lib}_tests)
  add_executable(${exe} ${tests})
  # Test files are compiled in batches too (OSTRA_TEST_UNITY_BATCH a compiler run): most of a
  # fresh build is its test files, and most of a test file's compile is the engine headers it
  # reads. The files of OSTRA_TESTS_COMPILED_ALONE give file scope to names another test file of
  # their folder gives too, or read headers that cannot meet in one unit; they compile on their own.
  if(OSTRA_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTRA_TEST_UNITY_BATCH})
    # A batch includes its files, so a fixture in an unnamed namespace counts as one of a header
    # and each of its tests would be warned of; within one program that is harmless.
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    foreach(src ${tests})
      get_filename_component(name ${src} NAME_WE)
      if(name IN_LIST OSTRA_TESTS_COMPILED_ALONE)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  target_link_libraries(${exe} PRIVATE ${support_lib} ${lib} ${ARG_DEPS} ostra_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${exe} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_precompile_headers(${exe} REUSE_FROM ostra_test_pch)
  ostra_test_options(${exe})
  # Every test runs as a process of its own, and a position-independent program with sanitizers
  # applies millions of relocations at each start (about half of a start's time). A program
  # without Qt is linked at a fixed address instead; Qt requires position-independent programs.
  ostra_links_qt(uses_qt ${lib} ${ARG_DEPS})
  if(NOT uses_qt)
    target_link_options(${exe} PRIVATE -no-pie)
  endif()
  # CTest's entries: a suite each, small suites together, written once the program is linked
  # (cmake/OstraTestList.cmake).
  set(list_script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}
            -DOUT=${list_script} -DPREFIX=${exe}_TESTS -DSHARED=${OSTRA_TEST_ENTRY_TESTS}
            "-DALONE=$<JOIN:$<TARGET_PROPERTY:${exe},OSTRA_ALONE>,|>"
            -P ${PROJECT_SOURCE_DIR}/cmake/OstraTestList.cmake
    BYPRODUCTS ${list_script}
    VERBATIM)
  set(include_script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(WRITE ${include_script}
"if(EXISTS [==[${list_script}]==])
  include([==[${list_script}]==])
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_script})
  # The window tests that take screenshots run alone under the label `make screenshots` runs.
  ostra_test_properties(${lib} "Screenshot" LABELS screenshot)
endfunction()

# ostra_test_properties(<library> <regex> <property> <value> [<property> <value>]...)
# Sets CTest properties on the tests of <library>_tests whose names match <regex>, each of which is
# then a CTest entry of its own (not part of its suite's). The tests are
# only known once the program lists them, so this writes a script that CTest runs after the
# program's list (TEST_INCLUDE_FILES of the current folder, appended after the program's own).
# Used for COST (CTest starts the costliest tests first; a fresh build has no times measured yet)
# and LABELS long (tests with a long form that `make stress` runs with OSTRA_LONG_TESTS=1).
function(ostra_test_properties lib regex)
  if(NOT TARGET ${lib}_tests)
    return()
  endif()
  # The tests it names run as CTest entries of their own (cmake/OstraTestList.cmake).
  set_property(TARGET ${lib}_tests APPEND PROPERTY OSTRA_ALONE "${regex}")
  string(MAKE_C_IDENTIFIER "${lib}_${regex}" id)
  list(JOIN ARGN " " properties)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${id}_properties.cmake)
  file(WRITE ${script}
"foreach(t IN LISTS ${lib}_tests_TESTS)
  if(t MATCHES [==[${regex}]==])
    set_tests_properties(\"\${t}\" PROPERTIES ${properties})
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
