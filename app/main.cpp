// xmloop: a small translucent window that plays its embedded song in an
// endless loop until it is closed.

#include <cstdio>
#include <string>

#include "platform/gtk/Dialog.h"
#include "app/MainWindow.h"
#include "xmloop/xmloop.h"

namespace {

// Why the song does not play (no audio device), in one line: the window then
// works in silence. The sound system's own words are left out.
void PrintPlayerError(void*, int level, const char* message) {
  if (level == XMLOOP_LOG_ERROR) std::fprintf(stderr, "xmloop: %s; playing in silence\n", message);
}

}  // namespace

int main() {
  using namespace xmloop::app;
  SetProgramInstance(xmloop::engine::ProgramResources());
  if (!InitWindowSystem()) {
    std::fprintf(stderr, "xmloop: cannot open a window: no display (try xmloop-cli play)\n");
    return 1;
  }
  // The window plays on the default player. Both ways out end the process
  // at once, so the player is never stopped here: the process's end
  // releases its device, as it ends the refill thread.
  xmloop_player_set_log(xmloop_default_player(), PrintPlayerError, nullptr);

  std::string error;
  if (DialogBoxParam(ProgramInstance(), kMainDialogId, nullptr, MainDialogProcedure, 0, &error) == -1) {
    std::fprintf(stderr, "xmloop: cannot open a window: %s\n", error.c_str());
    ExitProcess(1);
  }
  ExitProcess(0);
}
