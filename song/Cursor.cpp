/*
 * Plays a song by mixing it in blocks of kBlockFrames stereo frames and handing these out in
 * pieces of whatever length is asked for. Both sample formats go through one loop, which mixes a
 * block when the current one is used up. Ticks leave marks with their offset, position and pass
 * count as they are mixed; the marks later tell the position at the next frame and where the last
 * pass ends. All of this lives in the song's cursor.
 */
#include "song/Cursor.h"

#include <algorithm>
#include <cstring>

#include "mixer/Convert.h"
#include "mixer/Mixer.h"
#include "mixer/Voice.h"

namespace xmloop::engine {

namespace {

constexpr float kFloatScale = 1.0f / 32768.0f;

TickMark MarkOf(const Engine& engine, uint32_t offset) {
  const SongPosition& p = engine.module->position;
  return TickMark{offset, p.order, p.row, p.speed, p.framesPerTick, engine.passesCompleted};
}

template <typename Out, typename Copy>
size_t GiveFrames(xmloop_song& song, Out* frames, size_t frameCount, Copy copy) {
  SongCursor& cursor = song.cursor;
  size_t written = 0;
  while (written < frameCount) {
    if (!cursor.blockReady || cursor.served == kBlockFrames) MixNextBlock(song, true);
    const uint32_t limit = BlockLimit(song);
    // Reached only inside a block, so served stays put and later calls give 0 frames without
    // mixing, until lastPass moves.
    if (cursor.served >= limit) break;
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(frameCount - written, limit - cursor.served));
    copy(song, cursor.served, frames + written * 2, piece);
    cursor.served += piece;
    written += piece;
  }
  return written;
}

}  // namespace

uint64_t CurrentFrame(const xmloop_song& song) {
  const SongCursor& cursor = song.cursor;
  return cursor.blockReady ? cursor.blockStart + cursor.served : cursor.blockStart;
}

TickMark CurrentMark(const xmloop_song& song) {
  const SongCursor& cursor = song.cursor;
  TickMark mark = MarkOf(cursor.engine, 0);
  if (cursor.blockReady) {
    // Offsets rise from mark to mark, so the last one not beyond served wins; with served at
    // kBlockFrames that can be the tick begun after the block.
    for (uint32_t i = 0; i < cursor.markCount && cursor.marks[i].offset <= cursor.served; ++i) mark = cursor.marks[i];
  }
  return mark;
}

uint64_t FrameAtSongTime(const xmloop_song& song, uint64_t time) {
  return OutputFrames(time, static_cast<uint32_t>(song.settings.sampleRate));
}

int64_t LastPassFor(const xmloop_song& song, int64_t currentPass) {
  if (song.repeatCount < 0) return kEndlessPasses;
  // A song whose end is not found plays on whatever the count.
  if (!song.model.measurement.subsongs[song.selected].ended) return kEndlessPasses;
  // Repeats come on top of the current pass: pass 2 with a count of 3 ends after pass 5, and a
  // count of 0 ends with the current pass.
  return currentPass + song.repeatCount;
}

void RewindCursor(xmloop_song& song) {
  Module& module = *song.model.module;
  // The samples belong to the module, not the cursor, so resetting the engine alone would not
  // bring their finetunes back.
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) instrument.samples[s]->finetune = song.model.finetunes[i][s];
  }
  SongCursor& cursor = song.cursor;
  ResetSong(cursor.engine);
  module.position.order = song.model.measurement.subsongs[song.selected].firstOrder;
  cursor.engine.voiceMask = HeardVoices(song.mutedChannels);
  cursor.blockReady = false;
  cursor.blockStart = 0;
  cursor.served = 0;
  cursor.markCount = 0;
  cursor.rateFrame = 0;
  cursor.rateTime = 0;
}

void Rewind(xmloop_song& song) {
  RewindCursor(song);
  song.lastPass = LastPassFor(song, 0);
}

double CurrentSeconds(const xmloop_song& song) {
  const SongCursor& cursor = song.cursor;
  // Negative while the next frame lies before rateFrame, which may be ahead: 300 frames short of
  // it gives rateTime less 300 frames.
  const int64_t sinceRateChange = static_cast<int64_t>(CurrentFrame(song) - cursor.rateFrame);
  return static_cast<double>(cursor.rateTime) / kSongRate +
         static_cast<double>(sinceRateChange) / song.settings.sampleRate;
}

