#include "cli/FileKind.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace xmloop::cli {

namespace {

// A kind of file by bytes at an offset. A format the library comes to play
// leaves this table (its songs then open).
struct Signature {
  size_t offset;
  const char* bytes;
  size_t length;
  const char* kind;
  bool aModule;  // a song of another tracker
};
constexpr Signature kSignatures[] = {
    {1080, "M.K.", 4, "a ProTracker module", true},
    {1080, "M!K!", 4, "a ProTracker module", true},
    {1080, "FLT4", 4, "a StarTrekker module", true},
    {1080, "FLT8", 4, "a StarTrekker module", true},
    {1080, "4CHN", 4, "a ProTracker module", true},
    {1080, "6CHN", 4, "a FastTracker module (MOD)", true},
    {1080, "8CHN", 4, "a FastTracker module (MOD)", true},
    {1080, "OKTA", 4, "an Oktalyzer module (MOD)", true},
    {1080, "CD81", 4, "an Oktalyzer module (MOD)", true},
    {44, "SCRM", 4, "a Scream Tracker 3 module (S3M)", true},
    {0, "IMPM", 4, "an Impulse Tracker module (IT)", true},
    {0, "MTM", 3, "a MultiTracker module (MTM)", true},
    {0, "MMD", 3, "an OctaMED module (MED)", true},
    {0, "\x89PNG", 4, "a PNG picture", false},
    {0, "\xFF\xD8\xFF", 3, "a JPEG picture", false},
    {0, "GIF8", 4, "a GIF picture", false},
    {0, "fLaC", 4, "a FLAC file", false},
    {0, "OggS", 4, "an Ogg file", false},
    {0, "ID3", 3, "an MP3 file", false},
    {0, "MThd", 4, "a MIDI file", false},
    {0, "PK\x03\x04", 4, "a ZIP archive", false},
    {0, "%PDF", 4, "a PDF document", false},
};

// "xxCH" at 1080: a MOD of 10 to 99 channels.
bool ManyChannelMod(const unsigned char* head, size_t size) {
  return size >= 1084 && std::isdigit(head[1080]) && std::isdigit(head[1081]) && head[1082] == 'C' && head[1083] == 'H';
}

bool RiffWave(const unsigned char* head, size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Text only: printable bytes, tabs and line ends, UTF-8 too. An XM header
// holds binary numbers within its first 64 bytes, so a text never is one.
bool Text(const unsigned char* head, size_t size) {
  return std::all_of(head, head + size, [](unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; });
}

std::string Kind(const unsigned char* head, size_t size) {
  if (size == 0) return "an empty file, not an XM module";
  for (const Signature& signature : kSignatures) {
    if (size < signature.offset + signature.length) continue;
    if (std::memcmp(head + signature.offset, signature.bytes, signature.length) != 0) continue;
    return std::string(signature.kind) + (signature.aModule ? "; xmloop plays XM modules" : ", not an XM module");
  }
  if (ManyChannelMod(head, size)) return "a FastTracker module (MOD); xmloop plays XM modules";
  if (RiffWave(head, size)) return "a WAV file, not an XM module";
  if (Text(head, size)) return "a text file, not an XM module";
  return "";
}

}  // namespace

const char* const kSongNames = "XM";

bool IsSongName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".xm";
}

std::string WhatFileIs(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  unsigned char head[1084];
  const size_t size = std::fread(head, 1, sizeof head, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? "" : Kind(head, size);
}

}  // namespace xmloop::cli
