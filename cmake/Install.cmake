# cmake --install: the libraries, the headers, a CMake package
# (find_package(xmloop) gives xmloop::xmloop and, when built, xmloop::player)
# and pkg-config files (xmloop, xmloop-player).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(xmloop_targets xmloop)
if(TARGET xmloop_player)
  list(APPEND xmloop_targets xmloop_player)
endif()
install(TARGETS ${xmloop_targets} EXPORT xmloopTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/xmloop/xmloop.h ${PROJECT_SOURCE_DIR}/include/xmloop/xmloop.hpp
              ${PROJECT_BINARY_DIR}/include/xmloop/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xmloop)

set(xmloop_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/xmloop)
install(EXPORT xmloopTargets NAMESPACE xmloop:: DESTINATION ${xmloop_cmake_dir})
if(TARGET xmloop_player)
  set(XMLOOP_CONFIG_PLAYER 1)
else()
  set(XMLOOP_CONFIG_PLAYER 0)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/xmloopConfig.cmake.in
  ${PROJECT_BINARY_DIR}/xmloopConfig.cmake INSTALL_DESTINATION ${xmloop_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/xmloopConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/xmloopConfig.cmake ${PROJECT_BINARY_DIR}/xmloopConfigVersion.cmake
        DESTINATION ${xmloop_cmake_dir})

# pkg-config: a static library needs the C++ runtime from a C program.
foreach(pc xmloop xmloop-player)
  if(pc STREQUAL "xmloop-player" AND NOT TARGET xmloop_player)
    continue()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
