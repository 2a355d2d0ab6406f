// Damaged files: each one is either refused with a reason or loads into a
// Module the player can trust (FindUnplayable), repaired as the row says.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "module/Loader.h"
#include "module/Module.h"
#include "tests/support/PlayableModule.h"
#include "tests/support/LoadXm.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop::engine {
namespace {

using namespace xmwriter;
using test::LoadXmBytes;
using test::ModulePtr;

// Builds small songs in memory, damages their bytes and checks what the loader makes of them. Most
// damage is a table of cases: Song describes a healthy song, Write turns it into bytes plus the
// offsets of its parts, a patch overwrites bytes at those offsets, and one test loads each result
// and runs the case's check. Expected values in the checks are worked out from the contents of
// Song, so changing that song means changing them too. The remaining tests cut whole files short
// and compare the reported losses, or write samples too long to keep.
constexpr int kChannels = 4;

// Every cell gets a note from 1 to 96 that depends on base, row and channel, so a check can tell
// from a note which cell was read. With base 50 the first cell is 1 + 50 = 51, the value by which
// later checks recognise pattern 1.
PatternDesc FullPattern(int rows, int base) {
  PatternDesc pattern;
  pattern.rows = rows;
  for (int row = 0; row < rows; ++row) {
    for (int channel = 0; channel < kChannels; ++channel) {
      Cell& cell = pattern.At(row, channel, kChannels);
      cell.note = static_cast<uint8_t>(1 + (base + row + channel) % 96);
      cell.instrument = 1;
    }
  }
  return pattern;
}

// Frame i holds i * step, which makes a loaded frame show its own index. 8-bit frames load
// multiplied by 256, so with step 3 frame 1 becomes 768, while 16-bit frames load unchanged.
SampleDesc Frames(uint8_t bits, int count, int step) {
  SampleDesc sample;
  sample.bits = bits;
  for (int i = 0; i < count; ++i) sample.data.push_back(static_cast<int16_t>(i * step));
  return sample;
}

// Two patterns of notes, then an instrument with an envelope and two samples.
SongDesc Song() {
  SongDesc song;
  song.channels = kChannels;
  song.orders = {0, 1};
  song.patterns = {FullPattern(8, 0), FullPattern(4, 50)};
  InstrumentDesc instrument;
  // Flags 7 has the three low bits set. A repair that drops the sustain clears bit 2 and leaves 5;
  // one that drops the loop clears bit 4 and leaves 3.
  instrument.volumeEnvelope = {{{0, 64}, {10, 32}, {20, 0}}, 1, 0, 2, 7};
  instrument.samples = {Frames(8, 16, 3), Frames(16, 16, 100)};
  instrument.samples[0].loop = Loop::Forward;
  // The loop covers frames 4 to 11 of 16, leaving four frames after it. A loop shortened to the
  // sample's end therefore has 12 frames, which differs from the 8 written here.
  instrument.samples[0].loopStart = 4;
  instrument.samples[0].loopLength = 8;
  song.instruments = {instrument};
  return song;
}

// The offsets describe the file as it was first written. Inserting or erasing bytes makes every
// offset behind that place stale, so cases that do so may afterwards use only offsets in front of
// it.
struct Damaged {
  std::vector<uint8_t> file;
  Layout layout;
};

Damaged Write(const SongDesc& song) {
  Damaged d;
  d.file = WriteXm(song, &d.layout);
  return d;
}

// One row of the table. The file is made only when the row's turn comes, and a row that loads may
// leave check empty, in which case only the general test for playability applies.
struct Case {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  const char* refusal;                           // null: the file loads
  std::function<void(const Module&)> check;  // what the repair left
};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. Each call
// writes the song afresh, which keeps one row's damage out of the next.
std::vector<uint8_t> Patched(void (*patch)(Damaged&)) {
  Damaged d = Write(Song());
  patch(d);
  return d.file;
}

// Dereferences the sample pointer without a test, so the instrument must have a sample in that
// slot.
const Sample& FirstSample(const Module& module, size_t slot = 0) { return *module.instruments[0].samples[slot]; }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"33 channels are refused",
       [] { return Patched([](Damaged& d) { Put16(d.file, kChannelsOffset, 33); }); },
       "the song has 33 channels; at most 32 are supported", nullptr},
      {"a channel count that is negative as 16-bit signed is refused",
       [] { return Patched([](Damaged& d) { Put16(d.file, kChannelsOffset, 0xFFFF); }); },
       "the song has 65535 channels; at most 32 are supported", nullptr},
      {"0 channels load and are silent",
       [] {
         SongDesc song = Song();
         song.channels = 0;
         return WriteXm(song);
       },
       nullptr, [](const Module& m) { EXPECT_EQ(m.channelCount, 0); }},
      {"32 channels load",
       [] {
         SongDesc song = Song();
         song.channels = 32;
         return WriteXm(song);
       },
       nullptr, [](const Module& m) { EXPECT_EQ(m.channelCount, 32); }},

      {"a song length above 256 plays the whole order table",
       [] { return Patched([](Damaged& d) { Put16(d.file, kSongLengthOffset, 300); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.songLength, 256); }},
      {"a song length of 0 plays the first order entry",
       [] {
         return Patched([](Damaged& d) {
           Put16(d.file, kSongLengthOffset, 0);
           d.file[kOrderTableOffset] = 5;
         });
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.songLength, 1);
         // The one order entry played names pattern 5 though only two are stored, so the module
         // has to hold patterns 0 to 5, six in all.
         EXPECT_EQ(m.patternCount, 6);
       }},
      {"a restart position beyond the song restarts at 0",
       [] { return Patched([](Damaged& d) { Put16(d.file, kRestartOffset, 2); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.restartPosition, 0); }},
      {"a restart position negative as 16-bit signed restarts at 0",
       [] { return Patched([](Damaged& d) { Put16(d.file, kRestartOffset, 0x8000); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.restartPosition, 0); }},
      {"the last played order entry is a valid restart position",
       [] { return Patched([](Damaged& d) { Put16(d.file, kRestartOffset, 1); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.restartPosition, 1); }},

      {"a tempo of 0 starts at 125 BPM", [] { return Patched([](Damaged& d) { Put16(d.file, kBpmOffset, 0); }); },
       nullptr, [](const Module& m) { EXPECT_EQ(m.defaultBpm, 125); }},
      {"a tempo negative as 16-bit signed starts at 125 BPM",
       [] { return Patched([](Damaged& d) { Put16(d.file, kBpmOffset, 40000); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.defaultBpm, 125); }},
      {"a slow tempo is kept", [] { return Patched([](Damaged& d) { Put16(d.file, kBpmOffset, 1); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.defaultBpm, 1); }},
      {"a fast tempo is kept", [] { return Patched([](Damaged& d) { Put16(d.file, kBpmOffset, 32767); }); },
       nullptr, [](const Module& m) { EXPECT_EQ(m.defaultBpm, 32767); }},
      {"a speed of 0 is kept (every tick starts a row)",
       [] { return Patched([](Damaged& d) { Put16(d.file, kSpeedOffset, 0); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.defaultSpeed, 0); }},
      {"a speed negative as 16-bit signed is kept (plays as speed 1)",
       [] { return Patched([](Damaged& d) { Put16(d.file, kSpeedOffset, 0xFFFF); }); }, nullptr,
       [](const Module& m) { EXPECT_EQ(m.defaultSpeed, -1); }},
      {"a large speed is kept", [] { return Patched([](Damaged& d) { Put16(d.file, kSpeedOffset, 255); }); },
       nullptr, [](const Module& m) { EXPECT_EQ(m.defaultSpeed, 255); }},

      {"more than 256 stored patterns: the first 256 are kept and the rest passed over",
       [] {
         SongDesc song = Song();
         song.patterns.clear();
         // The row counts cycle through 1, 2 and 3, so the patterns differ in size. The four
         // beyond 256 have to be passed over by their real sizes, or the instrument after them
         // would be read from the wrong place.
         for (int p = 0; p < 260; ++p) song.patterns.push_back(FullPattern(1 + p % 3, p));
         return WriteXm(song);
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.patternCount, 256);
         EXPECT_EQ(m.storedPatternCount, 256);
         EXPECT_EQ(m.patterns[255].rowCount, 1 + 255 % 3);
         // Pattern 255 was built with base 255, and 255 % 96 is 63, so its first note is 64; its
         // row count is 1 + 0 = 1.
         EXPECT_EQ(m.patterns[255].cells[0].note, 1 + 255 % 96);
         EXPECT_EQ(FirstSample(m).data[1], 3 * 256);  // the instrument after them is intact
       }},
      {"an order naming a pattern the file lacks plays 64 empty rows",
       [] {
         SongDesc song = Song();
         song.orders = {0, 200, 1};
         return WriteXm(song);
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.storedPatternCount, 2);
         // The highest order entry is 200, which calls for patterns 0 to 200. The file stores only
         // 0 and 1, so the other 199 have to be made up.
         ASSERT_EQ(m.patternCount, 201);
         for (int p = 2; p <= 200; ++p) {
           ASSERT_EQ(m.patterns[p].rowCount, 64) << p;
           for (int i = 0; i < 64 * kChannels; ++i) ASSERT_EQ(m.patterns[p].cells[i].note, 0) << p;
         }
         EXPECT_EQ(m.patterns[1].cells[0].note, 51);
       }},
      {"a pattern of 0 rows has 64 empty rows",
       [] {
         SongDesc song = Song();
         song.patterns[0] = PatternDesc{};
         song.patterns[0].rows = 0;
         return WriteXm(song);
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.patterns[0].rowCount, 64);
         EXPECT_EQ(m.patterns[1].rowCount, 4);
         EXPECT_EQ(m.patterns[1].cells[0].note, 51);
       }},
      {"a pattern of more than 256 rows keeps 256 and the next pattern follows its data",
       [] {
         SongDesc song = Song();
         song.patterns[0] = FullPattern(300, 0);
         return WriteXm(song);
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.patterns[0].rowCount, 256);
         // Row 255 is the last one kept and its first note is 1 + 63 = 64. The 44 rows behind it
         // are dropped, yet pattern 1 must still be found after the data of all 300.
         EXPECT_EQ(m.patterns[0].cells[255 * kChannels].note, 1 + 255 % 96);
         EXPECT_EQ(m.patterns[1].rowCount, 4);
         EXPECT_EQ(m.patterns[1].cells[0].note, 51);
       }},
      {"cut pattern data: the missing cells are empty and the next pattern is read from its header",
       [] {
         Damaged d = Write(Song());
         const size_t start = d.layout.patterns[0] + kPatternCellsOffset;
         const size_t cut = 10;  // three cells of 3 bytes and the mask byte of a fourth
         // Erasing comes before the size is patched, which is fine because the size field lies in
         // pattern 0's header, in front of the erased bytes. The recorded offset of pattern 1 is
         // stale from here on.
         d.file.erase(d.file.begin() + static_cast<long>(start + cut),
                      d.file.begin() + static_cast<long>(d.layout.patterns[1]));
         Put16(d.file, d.layout.patterns[0] + kPatternPackedSizeOffset, cut);
         return d.file;
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.patterns[0].rowCount, 8);
         // Cell 2 is the last whole one: row 0, channel 2, note 1 + 2 = 3. Cell 3 has its mask
         // byte but no note byte, so it must come out empty like those after it.
         EXPECT_EQ(m.patterns[0].cells[2].note, 3);
         EXPECT_EQ(m.patterns[0].cells[2].instrument, 1);
         for (int i = 3; i < 8 * kChannels; ++i) EXPECT_EQ(m.patterns[0].cells[i].note, 0) << i;
         EXPECT_EQ(m.patterns[1].rowCount, 4);
         EXPECT_EQ(m.patterns[1].cells[0].note, 51);
       }},
      {"a packed size beyond the end of the file",
       [] {
         Damaged d = Write(Song());
         Put16(d.file, d.layout.patterns[1] + kPatternPackedSizeOffset, 0xFFFF);
         return d.file;
       },
       nullptr,
       [](const Module& m) {
         // The pattern's own cells are still in place, so they decode as usual although the
         // declared size runs past the end of the file.
         EXPECT_EQ(m.patterns[1].cells[0].note, 51);
         EXPECT_EQ(m.instruments[0].sampleCount, 0u);  // swallowed by the pattern, read as zeros
       }},

      {"more than 128 instruments: the first 128 are kept",
       [] {
         SongDesc song = Song();
         song.instruments.resize(131, song.instruments[0]);
         return WriteXm(song);
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.instrumentCount, 128);
         EXPECT_EQ(m.instruments[127].sampleCount, 2u);
       }},

      {"more than 12 envelope points keep 12",
       [] {
         return Patched([](Damaged& d) {
           const size_t ins = d.layout.instruments[0];
           d.file[ins + kInstrumentVolumePointCountOffset] = 200;
           // Twelve rising ticks, 0, 3, up to 33, replace the three written ones, so no tick needs
           // a repair that could shorten the envelope. A point takes four bytes, the tick first
           // and then the value, and only the tick is written here.
           for (int i = 0; i < 12; ++i)
             Put16(d.file, ins + kInstrumentVolumePointsOffset + 4 * i, static_cast<uint16_t>(i * 3));
         });
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.instruments[0].volumePointCount, 12);
         // The sustain and loop points lie within the first 12 points, so limiting the count
         // leaves all three flags set.
         EXPECT_EQ(m.instruments[0].volumeFlags, 7);
       }},
      {"a sustain point at the point count switches the sustain off",
       [] { return Patched([](Damaged& d) { d.file[d.layout.instruments[0] + kInstrumentVolumeSustainOffset] = 3; }); },
       nullptr,
       [](const Module& m) {
         // With three points the valid indices are 0 to 2, so 3 is the first one outside. Clearing
         // the sustain bit turns 7 into 5, and the index itself goes back to 0.
         EXPECT_EQ(m.instruments[0].volumeFlags, 5);
         EXPECT_EQ(m.instruments[0].volumeSustainPoint, 0);
       }},
      {"a loop end beyond the points switches the loop off",
       [] {
         return Patched([](Damaged& d) { d.file[d.layout.instruments[0] + kInstrumentVolumeLoopEndOffset] = 250; });
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.instruments[0].volumeFlags, 3);
         EXPECT_EQ(m.instruments[0].volumeLoopEnd, 0);
       }},
      {"envelope ticks that do not rise are moved one tick after the point before",
       [] {
         return Patched([](Damaged& d) {
           const size_t points = d.layout.instruments[0] + kInstrumentVolumePointsOffset;
           Put16(d.file, points + 4, 0);  // (0, 64), (0, 32), (20, 0)
         });
       },
       nullptr,
       [](const Module& m) {
         // The second tick, 0, does not rise above the first, so it becomes 0 + 1. The third is
         // already above that and keeps its 20.
         EXPECT_EQ(m.instruments[0].volumeEnvelope[1].tick, 1);
         EXPECT_EQ(m.instruments[0].volumeEnvelope[2].tick, 20);
       }},
      {"an envelope whose ticks reach 65535 early ends there",
       [] {
         return Patched([](Damaged& d) {
           const size_t points = d.layout.instruments[0] + kInstrumentVolumePointsOffset;
           Put16(d.file, points + 4, 65535);  // (0, 64), (65535, 32), (20, 0)
         });
       },
       nullptr,
       [](const Module& m) {
         // No 16-bit tick can follow 65535, so the third point is dropped. The loop end, point 2,
         // is then out of range and its flag goes too, while the sustain survives: 7 becomes 3.
         EXPECT_EQ(m.instruments[0].volumePointCount, 2);
         EXPECT_EQ(m.instruments[0].volumeFlags, 3);  // the loop to point 2 is gone
       }},
      {"an envelope's first point after tick 0 is moved to tick 0",
       [] {
         return Patched([](Damaged& d) {
           Put16(d.file, d.layout.instruments[0] + kInstrumentVolumePointsOffset, 5);  // (5, 64), (10, 32), (20, 0)
         });
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.instruments[0].volumeEnvelope[0].tick, 0);
         EXPECT_EQ(m.instruments[0].volumeEnvelope[0].value, 64);
         // Only the first point moves. The others keep their ticks, so the second stays at 10 and
         // is not shifted down by 5.
         EXPECT_EQ(m.instruments[0].volumeEnvelope[1].tick, 10);
       }},
      {"envelope values above 64 are 64",
       [] {
         return Patched([](Damaged& d) {
           // The value follows the two bytes of the tick. Taken as signed, 0xFFFF would be -1, so
           // the expected 64 also shows that the value is treated as a large unsigned number.
           Put16(d.file, d.layout.instruments[0] + kInstrumentVolumePointsOffset + 2, 0xFFFF);
         });
       },
       nullptr, [](const Module& m) { EXPECT_EQ(m.instruments[0].volumeEnvelope[0].value, 64); }},
      {"a vibrato type above 3 is the sine",
       [] { return Patched([](Damaged& d) { d.file[d.layout.instruments[0] + kInstrumentVibratoTypeOffset] = 4; }); },
       nullptr,
       [](const Module& m) { EXPECT_EQ(m.instruments[0].vibratoType, 0); }},

      {"a loop that ends beyond the sample is shortened to its end",
       [] {
         return Patched([](Damaged& d) {
           Put32(d.file, d.layout.sampleHeaders[0][0] + kSampleLoopLengthOffset, 100);
         });
       },
       nullptr,
       [](const Module& m) {
         const Sample& s = FirstSample(m);
         EXPECT_EQ(s.loopStart, 4u);
         // The loop starts at 4 and would end at 104, so it is cut back to the 16 frames there
         // are: 16 - 4 = 12.
         EXPECT_EQ(s.loopLength, 12u);
         EXPECT_EQ(s.data[16], s.data[4]);  // the guard frame, in the slack
       }},
      {"a loop whose end does not fit in 32 bits is shortened too",
       [] {
         return Patched([](Damaged& d) {
           // Added to the start of 4 in 32 bits this wraps round to 2, which would look like an
           // end inside the sample. The expected length of 12 holds only if the end is compared
           // without that wrap.
           Put32(d.file, d.layout.sampleHeaders[0][0] + kSampleLoopLengthOffset, 0xFFFFFFFEu);
         });
       },
       nullptr, [](const Module& m) { EXPECT_EQ(FirstSample(m).loopLength, 12u); }},
      {"a loop that starts beyond the sample is dropped",
       [] {
         return Patched([](Damaged& d) {
           // Frame 16 is the first one outside a sample of 16 frames, so this is the smallest
           // start that has to be refused.
           Put32(d.file, d.layout.sampleHeaders[0][0] + kSampleLoopStartOffset, 16);
         });
       },
       nullptr,
       [](const Module& m) {
         const Sample& s = FirstSample(m);
         EXPECT_EQ(s.loopKind, kLoopNone);
         // Without a loop the loop length is the whole sample, and the frame behind the end is
         // silence instead of a copy of the loop's start.
         EXPECT_EQ(s.loopLength, 16u);
         EXPECT_EQ(s.data[16], 0);
       }},
      {"a sample longer than the file loads the bytes that are there",
       [] {
         Damaged d = Write(Song());
         d.file.resize(d.layout.sampleData[0][1] + 11);  // 5 frames and a half of the 16-bit sample
         return d.file;
       },
       nullptr,
       [](const Module& m) {
         const Sample& s = FirstSample(m, 1);
         EXPECT_EQ(s.length, 5u);
         // Frame 4 is the last with both its bytes in the file, 4 * 100 = 400. The odd eleventh
         // byte must not turn into a sixth frame.
         EXPECT_EQ(s.data[4], 400);
         EXPECT_EQ(s.data[5], 0);
       }},
      {"a sample declaring 4 GB allocates only what the file holds",
       [] {
         return Patched([](Damaged& d) {
           Put32(d.file, d.layout.sampleHeaders[0][0] + kSampleLengthOffset, 0xFFFFFFFFu);
         });
       },
       nullptr,
       [](const Module& m) {
         // The 8-bit sample takes all the bytes left in the file, 16 of its own and 16 frames of
         // two bytes from the next sample. Nothing remains for the second one, which loads empty.
         EXPECT_EQ(FirstSample(m, 0).length, 16u + 32u);  // its own bytes and those of the next sample
         EXPECT_EQ(FirstSample(m, 1).length, 0u);
       }},
      {"an odd byte length of 16-bit data keeps the next sample in place",
       [] {
         SongDesc song = Song();
         song.instruments[0].samples = {Frames(16, 4, 1000), Frames(8, 3, 7)};
         Damaged d = Write(song);
         // Declare 7 bytes and put a stray byte after the 8 written.
         Put32(d.file, d.layout.sampleHeaders[0][0] + kSampleLengthOffset, 9);
         // The first sample has 8 bytes of data and now declares 9, the ninth being this stray
         // one. It must load four whole frames, and the second sample must start behind the stray
         // byte: its frame 2 is 2 * 7 = 14, loaded as 14 * 256.
         d.file.insert(d.file.begin() + static_cast<long>(d.layout.sampleData[0][1]), 0x55);
         return d.file;
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(FirstSample(m, 0).length, 4u);
         EXPECT_EQ(FirstSample(m, 1).data[2], 14 * 256);
       }},

      {"notes 98 to 254 are stored as no note, so they never play; 255 is the key-off",
       [] {
         SongDesc song = Song();
         song.patterns[0].At(0, 0, kChannels).note = 98;
         song.patterns[0].At(0, 1, kChannels).note = 254;
         song.patterns[0].At(0, 2, kChannels).note = 255;
         song.patterns[0].At(0, 3, kChannels).note = 96;
         return WriteXm(song);
       },
       nullptr,
       [](const Module& m) {
         EXPECT_EQ(m.patterns[0].cells[0].note, 0);
         EXPECT_EQ(m.patterns[0].cells[1].note, 0);
         EXPECT_EQ(m.patterns[0].cells[2].note, kKeyOffNote);
         EXPECT_EQ(m.patterns[0].cells[3].note, 96);
       }},

      {"a header size beyond 2 GB leaves nothing after the header",
       [] { return Patched([](Damaged& d) { Put32(d.file, kHeaderSizeOffset, 0xFFFFFFF0u); }); }, nullptr,
       [](const Module& m) {
         // The patterns and instruments are looked for beyond the end of the file, where
         // everything reads as zero. A row count of zero is repaired to 64 empty rows, and a
         // sample count of zero stays as it is.
         EXPECT_EQ(m.patterns[0].rowCount, 64);
         EXPECT_EQ(m.instruments[0].sampleCount, 0u);
       }},
      {"a header size of 0 reads the patterns from offset 60",
       [] { return Patched([](Damaged& d) { Put32(d.file, kHeaderSizeOffset, 0); }); }, nullptr, nullptr},
      {"an instrument header size beyond 2 GB leaves its samples empty",
       [] {
         return Patched([](Damaged& d) {
           Put32(d.file, d.layout.instruments[0] + kInstrumentHeaderSizeOffset, 0xFFFFFFFFu);
         });
       },
       nullptr,
       [](const Module& m) {
         // The sample count lies in the part of the header that is still there, so two samples are
         // made, but their headers are beyond the end and read as zeros, lengths included.
         EXPECT_EQ(m.instruments[0].sampleCount, 2u);
         EXPECT_EQ(FirstSample(m).length, 0u);
       }},
      {"an instrument header size of 0 reads the sample headers from the instrument's start",
       [] {
         // The sample headers then overlap the instrument's own bytes and their values mean
         // nothing in particular, so this row checks only that the module can be played.
         return Patched([](Damaged& d) { Put32(d.file, d.layout.instruments[0] + kInstrumentHeaderSizeOffset, 0); });
       },
       nullptr, nullptr},
  };
  return cases;
}

