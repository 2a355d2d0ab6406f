// The song's block cursor: the frames given out of whole blocks, where the
// next frame stands, and where the last pass the repeat count allows ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/SongState.h"

namespace xmloop {

// The song's frame the next frame given is.
uint64_t CurrentFrame(const xmloop_song& song);

// The mark of the next frame to give: the last tick that started at or
// before it.
TickMark CurrentMark(const xmloop_song& song);

// The output frame at which the tick that starts `time` (song time) after
// the subsong's start begins, at the song's rate.
uint64_t FrameAtSongTime(const xmloop_song& song, uint64_t time);

// The last pass the repeat count lets the song play, the current pass being
// currentPass; kEndlessPasses without end.
int64_t LastPassFor(const xmloop_song& song, int64_t currentPass);

// The state of a song just loaded, at the selected subsong's first row:
// channels, voices and position reset, the finetunes the file gave. The
// last pass the repeat count allows is kept: a seek goes back to the start
// on its way without changing where the song ends.
void RewindCursor(xmloop_song& song);

// The same, and the last pass counted from the start again, as when the song
// was just opened.
void Rewind(xmloop_song& song);

// The song's time at the next frame, in seconds: the frames since the start
// at the song's rate, or since the last change of rate at the new one.
double CurrentSeconds(const xmloop_song& song);

// Mixes the next block of the song; converts it unless it is only run
// through (heard is false: every voice unheard, nothing kept).
void MixNextBlock(xmloop_song& song, bool heard);

// The frames of the current block the caller may have: all of them, or
// those before the end of the last pass.
uint32_t BlockLimit(const xmloop_song& song);

// Whether the song stands where a render from its start at today's rate
// would: not when the rate changed on the way (the ticks after the change
// are counted from it) or is about to change with the next block.
bool FromTheStart(const xmloop_song& song);

// The song's next frames, as 16-bit or as floating-point samples, through
// the output stage: the frames written, fewer than frameCount only at the
// end of the last pass.
size_t RenderFrames(xmloop_song& song, int16_t* frames, size_t frameCount);
size_t RenderFloatFrames(xmloop_song& song, float* frames, size_t frameCount);

}  // namespace xmloop
