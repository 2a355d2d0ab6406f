// One way in for every command: a song file (or "-", standard input)
// opened by the library, with the warnings and refusals that a user of a
// tool needs and the library leaves to its caller.
#pragma once

#include <memory>
#include <string>

#include "cli/Commands.h"
#include "xmloop/xmloop.h"

namespace xmloop::cli {

struct SongCloser {
  void operator()(xmloop_song* song) const { xmloop_close(song); }
};
using SongPtr = std::unique_ptr<xmloop_song, SongCloser>;

// Opens the song, or prints its one error line and returns null. A damaged
// song that opens gets one warning line for the bytes it misses; one cut
// within its header is refused (nothing of it survives). The library reads
// every kind of file itself, standard input ("-") through its callbacks.
SongPtr LoadSong(const std::string& file);

// A second copy of a song LoadSong opened, without its messages; null when
// it cannot be had (standard input, read once).
SongPtr OpenAgain(const std::string& file);

// The frames per second the song renders at.
uint64_t SampleRate(const xmloop_song* song);

// Applies the settings asked for (rate, interpolation, separation, gain);
// `rate` serves when none is asked (0: the library's default).
void ApplySettings(xmloop_song* song, const Settings& settings, int32_t rate = 0);

// Applies the subsong, --mute, --solo, the passes of `length` (the song's
// repeat count: 0 passes, without end), --seek and --start to a loaded
// song. A seek reaches no further than the passes asked for, or those a
// length alone spans. False with a usage error printed (a channel beyond
// the song, nothing left to hear, a time or an order the song does not
// reach).
bool ApplyHearing(xmloop_song* song, const std::string& file, const Hearing& hearing, const Length& length,
                  int subsong);

}  // namespace xmloop::cli
