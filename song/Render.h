// The block renderer: a song's frames mixed in blocks cut at ticks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/Loader.h"
#include "replay/Engine.h"

namespace xmloop::engine {

// Loads a song from size bytes at data into a new zeroed Module: the one
// load every song goes through. Null, with the reason in *error (never
// empty) and nothing left behind, when it is refused.
Module* LoadSong(const uint8_t* data, size_t size, LoadError* error);

// Puts the engine at the start of its song: voices, channels and position
// reset, in that order, as every start and restart does. The voices heard
// (voiceMask) are the caller's to choose.
void ResetSong(Engine& engine);

// A song is mixed in blocks of 884 frames from its first frame on (about
// 20 ms at 44,100 frames per second), as every earlier version mixed them.
constexpr int32_t kBlockFrames = 884;

// Called at every tick boundary once the tick has started (AdvanceTick has
// run, its frames are not mixed yet), with the frame of the call where the
// tick begins: a place to watch the song or to change which voices are heard.
struct NoTickHook {
  void operator()(Engine&, uint32_t) const {}
};

// Clears frameCount (at most kBlockFrames) stereo frames of area (unless
// clear is false: a caller that hears no voice keeps nothing of them) and
// mixes the song into them, cut at tick boundaries, with mix (MixVoices or a
// function of the same form), reading the samples as engine.interpolation
// says. The tick's length (AdvanceTick's frames at the engine's rate) is read
// before its effects run: a tempo change takes effect from the following
// tick. The mixer rounds
// its ramps at the end of every call, so the frames depend on where calls are
// cut: a song is cut at ticks and at its kBlockFrames blocks, whatever chunks
// its caller asks for. Allocates nothing.
template <typename Mix, typename TickHook = NoTickHook>
void MixFrames(Engine& engine, float* area, uint32_t frameCount, Mix mix, TickHook atTick = TickHook{},
               bool clear = true) {
  if (clear) {
    for (uint32_t i = 0; i < frameCount * 2; ++i) area[i] = 0.0f;
  }
  SongPosition& position = engine.module->position;
  uint32_t left = position.framesLeft;
  uint32_t done = 0;
  while (done < frameCount) {
    if (left == 0) {
      left = AdvanceTick(engine);
      atTick(engine, done);
    }
    const uint32_t piece = left < frameCount - done ? left : frameCount - done;
    mix(engine.voices, area + static_cast<size_t>(done) * 2, piece, engine.voiceMask, engine.interpolation);
    done += piece;
    left -= piece;
  }
  position.framesLeft = left;
}

}  // namespace xmloop::engine
