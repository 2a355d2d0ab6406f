// The end-to-end test's helper, built with the window program's resources:
//   xmloop-e2e-probe layout         the window's pixels as this display draws them
//   xmloop-e2e-probe audio FILE     whether FILE (raw 16-bit stereo, what the
//                                   audio device received) is the render
//                                   of song resource 123 from its first frame,
//                                   after the silence the device played before
//                                   the song was handed to it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gtk/Dialog.h"
#include "app/MainWindow.h"
#include "platform/Resources.h"
#include "xmloop/xmloop.h"

namespace {

using namespace xmloop::engine;
namespace app = ::xmloop::app;

// Gives a script two things to check: the window's layout in pixels, and whether a recording of
// the audio device matches the song. main picks the mode; PrintLayout writes tab-separated
// records, while CompareAudio reads the recording, renders the embedded song to the same length,
// lines the two up by their leading silence and compares sample by sample. Results go to standard
// output and reasons for failure to standard error, so the records stay parseable.
const char* KindName(app::ControlKind kind) {
  switch (kind) {
    case app::ControlKind::Static:
      return "static";
    case app::ControlKind::GroupBox:
      return "groupbox";
    case app::ControlKind::Button:
      return "button";
  }
  return "?";
}

// The window system has to be up before the layout is computed. Either step failing ends with code
// 1 before any record is printed.
int PrintLayout() {
  if (!app::InitWindowSystem()) {
    std::fprintf(stderr, "xmloop-e2e-probe: no display\n");
    return 1;
  }
  app::DialogLayout layout;
  std::string error;
  if (!app::ComputeDialogLayout(ProgramResources(), app::kMainDialogId, &layout, &error)) {
    std::fprintf(stderr, "xmloop-e2e-probe: %s\n", error.c_str());
    return 1;
  }
  // One record a line: words separated by tabs.
  std::printf("font\t%s\n", layout.fontFamily.c_str());
  std::printf("base\t%d\t%d\n", layout.base.x, layout.base.y);
  std::printf("client\t%d\t%d\n", layout.width, layout.height);
  for (const app::ControlLayout& control : layout.controls) {
    std::printf("control\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", control.id, KindName(control.kind),
                control.rect.x, control.rect.y, control.rect.width, control.rect.height, control.image.x,
                control.image.y, control.image.width, control.image.height);
  }
  return 0;
}

// Appends to bytes. A read of 0 bytes can mean the end or an error, so ferror decides; after an
// error the vector may hold the part read before it.
bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

int CompareAudio(const char* path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) {
    std::fprintf(stderr, "xmloop-e2e-probe: cannot read %s\n", path);
    return 1;
  }
  // Whole frames only: the device may have been cut off mid-frame.
  const size_t received = bytes.size() / 4;
  // Two samples a frame: 10 received bytes are 2 whole frames, and the last 2 bytes are ignored.
  std::vector<int16_t> device(received * 2);
  // Samples arrive low byte first: bytes 0x34 0x12 give 0x1234.
  for (size_t i = 0; i < device.size(); ++i)
    device[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);

  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!ResourceBytes(ProgramResources(), app::kSongResourceId, kResourceTypeRawData, &data, &size)) {
    std::fprintf(stderr, "xmloop-e2e-probe: no song resource\n");
    return 1;
  }
  char reason[XMLOOP_REASON_SIZE] = {};
  xmloop_song* song = xmloop_open_memory(data, size, nullptr, reason, sizeof reason);
  if (song == nullptr) {
    std::fprintf(stderr, "xmloop-e2e-probe: the song does not load: %s\n", reason);
    return 1;
  }
  std::vector<int16_t> expected(device.size());
  xmloop_render(song, expected.data(), received);
  xmloop_close(song);

  // Counts frames from the start in which both sides are zero; the result equals the frame count
  // when there is no sound.
  auto leadingSilentFrames = [](const std::vector<int16_t>& samples, size_t frames) {
    size_t frame = 0;
    while (frame < frames && samples[2 * frame] == 0 && samples[2 * frame + 1] == 0) ++frame;
    return frame;
  };
  // The song may itself begin with silence, so the device's silence alone does not tell where the
  // song starts.
  const size_t deviceSilence = leadingSilentFrames(device, received);
  const size_t songSilence = leadingSilentFrames(expected, expected.size() / 2);
  if (deviceSilence == received) {
    std::fprintf(stderr, "xmloop-e2e-probe: the device received %zu frames of silence only\n", received);
    return 1;
  }
  // Also keeps the unsigned subtraction below from wrapping.
  if (deviceSilence < songSilence) {
    std::fprintf(stderr, "xmloop-e2e-probe: sound after %zu frames, the song's first sound is at frame %zu\n",
                 deviceSilence, songSilence);
    return 1;
  }
  // With 5000 silent frames on the device and 200 in the song, the song began at device frame
  // 4800; of 10000 received frames, 5200 are then compared.
  const size_t lead = deviceSilence - songSilence;  // played before the ring was handed over
  const size_t compared = received - lead;
  for (size_t frame = 0; frame < compared; ++frame) {
    for (int side = 0; side < 2; ++side) {
      const int16_t got = device[2 * (lead + frame) + side];
      const int16_t want = expected[2 * frame + side];
      if (got != want) {
        std::fprintf(stderr,
                     "xmloop-e2e-probe: frame %zu of the song differs on the %s: device %d, render %d\n", frame,
                     side == 0 ? "left" : "right", got, want);
        return 1;
      }
    }
  }
  // Prints frames compared, frames of lead and the compared length in seconds at 44100 Hz.
  std::printf("identical\t%zu\t%zu\t%.3f\n", compared, lead, compared / 44100.0);
  return 0;
}

}  // namespace

// Exit codes: 0 for success, 1 when a mode fails, 2 for a wrong command line.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "layout") == 0) return PrintLayout();
  if (argc == 3 && std::strcmp(argv[1], "audio") == 0) return CompareAudio(argv[2]);
  std::fprintf(stderr, "usage: xmloop-e2e-probe layout | audio FILE\n");
  return 2;
}
