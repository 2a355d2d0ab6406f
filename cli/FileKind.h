// What a file is, told by its first bytes, for a file the library will not
// play: a module of another tracker, a picture, a sound, text, nothing.
#pragma once

#include <string>

namespace xmloop::cli {

// The songs a folder holds for the tool, by their extension (in any case).
bool IsSongName(const std::string& path);
// How the songs a folder holds are called in messages.
extern const char* const kSongNames;

// "an Impulse Tracker module (IT); xmloop plays XM and MOD modules" for a
// file whose first
// bytes show what it is and which the tool does not play; "" when they show
// nothing known (the library's reason then stands).
std::string WhatFileIs(const std::string& path);

}  // namespace xmloop::cli
