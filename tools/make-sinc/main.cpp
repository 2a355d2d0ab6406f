// make-sinc: prints mixer/SincTable.h, the taps of the windowed-sinc
// interpolation for every phase.
//   make-sinc > mixer/SincTable.h
#include <cstdio>
#include <string>

#include "tools/make-sinc/SincTable.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: make-sinc > mixer/SincTable.h\n");
    return 2;
  }
  const std::string text = xmloop::sincgen::SincTableText();
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
