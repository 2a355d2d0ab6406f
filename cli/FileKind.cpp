#include "cli/FileKind.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace xmloop::cli {

namespace {

// A kind of file by bytes at an offset, of the files the library does not
// play (MODs of the ProTracker family it does: they open). A format the
// library comes to play leaves this table.
struct Signature {
  size_t offset;
  const char* bytes;
  size_t length;
  const char* kind;
  bool aModule;  // a song of another tracker
};
constexpr Signature kSignatures[] = {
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

bool RiffWave(const unsigned char* head, size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Text only: printable bytes, tabs and line ends, UTF-8 too. An XM header
// holds binary numbers within its first 64 bytes, a MOD's within its first
// 1084, so a text is neither.
bool Text(const unsigned char* head, size_t size) {
  return std::all_of(head, head + size, [](unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; });
}

std::string Kind(const unsigned char* head, size_t size) {
  if (size == 0) return "an empty file, not an XM or MOD module";
  for (const Signature& signature : kSignatures) {
    if (size < signature.offset + signature.length) continue;
    if (std::memcmp(head + signature.offset, signature.bytes, signature.length) != 0) continue;
    return std::string(signature.kind) + (signature.aModule ? "; xmloop plays XM and MOD modules" : ", not an XM or MOD module");
  }
  if (RiffWave(head, size)) return "a WAV file, not an XM or MOD module";
  if (Text(head, size)) return "a text file, not an XM or MOD module";
  return "";
}

}  // namespace

const char* const kSongNames = "XM or MOD";

bool IsSongName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".xm" || extension == ".mod";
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
