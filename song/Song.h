// A song's life: opened from its bytes (loaded and measured at once, so that
// what is asked of it later is only read), its subsong chosen, its repeat
// count and muted channels set, closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/SongState.h"

namespace xmloop {

// Null with the XMLOOP_ERROR_* code and the reason when the bytes are no
// song (or no memory is left).
xmloop_song* OpenSong(const uint8_t* data, size_t size, int32_t* error, char* reason, size_t reasonSize);
void CloseSong(xmloop_song* song);

// Selects a subsong below the song's count (its rows measured) and rewinds
// to its start; false, with the refusal recorded on the song, when there is
// no such subsong.
bool SelectSubsong(xmloop_song& song, int32_t subsong);

// count < 0: without end. Counted from the pass the next frame belongs to.
void SetRepeatCount(xmloop_song& song, int32_t count);

void SetChannelMuted(xmloop_song& song, int32_t channel, bool muted);

// The code and the reason of a refusal, each where the caller wants it.
void ReportFailure(int32_t* error, int32_t code, char* reason, size_t reasonSize, const char* text);

// Records a refused call on the song, for its last error and reason; a seek
// or a selection that succeeds clears them.
void RecordRefusal(const xmloop_song& song, int32_t code, const char* reason);
void ClearRefusal(const xmloop_song& song);

}  // namespace xmloop
