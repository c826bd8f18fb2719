# Builds the distribution of the Ostra Database Engine with the setup program's build mode ("-b").
#
#   cmake -DSETTINGS=<SetupArchiveSettings.cmake> -DMACHINE=<folder> -P BuildSetupArchive.cmake
#
# MACHINE becomes a fresh build machine (platform/Machine.h): the files of the project are gathered
# on its drive C: where the project's IncludeFromDir values name them, from the build folder and
# files/ (the settings name the programs the build made):
#   C:\OstraBuild            readme.txt, licence.txt
#   C:\OstraBuild\Utils      OstraEditor.exe (the editor), datadisp1.xsl, its help pages (the pages of
#                            HELP_DIR: ostraed.html, a page per window, ostra.html)
#   C:\OstraBuild\Sys        liborq14rd6.so (the runtime package)
#   C:\OstraBuild\Delphi6    the runtime package installed for applications (cmake --install; the
#                            files must be those PACKAGE_FILES lists), with orq14rd6Config.cmake and
#                            orq14rd6ConfigVersion.cmake at its top
#   C:\OstraBuild\Help       ostra.html
#   C:\OstraBuild\Demo       OrqDemo.orq (made by ostra_make_demo_database) and the demonstration
#                            sources
#   C:\Fernmoor              the installer library's folder: its marker, the loading program and
#                            the uninstaller, found through the development environment's search path
# The setup program runs from "C:\OstraBuild\Setup" with "BUILD.INF" beside it naming the output
# folder "C:\OstraBuild\Output", where "setup.exe" is left.
# The gathered programs and libraries lose their debug information (OBJCOPY --strip-debug, where the
# settings name one): a debug build's programs are some hundred megabytes of it, which the archive
# would compress and every installation extract, and nobody debugs an installed copy.
include(${SETTINGS})

file(REMOVE_RECURSE ${MACHINE})
file(MAKE_DIRECTORY ${MACHINE})
set(ENV{OSTRA_MACHINE} ${MACHINE})
set(ENV{QT_QPA_PLATFORM} offscreen)
set(drive ${MACHINE}/drive_c)

# Drops the debug information of gathered copies of programs and libraries.
function(strip_debug)
  if(OBJCOPY)
    foreach(file ${ARGN})
      run(${OBJCOPY} --strip-debug ${file})
    endforeach()
  endif()
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}${err}")
  endif()
endfunction()

# The machine is prepared by its first registry access.
run(${MACHINE_TOOL} set HKEY_CURRENT_USER "\\Software\\Borland\\Delphi\\5.0\\Library" "Search Path" "C:\\Fernmoor")
file(WRITE ${drive}/Fernmoor/F32V52.TXT "The installer library's folder\n")
file(COPY_FILE ${LOADER} ${drive}/Fernmoor/FernmoorLoadProgram.exe)
file(COPY_FILE ${UNINSTALL} ${drive}/Fernmoor/uninstall.exe)
strip_debug(${drive}/Fernmoor/FernmoorLoadProgram.exe ${drive}/Fernmoor/uninstall.exe)

set(build ${drive}/OstraBuild)
file(MAKE_DIRECTORY ${build}/Utils ${build}/Sys ${build}/Help ${build}/Demo ${build}/Setup ${build}/Output)
file(COPY ${FILES_DIR}/readme.txt ${FILES_DIR}/licence.txt DESTINATION ${build})
file(COPY_FILE ${EDITOR} ${build}/Utils/OstraEditor.exe)
get_filename_component(editor_folder ${EDITOR} DIRECTORY)
file(COPY ${editor_folder}/datadisp1.xsl DESTINATION ${build}/Utils)
file(GLOB help_pages ${HELP_DIR}/*.html)
file(COPY ${help_pages} DESTINATION ${build}/Utils)
file(COPY_FILE ${PACKAGE} ${build}/Sys/liborq14rd6.so)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component orq14rd6 --prefix ${build}/Delphi6)
# The setup installs the files its project lists (PACKAGE_FILES, the package's own list): they
# must be what the install made, no file more or less.
file(GLOB_RECURSE made RELATIVE ${build}/Delphi6 ${build}/Delphi6/*)
list(SORT made)
set(listed ${PACKAGE_FILES})
list(SORT listed)
if(NOT made STREQUAL listed)
  set(missing ${made})
  list(REMOVE_ITEM missing ${listed})
  set(extra ${listed})
  list(REMOVE_ITEM extra ${made})
  message(FATAL_ERROR "The setup's list of the runtime package's files (OSTRA_PACKAGE_INSTALL_FILES) differs from "
                      "what its install made: not listed: ${missing}; not made: ${extra}")
endif()
file(COPY ${FILES_DIR}/orq14rd6Config.cmake ${FILES_DIR}/orq14rd6ConfigVersion.cmake DESTINATION ${build}/Delphi6)
file(GLOB installed_package ${build}/Delphi6/lib/*.so*)
strip_debug(${build}/Utils/OstraEditor.exe ${build}/Sys/liborq14rd6.so ${installed_package})
file(COPY ${HELP_DIR}/ostra.html DESTINATION ${build}/Help)
file(GLOB demo_sources ${FILES_DIR}/Demo/*)
file(COPY ${demo_sources} DESTINATION ${build}/Demo)
run(${MAKE_DEMO_DATABASE} ${build}/Demo/OrqDemo.orq ${MACHINE}/ostred.ini)

file(COPY_FILE ${SETUP} ${build}/Setup/OstraDemoInstall.exe)
strip_debug(${build}/Setup/OstraDemoInstall.exe)
file(WRITE ${build}/Setup/BUILD.INF "C:\\OstraBuild\\Output\r\n")
run(${build}/Setup/OstraDemoInstall.exe -b)
if(NOT EXISTS ${build}/Output/setup.exe)
  message(FATAL_ERROR "The build left no setup.exe in ${build}/Output")
endif()
message(STATUS "The distribution: ${build}/Output/setup.exe")
