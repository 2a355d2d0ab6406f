#ifndef XMLOOP_TOOLS_MAKE_SINC_SINCTABLE_H
#define XMLOOP_TOOLS_MAKE_SINC_SINCTABLE_H

#include <string>

namespace xmloop::sincgen {

// The whole text of mixer/SincTable.h, computed with this machine's sine
// and cosine.
std::string SincTableText();

}  // namespace xmloop::sincgen

#endif  // XMLOOP_TOOLS_MAKE_SINC_SINCTABLE_H