void MixNextBlock(xmloop_song& song, bool heard) {
  SongCursor& cursor = song.cursor;
  // Only a block already mixed moves the start on; the first one after a rewind stays at frame 0.
  if (cursor.blockReady) cursor.blockStart += kBlockFrames;
  Engine& engine = cursor.engine;
  const uint32_t rateBefore = engine.outputRate;
  ApplyRenderSettings(song.settings, engine);
  if (engine.outputRate != rateBefore) {
    // The new rate counts from the end of the tick under way: a block at 4096 with 100 frames left
    // gives 4196.
    cursor.rateFrame = cursor.blockStart + engine.module->position.framesLeft;
    cursor.rateTime = engine.rateStart;
  }
  const uint64_t heardVoices = engine.voiceMask;
  if (!heard) engine.voiceMask = 0;
  cursor.markCount = 0;
  cursor.marks[cursor.markCount++] = MarkOf(engine, 0);
  const auto mark = [&cursor](Engine& e, uint32_t offset) {
    TickMark& last = cursor.marks[cursor.markCount - 1];
    // A tick at the same offset replaces the mark, as the earlier one has no frame of its own;
    // this keeps offsets strictly rising.
    if (last.offset == offset) {
      last = MarkOf(e, offset);
    } else {
      cursor.marks[cursor.markCount++] = MarkOf(e, offset);
    }
  };
  // Unheard, no voice adds anything: the area is neither cleared nor read.
  MixFrames(engine, cursor.area, kBlockFrames, MixVoices, mark, heard);
  SongPosition& position = engine.module->position;
  if (position.framesLeft == 0) {
    // A tick starts right after the block: begin it now, as the next block
    // would first thing (nothing of it is mixed yet), so that the position
    // after the block's last frame is that tick's.
    // (At a low rate a tick can last no frame: the next one starts there too.)
    do {
      position.framesLeft = AdvanceTick(engine);
      mark(engine, kBlockFrames);
    } while (position.framesLeft == 0);
  }
  engine.voiceMask = heardVoices;
  // An unheard block leaves older sound in area and block, so its frames must not be given out.
  if (heard) ConvertBlock(cursor.area, cursor.block, kBlockFrames * 2);
  cursor.blockReady = true;
  cursor.served = 0;
}

uint32_t BlockLimit(const xmloop_song& song) {
  if (song.lastPass == kEndlessPasses) return kBlockFrames;
  const SongCursor& cursor = song.cursor;
  for (uint32_t i = 0; i < cursor.markCount; ++i) {
    // With lastPass 0 and marks at 0, 882 and 1764 whose passes are 0, 0 and 1, 1764 frames may be
    // given.
    if (cursor.marks[i].passes > song.lastPass) return cursor.marks[i].offset;
  }
  return kBlockFrames;
}

bool FromTheStart(const xmloop_song& song) {
  const Engine& engine = song.cursor.engine;
  // Before the first block nothing has been mixed at another rate, and that block applies the
  // settings itself.
  return !song.cursor.blockReady ||
         (engine.rateStart == 0 && engine.outputRate == static_cast<uint32_t>(song.settings.sampleRate));
}

size_t RenderFrames(xmloop_song& song, int16_t* frames, size_t frameCount) {
  return GiveFrames(song, frames, frameCount, [](const xmloop_song& s, uint32_t from, int16_t* out, uint32_t count) {
    const OutputStage& stage = s.settings.stage;
    if (!stage.separate && !stage.amplify) {
      std::memcpy(out, s.cursor.block + from * 2, count * 2 * sizeof(int16_t));
      return;
    }
    // Separation and gain as the frames are given, so that a change is
    // heard from the next frame; the block keeps the mix as it was mixed.
    alignas(64) float staged[kBlockFrames * 2];
    // Starts from the floating-point mix, not the converted block, so that samples are converted
    // to 16 bits once, after the gain.
    ApplyOutputStage(stage, s.cursor.area + from * 2, staged, count);
    ConvertBlock(staged, out, count * 2);
  });
}

size_t RenderFloatFrames(xmloop_song& song, float* frames, size_t frameCount) {
  return GiveFrames(song, frames, frameCount, [](const xmloop_song& s, uint32_t from, float* out, uint32_t count) {
    const OutputStage& stage = s.settings.stage;
    if (stage.separate || stage.amplify) {
      ApplyOutputStage(stage, s.cursor.area + from * 2, out, count);
      for (uint32_t i = 0; i < count * 2; ++i) out[i] *= kFloatScale;
      return;
    }
    // The mix is on the 16-bit scale: 16384 becomes 0.5. Nothing is clamped here, so a loud mix
    // can pass 1.0.
    for (uint32_t i = 0; i < count * 2; ++i) out[i] = s.cursor.area[from * 2 + i] * kFloatScale;
  });
}

}  // namespace xmloop::engine
