// The block renderer: the conversion of mixing values to samples and the cut
// of each block at tick boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mixer/Convert.h"
#include "mixer/Mixer.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "song/Render.h"
#include "replay/Engine.h"
#include "tests/support/LoadXm.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop {
namespace {

TEST(ConvertSample, RoundsToNearestEvenAndClamps) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    int16_t sample;
  } cases[] = {
      {40000.0f, 32767},  {-40000.0f, -32768}, {2.5f, 2},          {3.5f, 4},
      {-2.5f, -2},        {-3.5f, -4},         {0.5f, 0},          {-0.5f, 0},
      {1.4999f, 1},       {1.5001f, 2},        {32766.5f, 32766},  {32767.0f, 32767},
      {32767.5f, 32767},  {32768.0f, 32767},   {-32767.5f, -32768}, {-32768.0f, -32768},
      {-32768.5f, -32768}, {-32769.0f, -32768}, {inf, 32767},      {-inf, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertSample(c.value), c.sample) << "value " << c.value;
}

// One block mixed as a song mixes it.
struct BlockArea {
  void Mix(Engine& engine) { MixFrames(engine, area, kBlockFrames, MixVoices); }
  float area[kBlockFrames * 2];
};

// One empty 64-row pattern in one channel, built without the loader.
Module* HandBuiltSong(int16_t bpm) {
  Module* module = AllocateModule();
  module->patterns = static_cast<Pattern*>(AllocateZeroed(sizeof(Pattern)));
  module->patterns[0].rowCount = 64;
  module->patterns[0].cells = static_cast<NoteCell*>(AllocateZeroed(64 * sizeof(NoteCell)));
  module->patternCount = 1;
  module->songLength = 1;
  module->channelCount = 1;
  module->flags = kLinearFrequencies;
  module->defaultSpeed = 6;
  module->defaultBpm = bpm;
  return module;
}

void StartEngine(Engine& engine, Module* module) {
  engine.module = module;
  engine.voiceMask = ~uint64_t{0};
  ResetSong(engine);
}

TEST(MixFrames, TicksOf882FramesDriftThroughTheBlocks) {
  auto engine = std::make_unique<Engine>();
  test::ModulePtr module(HandBuiltSong(125));
  StartEngine(*engine, module.get());
  auto block = std::make_unique<BlockArea>();
  ASSERT_EQ(module->position.framesPerTick, 882u);

  // A tick starts at frame 0 and then every 882 frames; after n frames the
  // current tick has ceil(n / 882) * 882 - n frames left. The first block
  // holds one whole tick and 2 frames of the next.
  uint64_t frames = 0;
  for (int blocks = 0; blocks < 450; ++blocks) {
    block->Mix(*engine);
    frames += kBlockFrames;
    const uint64_t ticks = (frames + 881) / 882;
    ASSERT_EQ(module->position.framesLeft, ticks * 882 - frames) << "after " << frames << " frames";
  }
  EXPECT_EQ(frames, 450u * 884u);
}

TEST(MixFrames, TempoChangeTakesEffectFromTheFollowingTick) {
  xmwriter::SongDesc song;
  song.channels = 1;
  song.bpm = 125;
  xmwriter::PatternDesc pattern;
  pattern.rows = 4;
  xmwriter::Cell& cell = pattern.At(0, 0, 1);
  cell.effect = 0xF;
  cell.param = 250;  // 441 frames per tick
  song.patterns.push_back(pattern);
  LoadError error{};
  test::ModulePtr module = test::LoadXmBytes(xmwriter::WriteXm(song), &error);
  ASSERT_NE(module, nullptr) << error.reason;
  auto engine = std::make_unique<Engine>();
  StartEngine(*engine, module.get());
  auto block = std::make_unique<BlockArea>();

  // The first tick's length is read before its effects run: 882 frames, then
  // ticks of 441; block 0 ends 2 frames into the second tick.
  block->Mix(*engine);
  EXPECT_EQ(module->position.framesPerTick, 441u);
  EXPECT_EQ(module->position.framesLeft, 439u);
  block->Mix(*engine);  // ticks start at 882, 1323, 1764
  EXPECT_EQ(module->position.framesLeft, 1764u + 441u - 2u * 884u);
}

}  // namespace
}  // namespace xmloop