TEST(DamagedFileTest, EachIsRefusedOrLoadsRepaired) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.make();
    LoadError error{};
    const ModulePtr module = LoadXmBytes(file, &error);
    if (c.refusal != nullptr) {
      EXPECT_EQ(module, nullptr);
      EXPECT_STREQ(error.reason, c.refusal);
      continue;
    }
    // A row that should load but does not ends the whole test here, so the rows after it are not
    // tried. The softer checks let the table go on.
    ASSERT_NE(module, nullptr) << error.reason;
    EXPECT_EQ(test::FindUnplayable(*module, file.size()), "");
    if (c.check) c.check(*module);
  }
}

// A file may end anywhere: every cut of a song from 4 bytes on loads, its
// missing bytes read as zeros.
TEST(DamagedFileTest, AFileThatEndsAnywhereLoads) {
  const std::vector<uint8_t> whole = WriteXm(Song());
  // Each size is loaded in full, so the time grows with the square of the song's size, a reason to
  // keep Song small. The first bad cut ends the test.
  for (size_t size = 4; size < whole.size(); ++size) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    LoadError error{};
    const ModulePtr module = LoadXmBytes(cut, &error);
    ASSERT_NE(module, nullptr) << "cut at " << size << ": " << error.reason;
    ASSERT_EQ(test::FindUnplayable(*module, size), "") << "cut at " << size;
  }
}

