// Moving a song to another place of its render: a frame, a time, an order
// and row. A seek either moves and the song plays on from there, or refuses
// and the song stays where it was.
#pragma once

#include <cstdint>

#include "song/SongState.h"

namespace xmloop::engine {

// Moves to output frame `frame` of a render from the subsong's start, within
// the passes the repeat count allows.
bool SeekFrame(xmloop_song& song, uint64_t frame);

bool SeekSeconds(xmloop_song& song, double seconds);

// Runs the selected subsong's first pass through unheard, keeping its
// states, and puts the song back where it was; false when the pass's length
// is not known or when cancelled.
bool PrepareSeeking(xmloop_song& song);

// The same run in parts: at most `blocks` blocks from where the last part
// (or a whole preparation) stopped, never asked to stop; false when the
// pass's length is not known or blocks is below 1.
bool PrepareSeekingPart(xmloop_song& song, int32_t blocks);

// The frame from the subsong's start up to which the song is prepared at
// its rate (a seek before it runs from a state kept within one interval);
// the pass's end once the whole pass is.
uint64_t PreparedFrames(const xmloop_song& song);

// Where the selected subsong's first pass first starts the row.
bool SeekOrderRow(xmloop_song& song, int32_t order, int32_t row);

}  // namespace xmloop::engine
