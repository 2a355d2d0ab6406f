/* The browser build's module has no code of its own: it is the library,
 * linked with its C interface exported (web/CMakeLists.txt). */
#include "xmloop/xmloop.h"
