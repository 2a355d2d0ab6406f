// One load path for every command: a song file (or "-", standard input)
// through the library's public interface, with the warnings and refusals
// that a user of a tool needs and the library leaves to its caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "xmloop/xmloop.h"

namespace xmloop::cli {

struct SongCloser {
  void operator()(xmloop_song* song) const { xmloop_close(song); }
};
using SongPtr = std::unique_ptr<xmloop_song, SongCloser>;

// Loads the song, or prints its one error line and returns null. A damaged
// song that loads gets one warning line for the bytes it misses; one cut
// within its header is refused (nothing of it survives).
SongPtr LoadSong(const std::string& file);

// The same, from bytes the caller has read (play hands them to the player
// too); `file` names the song in messages.
SongPtr LoadSongBytes(const std::string& file, const std::vector<unsigned char>& bytes);

// Reads a song file (or "-", standard input) whole, up to 256 MB. False with
// its one error line printed.
bool ReadSongBytes(const std::string& file, std::vector<unsigned char>* bytes);

// Applies --mute, --solo and --start to a loaded song. False with a usage
// error printed (a channel beyond the song, nothing left to hear, an order
// the song does not reach).
bool ApplyHearing(xmloop_song* song, const std::string& file, const Hearing& hearing);

}  // namespace xmloop::cli
