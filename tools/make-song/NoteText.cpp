/*
 * Turns one channel's note text into pattern cells, and note numbers back into names. ParseTrack
 * splits the text at white space, drops the bar lines and hands each remaining token to
 * ParseToken, which reads a note or mark and then modifiers from left to right. NoteNumber and
 * NoteName share one name table, so notes 1 to 96 survive the round trip. ParseTrack alone words
 * an error; the helpers just return 0, -1 or false.
 */
#include "tools/make-song/NoteText.h"

#include <sstream>

namespace xmloop::songgen {
namespace {

const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Effect letters as trackers show them: 0-9, then A (10) to Z (35).
int EffectNumber(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Reads `count` hex digits at text[at]; -1 when they are not there.
int Hex(const std::string& text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = HexDigit(text[at + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

bool ParseToken(const std::string& token, uint8_t instrument, xmwriter::Cell& cell) {
  cell = xmwriter::Cell{};
  size_t at = 0;
  bool vibrato = false;
  if (token[0] == '.') {
    at = 1;
  } else if (token[0] == '^') {
    cell.note = kKeyOff;
    at = 1;
  } else if (token[0] == '~') {
    vibrato = true;
    at = 1;
  } else {
    cell.note = NoteNumber(token.substr(0, 3));
    if (cell.note == 0) return false;
    at = 3;
  }
  bool ownInstrument = false;
  // Effect 0 is a real effect (":037" stores effect 0, parameter 0x37), so the cell alone cannot
  // show that one was given.
  bool hasEffect = false;
  while (at < token.size()) {
    const char kind = token[at];
    if (kind == 'v') {
      const int v = Hex(token, at + 1, 2);
      // "v" and "p" share the volume byte, and even v00 stores 0x10, so a nonzero byte means a
      // second one must be refused.
      if (v < 0 || v > 0x40 || cell.volume) return false;
      cell.volume = static_cast<uint8_t>(0x10 + v);
      at += 3;
    } else if (kind == 'p') {
      const int v = Hex(token, at + 1, 1);
      if (v < 0 || cell.volume) return false;
      cell.volume = static_cast<uint8_t>(0xC0 + v);
      at += 2;
    } else if (kind == 'i') {
      if (at + 3 > token.size() || token[at + 1] < '0' || token[at + 1] > '9' || token[at + 2] < '0' ||
          token[at + 2] > '9')
        return false;
      cell.instrument = static_cast<uint8_t>((token[at + 1] - '0') * 10 + (token[at + 2] - '0'));
      ownInstrument = true;
      at += 3;
    } else if (kind == ':') {
      if (at + 4 > token.size() || hasEffect) return false;
      const int effect = EffectNumber(token[at + 1]);
      const int param = Hex(token, at + 2, 2);
      if (effect < 0 || param < 0) return false;
      cell.effect = static_cast<uint8_t>(effect);
      cell.param = static_cast<uint8_t>(param);
      hasEffect = true;
      at += 4;
    } else {
      return false;
    }
  }
  if (vibrato && !hasEffect) cell.effect = 4;  // parameter 0: the remembered speed and depth
  const bool glide = hasEffect && (cell.effect == 3 || cell.effect == 5);
  // Empty rows (0) and key off (97) fall outside the range and get no default instrument; an
  // explicit iNN stays even on a glide.
  if (cell.note >= 1 && cell.note <= 96 && !ownInstrument && !glide) cell.instrument = instrument;
  return true;
}

}  // namespace

uint8_t NoteNumber(const std::string& name) {
  // The octave limit keeps the result within 96: B-7 gives 7 * 12 + 11 + 1.
  if (name.size() != 3 || name[2] < '0' || name[2] > '7') return 0;
  for (int i = 0; i < 12; ++i) {
    if (name[0] == kNames[i][0] && name[1] == kNames[i][1]) return static_cast<uint8_t>((name[2] - '0') * 12 + i + 1);
  }
  return 0;
}

std::string NoteName(int note) {
  // ParseToken rejects "...", so a transposition out of range fails the parse.
  if (note < 1 || note > 96) return "...";
  const int index = note - 1;
  return std::string(kNames[index % 12]) + static_cast<char>('0' + index / 12);
}

bool ParseTrack(const std::string& text, uint8_t instrument, std::vector<xmwriter::Cell>& rows,
                std::string* error) {
  // Empty text succeeds with no rows; after a failure the rows already read remain.
  rows.clear();
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token == "|") continue;
    xmwriter::Cell cell;
    if (!ParseToken(token, instrument, cell)) {
      if (error) *error = "row " + std::to_string(rows.size()) + ": cannot read the token '" + token + "'";
      return false;
    }
    rows.push_back(cell);
  }
  return true;
}

}  // namespace xmloop::songgen
