# xmloop_embed_resources(<target> <id> <type> <file> [<id> <type> <file> ...])
#
# Links a resource table holding the given files into <target>, an
# executable, so that GetModuleHandle() (platform/Resources.h) in it returns
# that table. <id> is the resource number (0 to 65535); <type> is a number or
# one of RCDATA (10, raw data), BITMAP (2), ICON (14, icon group), DIALOG (5).
# Relative file paths are taken from the calling folder; a file made by the
# build works too. The data goes in with the assembler's .incbin, and the
# target is rebuilt whenever one of the files changes. Call it once per target.
function(xmloop_embed_resources target)
  set(args ${ARGN})
  list(LENGTH args argc)
  if(argc EQUAL 0)
    message(FATAL_ERROR "xmloop_embed_resources(${target}): no resources given")
  endif()
  math(EXPR remainder "${argc} % 3")
  if(NOT remainder EQUAL 0)
    message(FATAL_ERROR "xmloop_embed_resources(${target}): arguments come in threes: <id> <type> <file>")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "xmloop_embed_resources(${target}): no such target")
  endif()

  string(MAKE_C_IDENTIFIER "${target}" tag)
  set(prefix "xmloop_resource_${tag}")
  set(assembly "")
  set(declarations "")
  set(entries "")
  set(files "")
  set(seen "")
  math(EXPR last "${argc} - 1")
  set(index 0)
  foreach(i RANGE 0 ${last} 3)
    math(EXPR typeAt "${i} + 1")
    math(EXPR fileAt "${i} + 2")
    list(GET args ${i} id)
    list(GET args ${typeAt} type)
    list(GET args ${fileAt} file)

    if(type STREQUAL "RCDATA")
      set(type 10)
    elseif(type STREQUAL "BITMAP")
      set(type 2)
    elseif(type STREQUAL "ICON")
      set(type 14)
    elseif(type STREQUAL "DIALOG")
      set(type 5)
    endif()
    foreach(number IN ITEMS "${id}" "${type}")
      if(NOT number MATCHES "^[0-9]+$" OR number GREATER 65535)
        message(FATAL_ERROR "xmloop_embed_resources(${target}): '${number}' is not a number from 0 to 65535")
      endif()
    endforeach()
    if("${id}:${type}" IN_LIST seen)
      message(FATAL_ERROR "xmloop_embed_resources(${target}): resource ${id} of type ${type} is given twice")
    endif()
    list(APPEND seen "${id}:${type}")

    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(path MATCHES "[\"\\\\]")
      message(FATAL_ERROR "xmloop_embed_resources(${target}): the path '${path}' holds a quote or a backslash")
    endif()
    list(APPEND files "${path}")

    set(symbol "${prefix}_${index}")
    # The bytes, a zero after them (so a text resource can be read as a C
    # string) and their count, worked out by the assembler.
    string(APPEND assembly
      "    \".balign 16\\n\"\n"
      "    \".globl ${symbol}_data\\n\"\n"
      "    \".hidden ${symbol}_data\\n\"\n"
      "    \"${symbol}_data:\\n\"\n"
      "    \".incbin \\\"${path}\\\"\\n\"\n"
      "    \"${symbol}_end:\\n\"\n"
      "    \".byte 0\\n\"\n"
      "    \".balign 4\\n\"\n"
      "    \".globl ${symbol}_size\\n\"\n"
      "    \".hidden ${symbol}_size\\n\"\n"
      "    \"${symbol}_size:\\n\"\n"
      "    \".long ${symbol}_end - ${symbol}_data\\n\"\n")
    string(APPEND declarations
      "extern \"C\" XMLOOP_HIDDEN const uint8_t ${symbol}_data[];\n"
      "extern \"C\" XMLOOP_HIDDEN const uint32_t ${symbol}_size;\n")
    string(APPEND entries "      {${id}, ${type}, ${symbol}_data, ${symbol}_size},\n")
    math(EXPR index "${index} + 1")
  endforeach()

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${tag}_resources.cpp")
  file(CONFIGURE OUTPUT "${generated}" @ONLY CONTENT
"// Made by xmloop_embed_resources() for ${target}; changes are overwritten.
#include <cstdint>

#include \"platform/Resources.h\"

#define XMLOOP_HIDDEN __attribute__((visibility(\"hidden\")))

asm(\".section .rodata\\n\"
${assembly}    \".previous\\n\");

${declarations}
extern \"C\" const xmloop::engine::ResourceTable* xmloop_embedded_resources() {
  static const xmloop::engine::ResourceEntry entries[] = {
${entries}  };
  static const xmloop::engine::ResourceTable table{entries, sizeof entries / sizeof entries[0]};
  return &table;
}
")
  target_sources(${target} PRIVATE "${generated}")
  # The compiler does not see .incbin files as inputs: name them.
  set_source_files_properties("${generated}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()
