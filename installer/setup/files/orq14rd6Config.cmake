# The runtime package orq14rd6 for applications, installed by the setup of the Ostra Database
# Engine: this folder is a CMake prefix (lib/, include/ostra/, lib/cmake/orq14rd6/). Naming the
# folder in CMAKE_PREFIX_PATH or orq14rd6_DIR finds this file, which hands over to the package's
# own config.
include("${CMAKE_CURRENT_LIST_DIR}/lib/cmake/orq14rd6/orq14rd6Config.cmake")
