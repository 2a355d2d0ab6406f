#ifndef XMLOOP_TOOLS_MAKE_SINES_SINETABLES_H
#define XMLOOP_TOOLS_MAKE_SINES_SINETABLES_H

#include <string>

namespace xmloop::sinegen {

// The whole text of replay/SineTables.h, computed with this machine's sine.
std::string SineTablesText();

}  // namespace xmloop::sinegen

#endif  // XMLOOP_TOOLS_MAKE_SINES_SINETABLES_H
