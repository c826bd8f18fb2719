# The version of the runtime package orq14rd6 in this folder, beside the config at its top
# (orq14rd6Config.cmake): the package's own version file answers, so that
# find_package(orq14rd6 <version>) finds this folder by either road.
include("${CMAKE_CURRENT_LIST_DIR}/lib/cmake/orq14rd6/orq14rd6ConfigVersion.cmake")
