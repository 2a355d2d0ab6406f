// What xmloop-cli says: its error lines, usage lines and the texts that
// carry numbers. The commands and the command line use these; nothing here
// knows of them.
#pragma once

#include <cstdint>
#include <string>

namespace xmloop::cli {

// Exit codes: 0 done, 1 a failure said in one line, 2 a usage error (one
// line, then the command's usage line), 128 + the signal's number when a
// signal ended the command.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The name of a song in messages: "-" is "(standard input)".
std::string DisplayName(const std::string& file);

// "xmloop-cli: NAME: reason" on standard error, in one write (any thread).
void PrintFileError(const std::string& name, const std::string& reason);
// "xmloop-cli: reason".
void PrintError(const std::string& reason);
// While a status line stands on the terminal, each error line clears it
// first instead of running on after it.
void SetStatusLineShown(bool shown);

// The usage line of the command given (CLI11's), set once the command
// line is read.
void SetUsageLine(const std::string& line);
// "xmloop-cli: reason" then the usage line; returns kExitUsage.
int UsageError(const std::string& reason);
// A usage error found in a loaded song: "xmloop-cli: NAME: reason", no
// usage line (the command line was well formed); returns kExitUsage.
int SongUsageError(const std::string& file, const std::string& reason);

// Flushes standard output; false with its one line printed when what was
// written there did not all arrive (a full disk, a closed pipe).
bool StandardOutputWritten();

// 1,234,567
std::string Grouped(uint64_t number);
// 'text'
std::string Quoted(const std::string& text);
// "'abc' is not WHAT from LOW to HIGH"
std::string NotInRange(const std::string& given, const std::string& what, int64_t low, int64_t high);

// A name stored in a song as text for JSON and tags (control characters
// kept: Shown escapes them for a terminal), bytes that are not UTF-8 read
// as Latin-1 (the code
// page of the trackers that wrote such files), a multi-byte character cut
// by the end of the field left out, trailing spaces trimmed; "(no name)"
// when nothing is left and `placeholder` is set.
std::string ReadableName(const char* name, bool placeholder = false);

// Text as a terminal may show it: every control character (C0, DEL, C1)
// and every bidirectional override or isolate written out visibly
// ("\x1b", "\u202e"), as are bytes that are not UTF-8. Every line the
// tool prints of names and file names passes through it.
std::string Shown(const std::string& text);

// The characters a terminal gives the text (UTF-8 sequences count one).
size_t ShownWidth(const std::string& text);
// The text cut to at most `width` characters, ending in "..." when cut.
std::string CutToWidth(const std::string& text, size_t width);

// Minutes and seconds, "3:07" or with tenths, "3:07.4".
std::string Clock(double seconds, bool tenths);

// One line for every failed allocation, wherever it happened.
extern const char* const kNoMemory;

}  // namespace xmloop::cli