// Three patterns and four instruments (two samples, none, one, one): a file
// cut anywhere in it says which parts it loses and counts at least every
// byte the song's sizes and counts ask for. A part whose own size lies
// beyond the end counts at its smallest: a pattern its 9 header bytes, an
// instrument its 29.
TEST(DamagedFileTest, AFileThatEndsEarlySaysWhatItLoses) {
  SongDesc song;
  song.channels = kChannels;
  song.orders = {0, 1, 2};
  song.patterns = {FullPattern(8, 0), FullPattern(16, 20), FullPattern(4, 50)};
  InstrumentDesc two;
  two.samples = {Frames(8, 100, 3), Frames(16, 50, 100)};
  InstrumentDesc one;
  one.samples = {Frames(8, 60, 5)};
  InstrumentDesc last;
  last.samples = {Frames(16, 30, 7)};
  song.instruments = {two, InstrumentDesc{}, one, last};
  Layout l;
  const std::vector<uint8_t> whole = WriteXm(song, &l);
  const int64_t size = static_cast<int64_t>(whole.size());
  // The smallest sizes of a pattern, an instrument and a sample header in bytes. The expected
  // counts add one of these for each part whose size cannot be read any more.
  constexpr int64_t kPattern = 9, kInstrument = 29, kSampleHeader = 40;

  struct Cut {
    const char* name;
    int64_t at;
    uint64_t missing;
    // True when some part lost has a size the file no longer tells, so that the count is a lower
    // bound; false when it is exact.
    bool atLeast;
    FileCut cutIn;
    // Indices of the first pattern, instrument header and sample data that are not whole, with -1
    // where nothing of that sort is lost. An instrument can have a whole header and still be the
    // first to lose sample data.
    int32_t pattern, instrument, samples;
  };
  const auto at = [](size_t offset) { return static_cast<int64_t>(offset); };
  // Past the 9 header bytes, so the pattern's size is known. It takes 9 + 64 * 3 = 201 bytes, of
  // which 181 are missing; with 9 for the last pattern and 4 * 29 for the instruments, 306 are
  // expected.
  const int64_t inPattern = at(l.patterns[1]) + 20;
  const int64_t inHeader = at(l.instruments[2]) + 50;
  // The header's size is in its first bytes, so the loss runs to the real start of instrument 2
  // and not just to 29 bytes. The two instruments after it count 29 each.
  const int64_t inEmptyHeader = at(l.instruments[1]) + 10;
  // 50 of the sample's 60 bytes are missing, and the last instrument adds 29, which makes 79.
  const int64_t inSamples = at(l.sampleData[2][0]) + 10;
  const int64_t inLastSamples = at(l.sampleData[3][0]) + 10;
  // As an example, the cut between the sample headers loses the second header, 40 bytes, the first
  // sample's 100 bytes and three instruments at 29, 227 in all. The second sample's data cannot be
  // counted, so the figure is a lower bound.
  const Cut cuts[] = {
      {"whole", size, 0, false, FileCut::None, -1, -1, -1},
      {"in the pattern data", inPattern, uint64_t(at(l.patterns[2]) - inPattern + kPattern + 4 * kInstrument), true,
       FileCut::Pattern, 1, 0, 0},
      {"between patterns", at(l.patterns[2]), uint64_t(kPattern + 4 * kInstrument), true, FileCut::Between, 2, 0, 0},
      {"after the patterns", at(l.instruments[0]), uint64_t(4 * kInstrument), true, FileCut::Between, -1, 0, 0},
      // The sample count is in the file: the sample header is counted, its
      // data's length is not known.
      {"in an instrument header", inHeader,
       uint64_t(at(l.sampleHeaders[2][0]) + kSampleHeader - inHeader + kInstrument), true, FileCut::Instrument, -1, 2,
       2},
      {"in the header of an instrument without samples", inEmptyHeader,
       uint64_t(at(l.instruments[2]) - inEmptyHeader + 2 * kInstrument), true, FileCut::Instrument, -1, 1, 1},
      {"between instruments", at(l.instruments[2]), uint64_t(2 * kInstrument), true, FileCut::Between, -1, 2, 2},
      // The first sample's length is known, the second's header is not there.
      {"between sample headers", at(l.sampleHeaders[0][1]),
       uint64_t(kSampleHeader + 100 + 3 * kInstrument), true, FileCut::Instrument, -1, 0, 0},
      {"before the sample data", at(l.sampleData[0][0]),
       uint64_t(at(l.instruments[1]) - at(l.sampleData[0][0]) + 3 * kInstrument), true, FileCut::Between, -1, 1, 0},
      {"in the sample data", inSamples, uint64_t(at(l.instruments[3]) - inSamples + kInstrument), true,
       FileCut::Samples, -1, 3, 2},
      // Nothing after it: every size is known and the count is exact.
      {"in the last instrument's sample data", inLastSamples, uint64_t(size - inLastSamples), false, FileCut::Samples,
       -1, -1, 3},
      {"one byte short", size - 1, 1, false, FileCut::Samples, -1, -1, 3},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file(whole.begin(), whole.begin() + c.at);
    const ModulePtr module = LoadXmBytes(file);
    ASSERT_NE(module, nullptr);
    // All the cuts lie behind the song's header, so its counts are there in every row.
    EXPECT_TRUE(module->headerComplete);
    EXPECT_EQ(module->missingBytes, c.missing);
    EXPECT_EQ(module->missingAtLeast, c.atLeast);
    EXPECT_EQ(module->cutIn, c.cutIn);
    EXPECT_EQ(module->firstIncompletePattern, c.pattern);
    EXPECT_EQ(module->firstIncompleteInstrument, c.instrument);
    EXPECT_EQ(module->firstIncompleteSamples, c.samples);
  }
}

