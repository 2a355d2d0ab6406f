// A song's names as text: the file stores bytes, written by trackers in
// code page 437 or, by later ones, in UTF-8; the interface gives one text,
// UTF-8, decoded by one rule, and keeps the stored bytes beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "module/Module.h"

namespace xmloop {

// The most a name of `length` bytes can become: code page 437 gives up to
// three bytes of UTF-8 a byte; and its NUL.
constexpr size_t DecodedNameSize(size_t length) { return 3 * length + 1; }

// The name's bytes as UTF-8: as they stand when they are valid UTF-8 (a
// sequence cut short by the end of a full field is dropped, as the field's
// width cut it there), otherwise each byte as code page 437 gives it.
// fieldBytes is the width of the name's field in the file. Writes the text
// and its NUL to out (DecodedNameSize(length) bytes) and returns its length.
size_t DecodeName(const char* bytes, size_t length, size_t fieldBytes, char* out);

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
