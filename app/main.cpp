// xmloop: a small translucent window that plays its embedded song in an
// endless loop until it is closed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/Dialog.h"
#include "app/MainWindow.h"
#include "platform/SdlAudio.h"
#include "player/Player.h"

namespace {

// The SDL device, opened with standard error silenced: on a machine without
// a sound card the audio libraries SDL tries print screens of diagnostics
// before it gives up. One line says it instead; the window then works in
// silence.
class QuietAudioDevice final : public xmloop::OutputDevice {
 public:
  bool Open(const xmloop::WaveFormat& format) override {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    const bool opened = device_.Open(format);
    if (saved >= 0) {
      dup2(saved, STDERR_FILENO);
      close(saved);
    }
    if (null >= 0) close(null);
    if (!opened) std::fprintf(stderr, "xmloop: no audio output device (SDL: %s); playing in silence\n", LastError());
    return opened;
  }
  bool PrepareHeader(xmloop::WaveHeader& header) override { return device_.PrepareHeader(header); }
  bool UnprepareHeader(xmloop::WaveHeader& header) override { return device_.UnprepareHeader(header); }
  bool Write(xmloop::WaveHeader& header) override { return device_.Write(header); }
  uint32_t GetPosition() override { return device_.GetPosition(); }
  void Reset() override { device_.Reset(); }
  void Close() override { device_.Close(); }
  const char* LastError() const override { return device_.LastError(); }

 private:
  xmloop::SdlAudioDevice device_;
};

}  // namespace

int main() {
  using namespace xmloop::app;
  SetProgramInstance(xmloop::GetModuleHandle());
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