// A file cut inside its header has nothing of the song: every part is lost.
TEST(DamagedFileTest, AFileCutInItsHeaderLosesEveryPart) {
  const std::vector<uint8_t> whole = WriteXm(Song());
  // The header takes 336 bytes, and 200 falls inside its order table, after the pattern and
  // instrument counts.
  const std::vector<uint8_t> file(whole.begin(), whole.begin() + 200);
  const ModulePtr module = LoadXmBytes(file);
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(module->headerComplete);
  EXPECT_EQ(module->cutIn, FileCut::Header);
  EXPECT_EQ(module->firstIncompletePattern, 0);
  EXPECT_EQ(module->firstIncompleteInstrument, 0);
  EXPECT_EQ(module->firstIncompleteSamples, 0);
  // At least 136 bytes of header, two patterns of 9 and one instrument of 29 are lost, 183
  // together.
  EXPECT_GE(module->missingBytes, uint64_t{336 - 200 + 2 * 9 + 29});
}

// The mixer counts distances below 2^24 frames: a longer sample keeps its
// first 2^24 frames, and the sample after it is read from its own bytes.
TEST(DamagedFileTest, SamplesAreCutAt2To24Frames) {
  SongDesc song;
  song.channels = 1;
  song.patterns.push_back(PatternDesc{});
  InstrumentDesc instrument;
  SampleDesc huge;
  huge.bits = 8;
  huge.data.assign((1u << 24) + 100, 0);
  // Marks the last frame kept with 5 and the first one dropped with 9, so a cut one frame off
  // shows in the data or the length.
  huge.data[(1u << 24) - 1] = 5;
  huge.data[(1u << 24)] = 9;
  huge.loop = Loop::Forward;
  huge.loopStart = 1u << 23;
  // Makes the loop end at 2^24 + 50, inside the sample as written but beyond the part kept. The
  // loader has to shorten it to end at exactly 2^24.
  huge.loopLength = (1u << 24) + 50 - (1u << 23);
  SampleDesc after;
  after.bits = 8;
  after.data = {1, 2, 3};
  // Moved, not copied, because the sample holds more than 16 million frames.
  instrument.samples.push_back(std::move(huge));
  instrument.samples.push_back(std::move(after));
  song.instruments.push_back(std::move(instrument));
  const std::vector<uint8_t> file = WriteXm(song);
  const ModulePtr module = LoadXmBytes(file);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(test::FindUnplayable(*module, file.size()), "");
  const Sample& first = *module->instruments[0].samples[0];
  EXPECT_EQ(first.length, 1u << 24);
  EXPECT_EQ(first.data[(1u << 24) - 1], 5 * 256);
  EXPECT_EQ(first.loopStart + first.loopLength, 1u << 24);
  const Sample& second = *module->instruments[0].samples[1];
  ASSERT_EQ(second.length, 3u);
  // This holds only if the 100 dropped bytes of the first sample are passed over before the second
  // is read.
  EXPECT_EQ(second.data[2], 3 * 256);
}

}  // namespace
}  // namespace xmloop::engine
