/*
 * Checks how instrument and sample numbers are turned into records of the model. The lookups
 * return references, and a number that leads nowhere gives one of two shared empty records instead
 * of a null. The tests compare addresses, since equal contents would not prove which record was
 * chosen. The empty records must themselves be harmless to play, and a module must be freeable at
 * any stage.
 */
#include <gtest/gtest.h>

#include "module/Module.h"
#include "tests/support/LoadXm.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop::engine {
namespace {

// A freshly allocated module has no instruments, so even number 0 is beyond the song.
TEST(ModelTest, InstrumentBeyondTheSongSelectsTheEmptyRecords) {
  Module* module = AllocateModule();
  EXPECT_EQ(&LookUpInstrument(*module, 0), &emptyInstrument);
  EXPECT_EQ(&LookUpSample(*module, 5, 10), &emptySample);
  FreeModule(module);
}

TEST(ModelTest, LookUpFollowsTheNoteToSampleSlots) {
  xmwriter::SongDesc song;
  song.patterns.push_back(xmwriter::PatternDesc{});
  xmwriter::InstrumentDesc two;
  two.samples.resize(2);
  two.samples[0].data = {1};
  two.samples[1].data = {2};
  // Notes not set here keep the descriptor's default, which the check of note 0 expects to be
  // sample 0.
  two.noteToSample[10] = 1;
  two.noteToSample[20] = 2;   // below 16 but not a sample of the instrument
  two.noteToSample[30] = 16;  // 16 and above: none
  two.noteToSample[40] = 255;
  song.instruments.push_back(two);
  song.instruments.push_back(xmwriter::InstrumentDesc{});  // no samples
  const test::ModulePtr module = test::LoadXmBytes(xmwriter::WriteXm(song));
  ASSERT_NE(module, nullptr);

  EXPECT_EQ(&LookUpInstrument(*module, 0), &module->instruments[0]);
  EXPECT_EQ(&LookUpSample(*module, 0, 0), module->instruments[0].samples[0]);
  EXPECT_EQ(&LookUpSample(*module, 0, 10), module->instruments[0].samples[1]);
  EXPECT_EQ(&LookUpSample(*module, 0, 20), &emptySample);
  EXPECT_EQ(&LookUpSample(*module, 0, 30), &emptySample);
  EXPECT_EQ(&LookUpSample(*module, 0, 40), &emptySample);
  // An instrument that exists but has no samples must give the empty sample for every note.
  for (uint8_t note = 0; note < kNoteCount; ++note) EXPECT_EQ(&LookUpSample(*module, 1, note), &emptySample);
  // The song has two instruments, so 2 is the first number outside it.
  EXPECT_EQ(&LookUpInstrument(*module, 2), &emptyInstrument);
  EXPECT_EQ(&LookUpSample(*module, 2, 0), &emptySample);
  EXPECT_EQ(&LookUpInstrument(*module, 255), &emptyInstrument);
}

TEST(ModelTest, TheEmptyRecordsAreSilent) {
  EXPECT_EQ(emptySample.data, nullptr);
  EXPECT_EQ(emptySample.length, 0u);
  EXPECT_EQ(emptySample.loopKind, 0);  // none of the loop kinds: a voice ends at once
  EXPECT_EQ(emptyInstrument.sampleCount, 0u);
  EXPECT_EQ(emptyInstrument.volumeFlags, 0);
  EXPECT_EQ(emptyInstrument.panningFlags, 0);
  EXPECT_EQ(emptyInstrument.vibratoDepth, 0);
  EXPECT_EQ(emptyInstrument.fadeout, 0);
}

TEST(ModelTest, FreeModuleAcceptsAnEmptyBlockAndNull) {
  FreeModule(nullptr);
  FreeModule(AllocateModule());  // nothing allocated yet: only the block goes
}

}  // namespace
}  // namespace xmloop::engine
