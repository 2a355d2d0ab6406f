# Header-only libraries (CLI11, nlohmann-json) taken from the build machine
# for a cross build. Each one's folder is linked alone into the build tree,
# since the machine's own include folder must never join the cross
# compiler's, and a package file there lets find_package() find it.
function(xmloop_host_header_only package target header folder debian)
  find_path(XMLOOP_HOST_${package}_INCLUDE ${header} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT XMLOOP_HOST_${package}_INCLUDE)
    message(FATAL_ERROR "xmloop: the headers of ${package} (${header}) are missing: install ${debian}")
  endif()
  set(root ${PROJECT_BINARY_DIR}/host-${package})
  file(MAKE_DIRECTORY ${root}/include)
  file(CREATE_LINK ${XMLOOP_HOST_${package}_INCLUDE}/${folder} ${root}/include/${folder} SYMBOLIC)
  file(WRITE ${root}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${root}/include\")\n"
       "endif()\n")
  set(${package}_DIR ${root} CACHE PATH "the package file of ${package} for the cross build" FORCE)
endfunction()

function(xmloop_host_cli11)
  xmloop_host_header_only(CLI11 CLI11::CLI11 CLI/CLI.hpp CLI libcli11-dev)
endfunction()

function(xmloop_host_nlohmann_json)
  xmloop_host_header_only(nlohmann_json nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann nlohmann-json3-dev)
endfunction()
