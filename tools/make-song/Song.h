// The project's own song, "xmloop": the instruments made in Synth.cpp and the
// score as note text (NoteText.h), put together into an XM file by the
// project's XM writer. The window program embeds the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/xmwriter/XmWriter.h"

namespace xmloop::songgen {

constexpr int kSongChannels = 12;
constexpr int kRowsPerPattern = 64;

// The whole song. False with a reason when the score has a token the note
// text does not know or a track of the wrong length (a slip in the score).
bool BuildSong(xmwriter::SongDesc& song, std::string* error);

// The bytes of the song file; empty with a reason on failure.
std::vector<uint8_t> SongFile(std::string* error);

}  // namespace xmloop::songgen
