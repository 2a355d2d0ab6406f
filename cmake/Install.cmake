# cmake --install: the libraries, the headers, a CMake package
# (find_package(xmloop) gives xmloop::xmloop and, when built, xmloop::player)
# and pkg-config files (xmloop, xmloop-player).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The libraries that xmloop::xmloop and xmloop::player stand for: the
# archives, or in a shared build the shared libraries. Each in an export of
# its own, so that the core library asks nothing of the player's
# dependencies (SDL2's development files) when it is found.
if(BUILD_SHARED_LIBS)
  set(xmloop_core_target xmloop_shared)
  set(xmloop_player_target xmloop_player_shared)
else()
  set(xmloop_core_target xmloop)
  set(xmloop_player_target xmloop_player)
endif()
install(TARGETS ${xmloop_core_target} EXPORT xmloopTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET ${xmloop_player_target})
  install(TARGETS ${xmloop_player_target} EXPORT xmloopPlayerTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/xmloop/xmloop.h ${PROJECT_SOURCE_DIR}/include/xmloop/xmloop.hpp
              ${PROJECT_BINARY_DIR}/include/xmloop/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xmloop)

set(xmloop_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/xmloop)
install(EXPORT xmloopTargets NAMESPACE xmloop:: DESTINATION ${xmloop_cmake_dir})
if(TARGET ${xmloop_player_target})
  install(EXPORT xmloopPlayerTargets NAMESPACE xmloop:: DESTINATION ${xmloop_cmake_dir})
endif()
# A program that links the static player links its dependencies too; the
# shared player brings its own.
if(TARGET xmloop_player AND NOT BUILD_SHARED_LIBS)
  set(XMLOOP_CONFIG_PLAYER 1)
  set(XMLOOP_PC_PLAYER_REQUIRES "Requires.private: sdl2")
else()
  set(XMLOOP_CONFIG_PLAYER 0)
  set(XMLOOP_PC_PLAYER_REQUIRES "")
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/xmloopConfig.cmake.in
  ${PROJECT_BINARY_DIR}/xmloopConfig.cmake INSTALL_DESTINATION ${xmloop_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/xmloopConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/xmloopConfig.cmake ${PROJECT_BINARY_DIR}/xmloopConfigVersion.cmake
        DESTINATION ${xmloop_cmake_dir})

# pkg-config: a static library needs the C++ runtime from a C program. The
# files name their prefix relative to their own folder, so they hold
# wherever the prefix is chosen, also at install time.
set(xmloop_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${xmloop_pc_dir}")
  set(XMLOOP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH xmloop_pc_to_prefix /prefix/${xmloop_pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" xmloop_pc_to_prefix "${xmloop_pc_to_prefix}")
  set(XMLOOP_PC_PREFIX "\${pcfiledir}/${xmloop_pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(XMLOOP_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(XMLOOP_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
foreach(pc xmloop xmloop-player)
  if(pc STREQUAL "xmloop-player" AND NOT TARGET xmloop_player)
    continue()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${xmloop_pc_dir})
endforeach()
