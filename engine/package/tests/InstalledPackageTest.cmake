# The installed runtime package as another project sees it (run with cmake -P by CTest):
#   1. installs the package's component into a throwaway prefix in the build tree and checks
#      that every installed header finds the headers it includes there;
#   2. configures and builds tests/app, a project of its own, with that prefix as its only way to
#      the engine, asking find_package for the package's version (found, with that version; a
#      later major version is not found), and checks that no include path of its compile
#      commands points into the source tree (outside the prefix, which may lie in a build tree
#      inside it);
#   3. runs the program twice: every check passes (the examples of docs/FIRST-STEPS.md among
#      them, which must be the ones the program runs), the engine's code comes from the installed
#      library, and the two runs draw different random numbers (the package entry seeded the
#      generator when the library was loaded).
# The work folder is removed when everything passed.
# Arguments (-D): BUILD_DIR, WORK_DIR, APP_SOURCE_DIR, GENERATOR, CXX_COMPILER, BUILD_TYPE,
# PACKAGE_VERSION (the version the package carries).
cmake_minimum_required(VERSION 3.25)

get_filename_component(source_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(prefix "${WORK_DIR}/prefix")
set(app_build "${WORK_DIR}/app")
file(REMOVE_RECURSE "${WORK_DIR}")

# Runs a command; a failure ends the test with its output. OUT holds what it printed.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
endfunction()

# Every example of docs/FIRST-STEPS.md is one that tests/app/FirstSteps.cpp builds and runs (its
# lines as there, indentation aside), and the program runs no example the page leaves out.
file(READ "${source_root}/docs/FIRST-STEPS.md" page)
file(READ "${APP_SOURCE_DIR}/FirstSteps.cpp" examples)
foreach(text page examples)
  # Kept apart from CMake's list syntax, which code would otherwise split.
  string(REPLACE ";" "<semicolon>" ${text} "${${text}}")
  string(REPLACE "[" "<open>" ${text} "${${text}}")
  string(REPLACE "]" "<close>" ${text} "${${text}}")
endforeach()
string(REGEX REPLACE "\n[ ]+" "\n" examples_flat "${examples}")
string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${page}")
string(REGEX MATCHALL "// example: " markers "${examples}")
list(LENGTH blocks block_count)
list(LENGTH markers marker_count)
if(block_count EQUAL 0 OR NOT block_count EQUAL marker_count)
  message(FATAL_ERROR "docs/FIRST-STEPS.md shows ${block_count} examples, FirstSteps.cpp runs ${marker_count}")
endif()
foreach(block IN LISTS blocks)
  string(REGEX REPLACE "^```cpp\n(.*)```$" "\\1" code "${block}")
  string(REGEX REPLACE "\n[ ]+" "\n" code "\n${code}")
  string(FIND "${examples_flat}" "${code}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "this example of docs/FIRST-STEPS.md is not the one FirstSteps.cpp runs:${code}")
  endif()
endforeach()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component orq14rd6 --prefix "${prefix}")

# Every installed header finds what it includes among the installed headers.
set(include_root "${prefix}/include/ostra")
file(GLOB_RECURSE installed_headers "${include_root}/*.h")
if(NOT installed_headers)
  message(FATAL_ERROR "no headers installed under ${include_root}")
endif()
foreach(header IN LISTS installed_headers)
  file(STRINGS "${header}" lines REGEX "^#include \"")
  get_filename_component(folder "${header}" DIRECTORY)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${line}")
    if(NOT EXISTS "${include_root}/${name}" AND NOT EXISTS "${folder}/${name}")
      message(FATAL_ERROR "${header} includes ${name}, which the package does not install")
    endif()
  endforeach()
endforeach()

# A version the package does not satisfy (the next major one) is refused at configure time.
string(REGEX MATCH "^[0-9]+" major "${PACKAGE_VERSION}")
math(EXPR next_major "${major} + 1")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${APP_SOURCE_DIR}" -B "${WORK_DIR}/too-new" -G "${GENERATOR}"
                        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}"
                        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DREQUIRED_VERSION=${next_major}.0"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "version: ${PACKAGE_VERSION}")
  message(FATAL_ERROR "asking for orq14rd6 ${next_major}.0 did not fail on the version:\n${out}")
endif()

run("${CMAKE_COMMAND}" -S "${APP_SOURCE_DIR}" -B "${app_build}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "-DREQUIRED_VERSION=${PACKAGE_VERSION}")
if(NOT OUT MATCHES "orq14rd6 version: ${PACKAGE_VERSION}\n")
  message(FATAL_ERROR "find_package(orq14rd6 ${PACKAGE_VERSION}) found another version:\n${OUT}")
endif()
file(READ "${app_build}/compile_commands.json" commands)
string(REGEX MATCHALL "(-I|-isystem )[^ \"]*" includes "${commands}")
foreach(include IN LISTS includes)
  string(REGEX REPLACE "^(-I|-isystem )" "" folder "${include}")
  cmake_path(IS_PREFIX prefix "${folder}" NORMALIZE in_prefix)
  cmake_path(IS_PREFIX source_root "${folder}" NORMALIZE in_source)
  if(in_source AND NOT in_prefix)
    message(FATAL_ERROR "the program includes from the source tree: ${include}")
  endif()
endforeach()
run("${CMAKE_COMMAND}" --build "${app_build}")

foreach(attempt 1 2)
  run("${app_build}/PackageUser")
  message(STATUS "run ${attempt}:\n${OUT}")
  if(NOT OUT MATCHES "engine: ${prefix}/[^\n]*liborq14rd6\\.so")
    message(FATAL_ERROR "the engine was not loaded from the installed package")
  endif()
  string(REGEX MATCH "random: [0-9]+" draw_${attempt} "${OUT}")
endforeach()
if(draw_1 STREQUAL "" OR draw_1 STREQUAL draw_2)
  message(FATAL_ERROR "two runs drew the same number (${draw_1}): the generator was not seeded")
endif()

# Passed: the install and the program's build go (a copy of the library each); a failure keeps
# them for a look.
file(REMOVE_RECURSE "${WORK_DIR}")
