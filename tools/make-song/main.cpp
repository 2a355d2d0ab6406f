// make-song: writes the project's own song, assets/xmloop.xm by default.
//   make-song [OUTPUT.xm]
#include <cstdio>
#include <string>
#include <vector>

#include "tools/make-song/Song.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make-song [OUTPUT.xm]\n");
    return 2;
  }
  const std::string path = argc == 2 ? argv[1] : "assets/xmloop.xm";
  std::string error;
  const std::vector<uint8_t> bytes = xmloop::songgen::SongFile(&error);
  if (bytes.empty()) {
    std::fprintf(stderr, "make-song: the score has a mistake: %s\n", error.c_str());
    return 1;
  }
  // Written beside the target and renamed, so a failed run leaves no half file.
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "make-song: cannot write %s\n", temporary.c_str());
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "make-song: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("make-song: wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
  return 0;
}
