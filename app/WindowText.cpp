// The window's texts, the same in the program for Linux and for Windows.
#include "app/MainWindow.h"

namespace xmloop::app {

const char kWindowTitle[] = "xmloop";
const char kInformationText[] =
    "xmloop plays its own song, an XM module, in an endless loop for as long as "
    "this window is open.\n\n"
    "Drag the window by its picture to move it; Close ends the program.";

}  // namespace xmloop::app
