#include "song/Seek.h"

#include <cmath>

#include "song/Cursor.h"

namespace xmloop {

namespace {

// Moves the song to output frame `frame` of a render from the subsong's
// start: the blocks before it run unheard, the block that holds it is mixed
// heard. Goes on from where the song is when that is on the way.
void MoveToFrame(xmloop_song& song, uint64_t frame) {
  SongCursor& cursor = song.cursor;
  const uint64_t target = frame / kBlockFrames * kBlockFrames;
  if (cursor.blockReady && cursor.blockStart == target && FromTheStart(song)) {
    cursor.served = static_cast<uint32_t>(frame - target);
    return;
  }
  const bool onTheWay =
      FromTheStart(song) && (cursor.blockReady ? cursor.blockStart < target : cursor.blockStart <= target);
  if (!onTheWay) Rewind(song);
  for (;;) {
    const uint64_t next = cursor.blockReady ? cursor.blockStart + kBlockFrames : cursor.blockStart;
    if (next >= target) break;
    MixNextBlock(song, false);
  }
  MixNextBlock(song, true);
  cursor.served = static_cast<uint32_t>(frame - target);
}

// The frame at which the song ends, when that is known without playing.
bool EndFrame(const xmloop_song& song, uint64_t* frame) {
  uint64_t time = 0;
  if (song.lastPass == kEndlessPasses ||
      !PassEndTime(song.model.measurement.subsongs[song.selected], static_cast<uint64_t>(song.lastPass), &time)) {
    return false;
  }
  *frame = FrameAtSongTime(song, time);
  return true;
}

}  // namespace

// A seek within the passes the repeat count allows: refused at once when the
// end is known, else found out by going there (and back, when it is past the
// end).
bool SeekFrame(xmloop_song& song, uint64_t frame) {
  uint64_t end = 0;
  if (song.lastPass != kEndlessPasses && EndFrame(song, &end)) {
    if (frame > end) return false;
    MoveToFrame(song, frame);
    return true;
  }
  const SongCursor& cursor = song.cursor;
  const uint64_t before = CurrentFrame(song);
  MoveToFrame(song, frame);
  const uint32_t limit = BlockLimit(song);
  const bool past = cursor.served > limit ||
                    (limit == 0 && song.lastPass != kEndlessPasses && cursor.marks[0].passes > song.lastPass);
  if (past) {
    MoveToFrame(song, before);
    return false;
  }
  return true;
}

bool SeekSeconds(xmloop_song& song, double seconds) {
  if (!(seconds >= 0.0)) return false;
  const double frame = std::nearbyint(seconds * song.settings.sampleRate);
  // Beyond any song's reach (and beyond what a frame count holds).
  if (!(frame < 9.0e15)) return false;
  return SeekFrame(song, static_cast<uint64_t>(frame));
}

bool SeekOrderRow(xmloop_song& song, int32_t order, int32_t row) {
  if (order < 0 || order >= song.model.module->songLength || row < 0 || row >= kMaxPatternRows) return false;
  // The measurement knows which rows the pass starts, and when: what it
  // never reaches is refused without running anything.
  const uint64_t time = song.rowStarts.times[RowIndexOf(order, row)];
  if (time == kNotReached) return false;
  return SeekFrame(song, FrameAtSongTime(song, time));
}

}  // namespace xmloop
