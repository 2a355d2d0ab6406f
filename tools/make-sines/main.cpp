// make-sines: prints replay/SineTables.h, the sine waveforms of vibrato,
// tremolo and auto-vibrato as integer tables.
//   make-sines > replay/SineTables.h
#include <cstdio>
#include <string>

#include "tools/make-sines/SineTables.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: make-sines > replay/SineTables.h\n");
    return 2;
  }
  const std::string text = xmloop::sinegen::SineTablesText();
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
