#include "song/Names.h"

#include <cstring>
#include <new>

namespace xmloop {

namespace {

// Code page 437's upper half (0x80..0xFF) as Unicode code points.
constexpr uint16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

// Writes a code point below U+10000 as UTF-8; returns the bytes written.
size_t PutUtf8(uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | code >> 12);
  out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

// The length of the well-formed UTF-8 sequence at bytes[at], 0 when there
// is none; *cut is set when it is a correct beginning that the end cuts.
size_t SequenceLength(const uint8_t* bytes, size_t length, size_t at, bool* cut) {
  const uint8_t lead = bytes[at];
  if (lead < 0x80) return 1;
  size_t extra = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if (at + k >= length) {
      *cut = true;
      return 0;
    }
    const uint8_t next = bytes[at + k];
    const uint8_t lowest = k == 1 ? low : 0x80, highest = k == 1 ? high : 0xBF;
    if (next < lowest || next > highest) return 0;
  }
  return extra + 1;
}

}  // namespace

size_t DecodeName(const char* bytes, size_t length, size_t fieldBytes, char* out) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
  size_t valid = 0;  // bytes of well-formed UTF-8 from the start
  bool utf8 = true;
  while (valid < length) {
    bool cut = false;
    const size_t n = SequenceLength(b, length, valid, &cut);
    if (n == 0) {
      // Only the field's own end may cut a character short.
      utf8 = cut && length == fieldBytes;
      break;
    }
    valid += n;
  }
  size_t written = 0;
  if (utf8) {
    std::memcpy(out, bytes, valid);
    written = valid;
  } else {
    for (size_t i = 0; i < length; ++i) written += PutUtf8(b[i] < 0x80 ? b[i] : kCodePage437[b[i] - 0x80], out + written);
  }
  out[written] = '\0';
  return written;
}

namespace {

// Every name of the song in order: the title, the tracker, then each
// instrument followed by its samples; `visit` gets the stored name, its
// field's width and where its decoded text's offset goes.
template <typename Visit>
void EachName(const Module& module, SongNames& names, Visit visit) {
  visit(module.title.data(), kTitleBytes, &names.title);
  visit(module.tracker.data(), kTitleBytes, &names.tracker);
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    visit(instrument.name.data(), kNameBytes, &names.instruments[i]);
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) {
      visit(instrument.samples[s]->name.data(), kNameBytes, &names.samples[i][s]);
    }
  }
}

}  // namespace

bool DecodeNames(const Module& module, SongNames* names) {
  size_t total = 0;
  EachName(module, *names, [&total](const char* name, size_t, uint32_t*) {
    total += DecodedNameSize(std::strlen(name));
  });
  names->text.reset(new (std::nothrow) char[total]);
  if (names->text == nullptr) return false;
  uint32_t at = 0;
  EachName(module, *names, [&](const char* name, size_t field, uint32_t* offset) {
    *offset = at;
    at += static_cast<uint32_t>(DecodeName(name, std::strlen(name), field, names->text.get() + at) + 1);
  });
  return true;
}

}  // namespace xmloop
