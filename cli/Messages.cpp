/*
 * Builds the texts the tool shows and writes its error lines. Each error or usage message is put
 * together as one string and handed to a single fputs, so its pieces cannot be split by output
 * from another thread. The flag for a standing status line is the only state shared between calls.
 * Names taken from songs are turned into valid, printable text before they reach a message or
 * JSON.
 */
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

struct Usage {
  const char* command;
  const char* line;
};
// The entry with the empty command must stay first: UsageLine falls back to it for a command it
// does not find.
constexpr Usage kUsages[] = {
    {"", "usage: xmloop-cli info|render|play FILE... [OPTIONS]  (xmloop-cli COMMAND --help for more)"},
    {"info", "usage: xmloop-cli info FILE... [--json] [--instruments]"},
    {"render",
     "usage: xmloop-cli render FILE... [-o FILE|FOLDER/|-] [--format wav|flac|ogg|opus|mp3|raw] [--float] "
     "[--force] [--seconds S] [--loops N] [--fade S] [--start ORDER] [--seek TIME] [--subsong N] [--mute LIST] [--solo LIST] [--samplerate HZ] "
     "[--interpolation none|linear|cubic|sinc] [--stereo PERCENT] [--gain DB] [--jobs N]"},
    {"play",
     "usage: xmloop-cli play FILE... [--shuffle] [--repeat] [--seconds S] [--loops N] [--start ORDER] [--seek TIME] [--subsong N] "
     "[--mute LIST] [--solo LIST] [--samplerate HZ] [--interpolation none|linear|cubic|sinc] [--stereo PERCENT] "
     "[--gain DB]"},
};

bool IsUtf8(const std::string& bytes) {
  const size_t length = bytes.size();
  for (size_t i = 0; i < length;) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    size_t extra = 0;
    // C0, C1 and anything above F4 cannot start a UTF-8 character; like a stray continuation byte,
    // they end in the branch that returns false.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else if (lead >= 0x80) {
      return false;
    }
    // i is below length, so the subtraction cannot wrap. A character cut off at the end of the
    // text fails here, before the loop could read past it.
    if (extra > length - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string DisplayName(const std::string& file) { return file == "-" ? "(standard input)" : file; }

void SetStatusLineShown(bool shown) { statusLineShown = shown; }

void PrintError(const std::string& reason) {
  // The carriage return goes back to the start of the status line and the escape sequence erases
  // it.
  const std::string line = (statusLineShown ? "\r\033[K" : "") + ("xmloop-cli: " + reason + "\n");
  std::fputs(line.c_str(), stderr);
}

void PrintFileError(const std::string& name, const std::string& reason) { PrintError(name + ": " + reason); }

const char* UsageLine(const std::string& command) {
  for (const Usage& usage : kUsages) {
    if (command == usage.command) return usage.line;
  }
  return kUsages[0].line;
}

int UsageError(const std::string& command, const std::string& reason) {
  const std::string text = "xmloop-cli: " + reason + "\n" + UsageLine(command) + "\n";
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

// The encoding is decided for the whole name: a single invalid byte makes every byte from 0x80 up
// read as Latin-1. A null name counts as empty.
std::string ReadableName(const char* name, bool placeholder) {
  const std::string bytes = name != nullptr ? name : "";
  const bool utf8 = IsUtf8(bytes);
  std::string text;
  for (const char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) {
      text += ' ';
    } else if (c < 0x80 || utf8) {
      text += ch;
    } else {
      // Latin-1 codes equal the Unicode ones, so two bytes are enough: 0xE9 becomes C3 A9.
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty() && placeholder) return "(no name)";
  return text;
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
