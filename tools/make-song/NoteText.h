// The song's notation: one channel of a pattern as text, one token per row,
// the way a tracker shows a column.
//
//   C-4  F#5   a note (C-0 is note 1, B-7 note 96), with the track's instrument
//   .          nothing on this row
//   ^          key off
//   ~          go on with the vibrato (effect 4 with its remembered values)
//   |          a bar line; ignored, for the reader
//
// A token may be followed by modifiers:
//   vHH   volume column: set the volume to HH (hex, 00 to 40)
//   pH    volume column: set the panning to H x 16 (H hex)
//   iNN   this note plays instrument NN (decimal) instead of the track's
//   :EPP  effect E (0-9, A-Z) with parameter PP (hex), e.g. :037, :320
//
// A note with a tone portamento (effect 3 or 5) carries no instrument, so the
// glide keeps the sounding note's envelopes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/xmwriter/XmWriter.h"

namespace xmloop::songgen {

constexpr uint8_t kKeyOff = 97;

// The note number of a name such as "C-4" or "G#5"; 0 when it is not one.
uint8_t NoteNumber(const std::string& name);
// The name of note 1..96 ("C-4"), for generated text.
std::string NoteName(int note);

// Parses a track into one cell per row. False with a reason (naming the row
// and the token) on a token it does not understand.
bool ParseTrack(const std::string& text, uint8_t instrument, std::vector<xmwriter::Cell>& rows,
                std::string* error);

}  // namespace xmloop::songgen
