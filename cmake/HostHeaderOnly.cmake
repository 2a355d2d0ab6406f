# xmloop_host_cli11(): CLI11, which is headers only, taken from the build
# machine for a cross build. Its folder is linked alone into the build tree,
# since the machine's own include folder must never join the cross
# compiler's, and a package file there lets find_package(CLI11) find it.
function(xmloop_host_cli11)
  find_path(XMLOOP_HOST_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT XMLOOP_HOST_CLI11_INCLUDE)
    message(FATAL_ERROR "xmloop: CLI11's headers (CLI/CLI.hpp) are missing: install libcli11-dev")
  endif()
  set(root ${PROJECT_BINARY_DIR}/host-cli11)
  file(MAKE_DIRECTORY ${root}/include)
  file(CREATE_LINK ${XMLOOP_HOST_CLI11_INCLUDE}/CLI ${root}/include/CLI SYMBOLIC)
  file(WRITE ${root}/CLI11Config.cmake
       "if(NOT TARGET CLI11::CLI11)\n"
       "  add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
       "  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${root}/include\")\n"
       "endif()\n")
  set(CLI11_DIR ${root} CACHE PATH "CLI11's package file for the cross build" FORCE)
endfunction()
