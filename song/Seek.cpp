#include "song/Seek.h"

#include <cmath>
#include <cstdio>

#include "mixer/Voice.h"
#include "song/Cursor.h"
#include "song/Song.h"

namespace xmloop::engine {

namespace {

// An unheard block costs a few microseconds: asking this often ends a seek
// well within a millisecond of being told.
constexpr uint32_t kBlocksBetweenQuestions = 16;

// Says why the song did not move (xmloop_song_error and _reason), for a
// false result.
bool RefuseSeek(xmloop_song& song, int32_t code, const char* why) {
  RecordRefusal(song, code, why);
  return false;
}

bool Cancelled(const xmloop_song& song) {
  return song.cancel.cancelled != nullptr && song.cancel.cancelled(song.cancel.user) != 0;
}

void SavePlace(xmloop_song& song) {
  song.saved.cursor = song.cursor;
  SaveEngineState(song.cursor.engine, &song.saved.engine);
  song.saved.lastPass = song.lastPass;
}

void RestorePlace(xmloop_song& song) {
  song.cursor = song.saved.cursor;
  RestoreEngineState(song.saved.engine, song.cursor.engine);
  song.lastPass = song.saved.lastPass;
}

uint64_t NextBlockStart(const SongCursor& cursor) {
  return cursor.blockReady ? cursor.blockStart + kBlockFrames : cursor.blockStart;
}

// The frames the song plays, as far as the measurement tells: the passes
// the repeat count allows, or one when it allows any number.
uint64_t PlayedFrames(const xmloop_song& song) {
  const uint64_t pass = FrameAtSongTime(song, PassDuration(song.model.measurement.subsongs[song.selected]));
  if (song.lastPass == kEndlessPasses) return pass;
  const uint64_t passes = static_cast<uint64_t>(song.lastPass) + 1;
  return pass > UINT64_MAX / passes ? UINT64_MAX : pass * passes;
}

// Puts the song at the state a render from the start keeps just before it
// mixes the block at snapshot.blockStart.
void ResumeFrom(xmloop_song& song, const EngineSnapshot& snapshot) {
  SongCursor& cursor = song.cursor;
  RestoreEngineState(snapshot.state, cursor.engine);
  cursor.engine.voiceMask = HeardVoices(song.mutedChannels);
  cursor.blockReady = false;
  cursor.blockStart = snapshot.blockStart;
  cursor.served = 0;
  cursor.markCount = 0;
  cursor.rateFrame = 0;
  cursor.rateTime = 0;
}

// Moves the song to output frame `frame` of a render from the subsong's
// start: the blocks before it run unheard, the block that holds it is mixed
// heard. Goes on from where the song is when that is on the way, from the
// nearest state kept on the way when that is nearer, and keeps states as it
// goes. False when cancelled (the song is then somewhere on the way).
bool MoveToFrame(xmloop_song& song, uint64_t frame) {
  SongCursor& cursor = song.cursor;
  const uint64_t target = frame / kBlockFrames * kBlockFrames;
  if (cursor.blockReady && cursor.blockStart == target && FromTheStart(song)) {
    cursor.served = static_cast<uint32_t>(frame - target);
    return true;
  }
  const bool onTheWay = FromTheStart(song) && NextBlockStart(cursor) <= target;
  if (!onTheWay) RewindCursor(song);
  SnapshotTable& snapshots = song.snapshots;
  KeepSnapshotsFor(snapshots, song.selected, static_cast<uint32_t>(song.settings.sampleRate));
  const EngineSnapshot* nearest = NearestSnapshot(snapshots, NextBlockStart(cursor), target);
  // Where a preparation in parts stopped may be nearer still.
  const EngineSnapshot& frontier = snapshots.frontier;
  if (snapshots.hasFrontier && frontier.blockStart <= target && frontier.blockStart > NextBlockStart(cursor) &&
      (nearest == nullptr || frontier.blockStart > nearest->blockStart)) {
    nearest = &frontier;
  }
  if (nearest != nullptr) ResumeFrom(song, *nearest);
  const uint64_t played = PlayedFrames(song);
  for (uint32_t blocks = 1;; ++blocks) {
    const uint64_t next = NextBlockStart(cursor);
    if (next >= target) break;
    if (FromTheStart(song)) TakeSnapshot(snapshots, cursor.engine, next, played);
    if (blocks % kBlocksBetweenQuestions == 0 && Cancelled(song)) return false;
    MixNextBlock(song, false);
  }
  MixNextBlock(song, true);
  cursor.served = static_cast<uint32_t>(frame - target);
  return true;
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

constexpr const char* kBeyondTheEnd = "the time lies beyond the passes the repeat count allows";

}  // namespace

// A seek within the passes the repeat count allows: refused at once when the
// end is known, else found out by going there (and back, when it is past the
// end).
bool SeekFrame(xmloop_song& song, uint64_t frame) {
  uint64_t end = 0;
  const bool endKnown = EndFrame(song, &end);
  if (endKnown && frame > end) return RefuseSeek(song, XMLOOP_ERROR_RANGE, kBeyondTheEnd);
  SavePlace(song);
  if (!MoveToFrame(song, frame)) {
    RestorePlace(song);
    return RefuseSeek(song, XMLOOP_ERROR_CANCELLED, "cancelled");
  }
  const SongCursor& cursor = song.cursor;
  const uint32_t limit = BlockLimit(song);
  const bool past = !endKnown && (cursor.served > limit || (limit == 0 && song.lastPass != kEndlessPasses &&
                                                            cursor.marks[0].passes > song.lastPass));
  if (past) {
    RestorePlace(song);
    return RefuseSeek(song, XMLOOP_ERROR_RANGE, kBeyondTheEnd);
  }
  ClearRefusal(song);
  return true;
}

namespace {

// The first block whose frames are past the pass's end: the preparation
// keeps states up to it.
uint64_t PreparationEnd(const xmloop_song& song) {
  const uint64_t end = FrameAtSongTime(song, PassDuration(song.model.measurement.subsongs[song.selected]));
  return end / kBlockFrames * kBlockFrames;
}

// Runs the selected subsong's first pass on unheard from where the
// preparation stopped (or from the latest state kept, whichever is later),
// through at most `blocks` blocks, keeping states, and puts the song back
// where it was. False when cancelled (the states kept on the way stay).
bool RunPreparation(xmloop_song& song, uint64_t blocks, bool askCancel) {
  SnapshotTable& snapshots = song.snapshots;
  KeepSnapshotsFor(snapshots, song.selected, static_cast<uint32_t>(song.settings.sampleRate));
  if (snapshots.prepared) return true;
  const uint64_t end = PreparationEnd(song);
  SavePlace(song);
  // From the start, so that the states run on from there without a gap.
  RewindCursor(song);
  if (const EngineSnapshot* latest = LatestState(snapshots)) ResumeFrom(song, *latest);
  const SongCursor& cursor = song.cursor;
  const uint64_t played = PlayedFrames(song);
  bool cancelled = false;
  for (uint64_t run = 0;; ++run) {
    const uint64_t next = NextBlockStart(cursor);
    if (next >= end) {
      snapshots.prepared = true;
      break;
    }
    if (run == blocks) break;
    TakeSnapshot(snapshots, cursor.engine, next, played);
    if (askCancel && run % kBlocksBetweenQuestions == kBlocksBetweenQuestions - 1 && Cancelled(song)) {
      cancelled = true;
      break;
    }
    MixNextBlock(song, false);
  }
  if (!cancelled && !snapshots.prepared) {
    snapshots.frontier.blockStart = NextBlockStart(cursor);
    SaveEngineState(cursor.engine, &snapshots.frontier.state);
    snapshots.hasFrontier = true;
  }
  RestorePlace(song);
  return !cancelled;
}

constexpr const char* kNothingToPrepare = "the song's length is not known: nothing to prepare";

}  // namespace

bool PrepareSeeking(xmloop_song& song) {
  if (PassDuration(song.model.measurement.subsongs[song.selected]) == 0) {
    return RefuseSeek(song, XMLOOP_ERROR_NOT_FOUND, kNothingToPrepare);
  }
  if (!RunPreparation(song, UINT64_MAX, true)) return RefuseSeek(song, XMLOOP_ERROR_CANCELLED, "cancelled");
  ClearRefusal(song);
  return true;
}

bool PrepareSeekingPart(xmloop_song& song, int32_t blocks) {
  if (blocks < 1) return RefuseSeek(song, XMLOOP_ERROR_RANGE, "a part of the preparation is 1 block or more");
  if (PassDuration(song.model.measurement.subsongs[song.selected]) == 0) {
    return RefuseSeek(song, XMLOOP_ERROR_NOT_FOUND, kNothingToPrepare);
  }
  // A part is short: it is not asked to stop.
  RunPreparation(song, static_cast<uint64_t>(blocks), false);
  ClearRefusal(song);
  return true;
}

uint64_t PreparedFrames(const xmloop_song& song) {
  const SnapshotTable& snapshots = song.snapshots;
  if (snapshots.subsong != song.selected || snapshots.rate != static_cast<uint32_t>(song.settings.sampleRate)) return 0;
  if (snapshots.prepared) return FrameAtSongTime(song, PassDuration(song.model.measurement.subsongs[song.selected]));
  const EngineSnapshot* latest = LatestState(snapshots);
  return latest != nullptr ? latest->blockStart : 0;
}

bool SeekSeconds(xmloop_song& song, double seconds) {
  if (!(seconds >= 0.0)) return RefuseSeek(song, XMLOOP_ERROR_RANGE, "not a time: a seek takes a number of seconds from 0 on");
  // round(seconds x rate), a tie going to the later frame: 0.25 s at
  // 22,050 Hz is frame 5,513. (The product's whole part is exact, and so is
  // what lies above it.)
  const double product = seconds * song.settings.sampleRate;
  const double whole = std::floor(product);
  const double frame = product - whole >= 0.5 ? whole + 1.0 : whole;
  // Beyond any song's reach (and beyond what a frame count holds).
  if (!(frame < 9.0e15)) return RefuseSeek(song, XMLOOP_ERROR_RANGE, kBeyondTheEnd);
  return SeekFrame(song, static_cast<uint64_t>(frame));
}

bool SeekOrderRow(xmloop_song& song, int32_t order, int32_t row) {
  if (order < 0 || order >= song.model.module->songLength || row < 0 || row >= kMaxPatternRows) {
    return RefuseSeek(song, XMLOOP_ERROR_RANGE, "no such order or row in the song");
  }
  // The measurement knows which rows the pass starts, and when: what it
  // never reaches is refused without running anything.
  const uint64_t time = song.rowStarts.times[RowIndexOf(order, row)];
  if (time == kNotReached) return RefuseSeek(song, XMLOOP_ERROR_NOT_FOUND, "the subsong's first pass never starts that row");
  return SeekFrame(song, FrameAtSongTime(song, time));
}

}  // namespace xmloop::engine
