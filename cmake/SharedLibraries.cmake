# The shared libraries, linked from the whole archives xmloop and
# xmloop_player: the same objects, so nothing is compiled twice.
#
# With BUILD_SHARED_LIBS they are the libraries xmloop::xmloop and
# xmloop::player stand for, and the ones installed. Without it the tests
# still get them (the exported symbols, the Python package), under
# build/shared/, not installed: then xmloop::xmloop is the archive.
#
# libxmloop_player.so uses the engine's C++ itself, which libxmloop.so does
# not export: the engine objects it needs come from the archive, and none of
# their symbols leaves it (--exclude-libs); the song calls it makes go to
# libxmloop.so.
set(xmloop_shared_wanted OFF)
if(BUILD_SHARED_LIBS)
  set(xmloop_shared_wanted ON)
elseif(XMLOOP_PROGRAMS AND NOT WIN32 AND NOT EMSCRIPTEN AND NOT XMLOOP_FUZZ)
  set(xmloop_shared_wanted TESTS)
endif()

if(NOT xmloop_shared_wanted)
  add_library(xmloop::xmloop ALIAS xmloop)
  if(TARGET xmloop_player)
    add_library(xmloop::player ALIAS xmloop_player)
  endif()
  return()
endif()

# A target needs a source of its own; every object comes from the archives.
set(xmloop_shared_source ${PROJECT_BINARY_DIR}/shared/Empty.cpp)
file(CONFIGURE OUTPUT ${xmloop_shared_source} CONTENT "// The shared libraries' objects come from their archives.\n")
add_library(xmloop_shared SHARED ${xmloop_shared_source})
target_link_libraries(xmloop_shared PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,xmloop>)
target_include_directories(xmloop_shared
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
         $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(xmloop_shared PUBLIC cxx_std_17)
set_target_properties(xmloop_shared PROPERTIES OUTPUT_NAME xmloop EXPORT_NAME xmloop
                                               VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
if(WIN32)
  target_compile_definitions(xmloop_shared INTERFACE XMLOOP_SHARED)
elseif(NOT APPLE)
  set(xmloop_exports ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  target_link_options(xmloop_shared PRIVATE "LINKER:--version-script=${xmloop_exports}")
  set_target_properties(xmloop_shared PROPERTIES LINK_DEPENDS ${xmloop_exports})
endif()

if(TARGET xmloop_player)
  add_library(xmloop_player_shared SHARED ${xmloop_shared_source})
  target_link_libraries(xmloop_player_shared PUBLIC xmloop_shared
                                             PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,xmloop_player>)
  if(NOT WIN32 AND NOT APPLE)
    target_link_options(xmloop_player_shared PRIVATE "LINKER:--exclude-libs,$<TARGET_FILE_NAME:xmloop>"
                                                     "LINKER:--version-script=${xmloop_exports}")
    set_target_properties(xmloop_player_shared PROPERTIES LINK_DEPENDS ${xmloop_exports})
  endif()
  set_target_properties(xmloop_player_shared PROPERTIES OUTPUT_NAME xmloop_player EXPORT_NAME player
                                                        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                                        INSTALL_RPATH "$ORIGIN")
endif()

if(xmloop_shared_wanted STREQUAL "TESTS")
  set_target_properties(xmloop_shared PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/shared)
  if(TARGET xmloop_player_shared)
    set_target_properties(xmloop_player_shared PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/shared)
  endif()
  add_library(xmloop::xmloop ALIAS xmloop)
  if(TARGET xmloop_player)
    add_library(xmloop::player ALIAS xmloop_player)
  endif()
  return()
endif()

add_library(xmloop::xmloop ALIAS xmloop_shared)
if(TARGET xmloop_player)
  add_library(xmloop::player ALIAS xmloop_player_shared)
endif()
# Installed programs find the installed libraries beside their bin/, wherever
# the prefix is chosen at install time.
if(NOT WIN32 AND NOT APPLE)
  if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    file(RELATIVE_PATH xmloop_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set(CMAKE_INSTALL_RPATH "$ORIGIN/${xmloop_bin_to_lib}")
  else()
    set(CMAKE_INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
  endif()
endif()
