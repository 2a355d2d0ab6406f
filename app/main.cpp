// xmloop: a small translucent window that plays its embedded song in an
// endless loop until it is closed.
#include <cstdio>
#include <string>

#include "app/Dialog.h"
#include "app/MainWindow.h"
#include "platform/SdlAudio.h"
#include "player/Player.h"

int main() {
  using namespace xmloop::app;
  SetProgramInstance(xmloop::GetModuleHandle());
  if (!InitWindowSystem()) {
    std::fprintf(stderr, "xmloop: cannot open a window: no display (try xmloop-cli play)\n");
    return 1;
  }
  static xmloop::SdlAudioDevice audio;
  xmloop::ProcessPlayer().device = &audio;

  std::string error;
  if (DialogBoxParam(ProgramInstance(), kMainDialogId, nullptr, MainDialogProcedure, 0, &error) == -1) {
    std::fprintf(stderr, "xmloop: cannot open a window: %s\n", error.c_str());
    ExitProcess(1);
  }
  ExitProcess(0);
}
