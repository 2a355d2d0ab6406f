// xmloop: a small translucent window that plays its embedded song in an
// endless loop until it is closed.

#include <cstdio>
#include <string>

#include "app/Dialog.h"
#include "app/MainWindow.h"
#include "platform/SdlAudio.h"
#include "player/Player.h"

namespace {

// The SDL device, opened quietly: one line says there is no audio device,
// and the window then works in silence.
class QuietAudioDevice final : public xmloop::SdlAudioDevice {
 public:
  QuietAudioDevice() : SdlAudioDevice(/*quietOpen=*/true) {}
  bool Open(uint32_t framesPerSecond) override {
    const bool opened = SdlAudioDevice::Open(framesPerSecond);
    if (!opened) std::fprintf(stderr, "xmloop: no audio output device (SDL: %s); playing in silence\n", LastError());
    return opened;
  }
};

}  // namespace

int main() {
  using namespace xmloop::app;
  SetProgramInstance(xmloop::ProgramResources());
  if (!InitWindowSystem()) {
    std::fprintf(stderr, "xmloop: cannot open a window: no display (try xmloop-cli play)\n");
    return 1;
  }
  // Both ways out end the process at once, so the device is never closed
  // here: the process's end releases it, as it ends the refill thread.
  static QuietAudioDevice audio;
  xmloop::ProcessPlayer().device = &audio;

  std::string error;
  if (DialogBoxParam(ProgramInstance(), kMainDialogId, nullptr, MainDialogProcedure, 0, &error) == -1) {
    std::fprintf(stderr, "xmloop: cannot open a window: %s\n", error.c_str());
    ExitProcess(1);
  }
  ExitProcess(0);
}
