// One open song of the public interface: what is fixed once it is open (the
// model and its measurement) apart from where it stands (the cursor: the
// engine, the current block and the ticks that start in it).
#pragma once

#include <cstdint>

#include "module/Module.h"
#include "replay/Engine.h"
#include "song/Measurement.h"
#include "song/Names.h"
#include "song/Render.h"
#include "song/RenderSettings.h"
#include "song/Snapshots.h"
#include "xmloop/xmloop.h"

namespace xmloop {

// The song as it opened: read, never changed, while it plays.
struct SongModel {
  Module* module;  // the loaded song; the engine plays it
  // Set finetune (E5) overwrites a sample's finetune while the song plays:
  // restarting puts back what the file gave.
  int8_t finetunes[kMaxInstruments][kMaxSamplesPerInstrument];
  int32_t sampleTotal;
  SongMeasurement measurement;
};

// Where the song stands at a tick's start inside the current block.
struct TickMark {
  uint32_t offset;  // frame of the block
  int32_t order;
  int32_t row;
  int32_t speed;
  uint32_t framesPerTick;
  uint32_t passes;
};

// The caller's frames are cut out of whole blocks, mixed exactly as the
// player mixes its ring (from the song's first frame, in blocks of 884 cut
// at ticks): the mixer rounds its ramps where calls are cut, so that is the
// only way to give the device's frames whatever the caller's chunks.
struct SongCursor {
  Engine engine;
  alignas(64) float area[kBlockFrames * 2];  // the current block, mixed
  int16_t block[kBlockFrames * 2];            // the current block, converted
  bool blockReady;
  uint64_t blockStart;  // the song's frame at the block's first frame
  uint32_t served;      // frames of the block given to the caller
  // The song at the block's start, at each tick that starts in it, and at a
  // tick that starts right after it (begun at the block's end, so that the
  // position of the next frame is known once the block is given out).
  TickMark marks[kBlockFrames + 2];
  uint32_t markCount;
  // Where the rate last changed: the output frame at the end of the tick it
  // changed in, and that tick's end in song time (both 0 when the rate never
  // changed), so that a frame after it reads as the song's time.
  uint64_t rateFrame;
  uint64_t rateTime;
};

// Where a seek found the song, put back when the seek is refused or
// cancelled.
struct SavedPlace {
  SongCursor cursor;
  EngineState engine;  // and the module's parts it writes
  int64_t lastPass;
};

// Asked every few milliseconds of a long operation whether to stop.
struct CancelCheck {
  int32_t (*cancelled)(void* user);  // null: never
  void* user;
};

// lastPass of a song that plays without end (endless, or no end found).
constexpr int64_t kEndlessPasses = -1;

}  // namespace xmloop

struct xmloop_song {
  xmloop::SongModel model;
  xmloop::SongCursor cursor;
  xmloop::RenderSettings settings;
  uint32_t mutedChannels;  // bit c: channel c
  int32_t repeatCount;     // as set: -1 without end
  // The last pass the song plays, counted from the subsong's start, or
  // kEndlessPasses.
  int64_t lastPass;
  int32_t selected;  // subsong
  // The selected subsong's rows, measured when it is selected.
  xmloop::RowStarts rowStarts;
  xmloop::SongNames names;
  xmloop::SnapshotTable snapshots;
  xmloop::SavedPlace saved;
  xmloop::CancelCheck cancel;
  // The last call on the song that was refused, its code and its reason
  // (its queries are const, and may be refused too).
  mutable int32_t errorCode;
  mutable char reason[XMLOOP_REASON_SIZE];
};
