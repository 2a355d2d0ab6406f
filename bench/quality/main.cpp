// xmloop-quality: what a listener hears at each interpolation, on probe
// songs made in code (see Quality.h), and the same measures of a reference
// player's renderings of them.
//   xmloop-quality                  the table for none, linear, cubic, sinc
//   xmloop-quality --peer openmpt   the column of openmpt123 --filter 8 (or xmp -i spline)
//   xmloop-quality --write DIR      the probe songs as DIR/NAME.xm
//   xmloop-quality --wav DIR        the column of DIR/NAME.wav, renderings by any player
// Not a timed benchmark: the figures are the same on every run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/quality/Quality.h"
#include "xmloop/xmloop.h"

extern char** environ;

namespace {

using xmloop::quality::Figure;
using xmloop::quality::Probe;
using xmloop::quality::Rendering;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Runs a program with its arguments, no shell between; true when it exits 0.
bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The reference players at their best: openmpt123 its 8-tap windowed sinc
// with float output, xmp its spline; both at 44,100 Hz, no dither.
std::vector<std::string> PeerCommand(const std::string& peer, const std::string& song, const std::string& wav) {
  if (peer == "openmpt") {
    return {"openmpt123", "--batch", "--quiet", "--force", "--float", "--samplerate", "44100", "--filter", "8",
            "--dither", "0", "--end-time", "2", "-o", wav, song};
  }
  return {"xmp", "--norc", "--nocmd", "--quiet", "-i", "spline", "-f", "44100", "-o", wav, song};
}

std::string Format(double value) {
  char text[32];
  if (std::isinf(value) && value < 0) return "exact";
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void PrintTable(const std::vector<std::string>& heads, const std::vector<std::vector<Figure>>& columns) {
  std::printf("%-44s", "measure (dB)");
  for (const std::string& head : heads) std::printf(" %9s", head.c_str());
  std::printf("\n");
  for (size_t row = 0; row < columns.front().size(); ++row) {
    std::printf("%-44s", columns.front()[row].measure.c_str());
    for (const auto& column : columns) std::printf(" %9s", Format(column[row].value).c_str());
    std::printf("\n");
  }
}

int Usage() {
  std::fprintf(stderr, "usage: xmloop-quality [--peer openmpt|xmp | --write DIR | --wav DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    const char* names[] = {"none", "linear", "cubic", "sinc"};
    std::vector<std::string> heads;
    std::vector<std::vector<Figure>> columns;
    for (int kind = 0; kind < 4; ++kind) {
      heads.push_back(names[kind]);
      columns.push_back(xmloop::quality::Measure(
          [kind](const Probe& probe) { return xmloop::quality::RenderWithXmloop(probe, kind); }));
    }
    PrintTable(heads, columns);
    return 0;
  }
  if (args.size() != 2) return Usage();
  const std::string& option = args[0];
  if (option == "--write") {
    for (const Probe& probe : xmloop::quality::ProbeSongs()) {
      if (!WriteFile(args[1] + "/" + probe.name + ".xm", probe.song)) {
        std::fprintf(stderr, "xmloop-quality: cannot write %s/%s.xm\n", args[1].c_str(), probe.name.c_str());
        return 1;
      }
    }
    return 0;
  }
  std::string dir = args[1];
  std::string temporary;
  if (option == "--peer") {
    if (args[1] != "openmpt" && args[1] != "xmp") return Usage();
    char pattern[] = "/tmp/xmloop-quality-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::fprintf(stderr, "xmloop-quality: cannot make a temporary folder: %s\n", std::strerror(errno));
      return 1;
    }
    dir = temporary = pattern;
  } else if (option != "--wav") {
    return Usage();
  }
  bool failed = false;
  const std::vector<Figure> column = xmloop::quality::Measure([&](const Probe& probe) {
    const std::string wav = dir + "/" + probe.name + ".wav";
    if (!temporary.empty()) {
      const std::string song = dir + "/" + probe.name + ".xm";
      if (!WriteFile(song, probe.song) || !Run(PeerCommand(args[1], song, wav))) failed = true;
    }
    Rendering rendering = xmloop::quality::ReadWav(wav);
    if (rendering.size() < static_cast<size_t>(xmloop::quality::kProbeFrames)) {
      std::fprintf(stderr, "xmloop-quality: %s: no rendering of %d frames\n", wav.c_str(), xmloop::quality::kProbeFrames);
      failed = true;
      rendering.assign(xmloop::quality::kProbeFrames, 0.0);
    }
    return rendering;
  });
  if (!temporary.empty()) {
    for (const Probe& probe : xmloop::quality::ProbeSongs()) {
      std::remove((dir + "/" + probe.name + ".xm").c_str());
      std::remove((dir + "/" + probe.name + ".wav").c_str());
    }
    rmdir(temporary.c_str());
  }
  if (failed) return 1;
  PrintTable({option == "--peer" ? args[1] : "wav"}, {column});
  return 0;
}
