// xmloop: a small translucent window that plays its embedded song in an
// endless loop until it is closed.

#include <cstdio>
#include <string>

#include "app/Dialog.h"
#include "app/MainWindow.h"
#include "xmloop/xmloop.h"

namespace {

// What the player has to say (no audio device, and the sound system's own
// words) in one line each: the window then works in silence.
void PrintPlayerMessage(void*, const char* message) { std::fprintf(stderr, "xmloop: %s\n", message); }

}  // namespace

int main() {
  using namespace xmloop::app;
  SetProgramInstance(xmloop::ProgramResources());
  if (!InitWindowSystem()) {
    std::fprintf(stderr, "xmloop: cannot open a window: no display (try xmloop-cli play)\n");
    return 1;
  }
  // The window plays on the default player. Both ways out end the process
  // at once, so the player is never stopped here: the process's end
  // releases its device, as it ends the refill thread.
  xmloop_player_set_log(xmloop_default_player(), PrintPlayerMessage, nullptr);

  std::string error;
  if (DialogBoxParam(ProgramInstance(), kMainDialogId, nullptr, MainDialogProcedure, 0, &error) == -1) {
    std::fprintf(stderr, "xmloop: cannot open a window: %s\n", error.c_str());
    ExitProcess(1);
  }
  ExitProcess(0);
}
