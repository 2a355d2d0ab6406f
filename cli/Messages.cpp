#include "cli/Messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace xmloop::cli {

const char* const kNoMemory = "not enough memory";

namespace {

// Atomic because errors may be printed on one thread while another changes it.
std::atomic<bool> statusLineShown{false};

std::string usageLine;  // set once, before any command runs

// The length of the UTF-8 sequence at `at` (1 to 4), 0 when the bytes
// there are none, or -1 when the text ends within one that began well.
int SequenceAt(const std::string& bytes, size_t at, uint32_t* code) {
  const uint8_t lead = static_cast<uint8_t>(bytes[at]);
  int extra = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    *code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    *code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    *code = lead & 0x07;
  } else {
    return 0;
  }
  for (int k = 1; k <= extra; ++k) {
    if (at + static_cast<size_t>(k) >= bytes.size()) return -1;
    const uint8_t next = static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) return 0;
    *code = *code << 6 | (next & 0x3F);
  }
  // Overlong forms and surrogates are no text.
  static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (*code < kLeast[extra] || (*code >= 0xD800 && *code <= 0xDFFF) || *code > 0x10FFFF) return 0;
  return extra + 1;
}

// The length of the bytes that are UTF-8 (all of them, or all but a last
// character the end of a full field cuts), or npos when some are not. A
// lone last lead byte is taken for a cut character only in a text that is
// UTF-8 already (a Latin-1 "é" at the end is one byte too).
size_t Utf8Length(const std::string& bytes) {
  bool multiByte = false;
  for (size_t i = 0; i < bytes.size();) {
    uint32_t code = 0;
    const int length = SequenceAt(bytes, i, &code);
    if (length < 0) return multiByte || bytes.size() - i > 1 ? i : std::string::npos;
    if (length == 0) return std::string::npos;
    multiByte = multiByte || length > 1;
    i += static_cast<size_t>(length);
  }
  return bytes.size();
}

// Characters no terminal should be handed as they are: they move the
// cursor, start escape sequences, or turn the text after them around.
bool HiddenCharacter(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

}  // namespace

std::string DisplayName(const std::string& file) { return file == "-" ? "(standard input)" : file; }

void SetStatusLineShown(bool shown) { statusLineShown = shown; }

void PrintError(const std::string& reason) {
  const std::string line = (statusLineShown ? "\r\033[K" : "") + ("xmloop-cli: " + Shown(reason) + "\n");
  std::fputs(line.c_str(), stderr);
}

void PrintFileError(const std::string& name, const std::string& reason) { PrintError(name + ": " + reason); }

void SetUsageLine(const std::string& line) { usageLine = line; }

int UsageError(const std::string& reason) {
  const std::string text = "xmloop-cli: " + Shown(reason) + "\n" + usageLine + "\n";
  std::fputs(text.c_str(), stderr);
  return kExitUsage;
}

int SongUsageError(const std::string& file, const std::string& reason) {
  PrintFileError(DisplayName(file), reason);
  return kExitUsage;
}

bool StandardOutputWritten() {
  // The reason of the write that failed: perhaps an earlier one, perhaps
  // one of these.
  int error = errno;
  // Keeps the latest nonzero errno and clears it, so a step that succeeds does not hide the reason
  // of an earlier one.
  const auto seen = [&error] {
    if (errno != 0) error = errno;
    errno = 0;
  };
  errno = 0;
  // std::cout goes first, since what it passes on may land in the stdout buffer that fflush
  // empties next.
  std::cout.flush();
  seen();
  const bool flushed = std::fflush(stdout) == 0;
  seen();
  // Both streams remember a failed write, so an earlier loss is found even when these flushes
  // succeed.
  if (flushed && std::ferror(stdout) == 0 && std::cout.good()) return true;
  PrintFileError("standard output", std::string("cannot write: ") + std::strerror(error != 0 ? error : EIO));
  return false;
}

std::string Grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so the positions still to come stay valid: 1234567 gets a comma at 4,
  // then at 1.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string NotInRange(const std::string& given, const std::string& what, int64_t low, int64_t high) {
  return Quoted(given) + " is not " + what + " from " + std::to_string(low) + " to " + std::to_string(high);
}

std::string ReadableName(const char* name, bool placeholder) {
  std::string bytes = name != nullptr ? name : "";
  const size_t utf8Length = Utf8Length(bytes);
  const bool utf8 = utf8Length != std::string::npos;
  if (utf8) bytes.resize(utf8Length);
  std::string text;
  for (const char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80 || utf8) {
      text += ch;
    } else {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty() && placeholder) return "(no name)";
  return text;
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const int length = SequenceAt(text, i, &code);
    char escape[16];
    if (length <= 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(text[i])));
      shown += escape;
      ++i;
      continue;
    }
    if (HiddenCharacter(code)) {
      std::snprintf(escape, sizeof escape, code < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(code));
      shown += escape;
    } else {
      shown.append(text, i, static_cast<size_t>(length));
    }
    i += static_cast<size_t>(length);
  }
  return shown;
}

size_t ShownWidth(const std::string& text) {
  size_t width = 0;
  for (const char c : text) width += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

std::string CutToWidth(const std::string& text, size_t width) {
  if (ShownWidth(text) <= width) return text;
  const size_t kept = width > 3 ? width - 3 : 0;
  size_t characters = 0;
  size_t at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) continue;
    if (characters++ == kept) break;
  }
  return text.substr(0, at) + std::string("...").substr(0, width - kept);
}

std::string Clock(double seconds, bool tenths) {
  // Rounded down before the split into minutes, so 59.96 shows as 0:59.9 and never as 0:60.0.
  // Negative times show as zero.
  const uint64_t units = static_cast<uint64_t>(std::floor(std::max(seconds, 0.0) * (tenths ? 10 : 1)));
  const uint64_t whole = tenths ? units / 10 : units;
  char text[48];
  if (tenths) {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64, whole / 60, whole % 60, units % 10);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
  }
  return text;
}

}  // namespace xmloop::cli
