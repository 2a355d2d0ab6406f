// A file read once from its start to its end: how the library reads a song
// it is given by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xmloop {

struct InputFile;

// Opens a file for reading; null, with the system's words in *reason ("is a
// directory" for a folder), when it cannot.
InputFile* OpenInputFile(const char* name, const char** reason);
// The bytes of a regular file, or -1 when the file cannot tell (a pipe, a
// device): such a file is read until it ends.
int64_t InputFileSize(InputFile* file);
// Reads up to count bytes, unbuffered: the bytes read, 0 at the end, or -1
// with the reason.
int64_t ReadInputFile(InputFile* file, void* destination, size_t count, const char** reason);
// Accepts null.
void CloseInputFile(InputFile* file);

}  // namespace xmloop
