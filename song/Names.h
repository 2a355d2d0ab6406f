// A song's names as text: the file stores bytes, written by trackers in
// code page 437 or, by later ones, in UTF-8; the interface gives one text,
// UTF-8, decoded by one rule, and keeps the stored bytes beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "module/Module.h"

namespace xmloop {

// The name's bytes as UTF-8: as they stand when they are valid UTF-8 (a
// sequence cut short by the end of a full field is dropped, as the field's
// width cut it there), otherwise each byte as code page 437 gives it.
// fieldBytes is the width of the name's field in the file.
std::string DecodeName(const char* bytes, size_t length, size_t fieldBytes);

// Every name of a song, decoded once when it opens.
struct SongNames {
  std::unique_ptr<char[]> text;  // the names one after another, each ending in NUL
  uint32_t title;
  uint32_t tracker;
  uint32_t instruments[kMaxInstruments];
  uint32_t samples[kMaxInstruments][kMaxSamplesPerInstrument];
};

// False when there is no memory for them.
bool DecodeNames(const Module& module, SongNames* names);

}  // namespace xmloop
