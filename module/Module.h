// The in-memory song: what the loaders build from an XM or a MOD file and
// what the sequencer, the channel processing and the mixer read while it
// plays.
//
// What every loaded Module satisfies (LoadModule repairs a damaged file until
// it does; replay and mixer trust it and only XMLOOP_CHECK it; the tests'
// FindUnplayable checks it on every corpus song, damaged file and fuzz input):
// - channelCount 0..32; songLength 1..256; restartPosition below songLength;
//   defaultBpm 1 or more (defaultSpeed is as the file gives it).
// - Every order entry below songLength names a pattern below patternCount
//   (at most 256). Every pattern has 1..256 rows and rowCount x channelCount
//   cells. A cell's note is 0, 1..96 or kKeyOffNote; its instrument 0..128.
//   A MOD's pattern has as many periods as cells, an XM's none (null).
// - instrumentCount 0..128; an instrument's slots below sampleCount hold its
//   own samples, the others &emptySample.
// - An envelope has at most 12 points, its flags are 0 with fewer than two,
//   its first point lies at tick 0, its ticks rise from point to point and
//   its values are 0..64; its sustain and loop points are points it has.
//   vibratoType is 0..3.
// - A sample has at most 2^24 frames, 16-bit, with data exactly when its
//   length is not 0, preceded by kSampleLeadFrames and followed by
//   kSampleSlackFrames frames (AllocateSampleData), zero but for the loop's
//   below; its panning is 0..255. Its loop lies within it (loopLength 1 or
//   more); without a loop, loopStart is 0 and loopLength the length.
// - Around a loop lie the frames it goes on with (WriteLoopContinuation),
//   so that reads a few frames either side of the position need no test:
//   the kLoopTailFrames frames from its end on hold, forward, its first
//   frames again; ping-pong, its last frames backward, the last one first.
//   They overwrite what the sample holds there, which no voice reads
//   otherwise (a voice never plays past its loop's end); the first is the
//   guard frame that linear interpolation reads. The lead stays zero
//   (silence before a note's first frame); linear interpolation never
//   reads it.
// - After the slack lie kLoopHeadFrames more (LoopHead): for a looped
//   sample, the frames from kLoopHeadBefore before its loop's start on as a
//   voice meets them once the loop repeats (those before the start as the
//   lead's above, the rest the loop's first frames and, for a short loop,
//   what follows them); zero otherwise. The mixer's wide reads take the
//   frames before a loop's start from here once the voice has wrapped or
//   turned in the loop; before that, from the attack in the sample.
// - A forward loop shorter than kShortLoopFrames has an unrolled copy
//   (UnrollShortLoop; none if the memory was not there): the loop repeated
//   over unrolledLength frames, a whole number of loops and at least
//   kUnrolledLoopFrames, with kUnrolledLead frames before and
//   kUnrolledTail after that go on with it the same way. The mixer reads a
//   voice that crosses the loop's end many times in one call from it,
//   through one run instead of one per crossing; the voice's position stays
//   within the loop, as without it.
#pragma once

#include <array>
#include <cstdint>

#include "system/System.h"  // the model's blocks: AllocateZeroed, FreeBlock
#include "xmloop/xmloop.h"

namespace xmloop::engine {

constexpr int kMaxChannels = XMLOOP_MAX_CHANNELS;
constexpr int kMaxInstruments = XMLOOP_MAX_INSTRUMENTS;  // cells name instruments 1 to 128
constexpr int kMaxSamplesPerInstrument = 16;
constexpr int kMaxEnvelopePoints = 12;
constexpr int kNoteCount = 96;
constexpr int kOrderTableSize = 256;
constexpr int kMaxPatternRows = 256;
// A row of the song's course by where it stands: order * kMaxPatternRows +
// row, below kRowIndexCount. The pass tracking's visited rows and the
// measurement's row start times are indexed by it.
using RowIndex = uint32_t;
constexpr RowIndex kRowIndexCount = RowIndex{kOrderTableSize} * kMaxPatternRows;
constexpr RowIndex RowIndexOf(int32_t order, int32_t row) {
  return static_cast<RowIndex>(order) * kMaxPatternRows + static_cast<RowIndex>(row);
}
constexpr int kSampleSlackFrames = 8;  // zeroed frames after every sample's data
constexpr int kSampleLeadFrames = 8;   // frames before it, for the reads around the first
constexpr int kLoopTailFrames = 8;     // frames from a loop's end on that continue the loop
static_assert(kLoopTailFrames <= kSampleSlackFrames, "a loop ends at the sample's end at the latest");
constexpr int kLoopHeadFrames = 24;    // after the slack: a loop's start as met once it repeats
constexpr int kLoopHeadBefore = 8;     // of them, the frames before the loop's start
// Short forward loops are unrolled to at least kUnrolledLoopFrames: a copy of
// fewer than 6,230 frames (12.5 KB) per sample.
constexpr uint32_t kShortLoopFrames = 2048;
constexpr uint32_t kUnrolledLoopFrames = 4096;
constexpr int kUnrolledLead = 8;   // frames before the unrolled copy's first loop
constexpr int kUnrolledTail = 72;  // after its last: the reads past the end, and whole windows of wide reads
constexpr int kNameBytes = 22;         // an instrument's or a sample's name in the file
constexpr int kTitleBytes = 20;        // the song's title and the tracker's name

// The key-off note as the file stores it, and as it is stored in memory.
constexpr uint8_t kFileKeyOffNote = 97;
constexpr uint8_t kKeyOffNote = 255;

// Playback position of a song; reset by ResetPosition, moved by the sequencer.
struct SongPosition {
  uint32_t framesLeft;       // output frames of the current tick still to render
  uint32_t framesPerTick;    // set only by SetTempo
  int32_t globalVolume;      // 0..64
  int32_t tick;              // tick within the current row, 0 = first
  int32_t speed;             // ticks per row
  int32_t row;
  int32_t order;             // index into orderTable
  int32_t patternDelay;      // extra ticks of the current row
  int32_t nextRow;           // -1: none
  int32_t nextOrder;         // -1: none
  uint8_t globalVolumeSlide; // memory of effect 17 (H)
};

struct NoteCell {
  uint8_t note;        // 0 none, 1..96 C-0..B-7, 255 key off
  uint8_t instrument;  // 0 none, 1..128
  uint8_t volume;      // volume-column byte, 0 empty
  uint8_t effect;
  uint8_t param;
};
static_assert(sizeof(NoteCell) == 5, "a cell is five bytes");

struct Pattern {
  int32_t rowCount;
  NoteCell* cells;  // rowCount x channelCount, row-major; owned
  // A MOD's notes as the file writes them, Amiga periods (0: none), in the
  // order of the cells; null in an XM song. Owned.
  uint16_t* periods;
};

struct EnvelopePoint {
  uint16_t tick;
  uint16_t value;  // 0..64; panning: 32 is the centre
};
static_assert(sizeof(EnvelopePoint) == 4, "an envelope point is four bytes");

struct Sample {
  int16_t* data;        // lead, length, slack and loop head frames, from the first; null exactly when length is 0; owned
  uint32_t length;      // frames
  uint32_t loopStart;   // 0 without a loop
  uint32_t loopLength;  // == length without a loop
  uint8_t volume;       // 0..64 in a valid file; a damaged one's up to 255 plays like effect C's
  int8_t finetune;      // 1/128 semitone; effect E5 overwrites it while playing
  uint32_t panning;     // 0..255: a byte of the file
  uint8_t bits;         // 8 or 16 as declared; 16 once loaded
  uint8_t storedBits;   // 8 or 16 as the file stores the data
  uint8_t loopKind;     // kLoopNone, kLoopForward or kLoopPingPong
  int8_t relativeNote;
  std::array<char, kNameBytes + 1> name;  // as the file gives it, trailing spaces dropped
  // The unrolled copy of a short forward loop (the contract above): frame
  // loopStart + u of the repeating loop, for u from -kUnrolledLead to
  // unrolledLength + kUnrolledTail - 1, is unrolledLoop[kUnrolledLead + u].
  // Null and 0 for any other sample. Owned.
  int16_t* unrolledLoop;
  uint32_t unrolledLength;  // a multiple of loopLength
};

constexpr uint8_t kLoopNone = 1;
constexpr uint8_t kLoopForward = 2;
constexpr uint8_t kLoopPingPong = 4;

// Envelope flag bits (volumeFlags, panningFlags).
constexpr uint8_t kEnvelopeOn = 1;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;

struct Instrument {
  uint32_t sampleCount;  // 0..16
  std::array<Sample*, kMaxSamplesPerInstrument> samples;  // slots >= sampleCount: &emptySample
  std::array<uint8_t, kNoteCount> noteToSample;           // >= 16 selects emptySample
  std::array<EnvelopePoint, kMaxEnvelopePoints> volumeEnvelope;
  std::array<EnvelopePoint, kMaxEnvelopePoints> panningEnvelope;
  // The sixteen bytes below are consecutive and in the file's order.
  uint8_t volumePointCount;   // 0..12
  uint8_t panningPointCount;  // 0..12
  uint8_t volumeSustainPoint;
  uint8_t volumeLoopStart;
  uint8_t volumeLoopEnd;
  uint8_t panningSustainPoint;
  uint8_t panningLoopStart;
  uint8_t panningLoopEnd;
  uint8_t volumeFlags;   // 0 whenever volumePointCount < 2
  uint8_t panningFlags;  // 0 whenever panningPointCount < 2
  uint8_t vibratoType;   // 0 sine, 1 square, 2 ramp down, 3 ramp up
  uint8_t vibratoSweep;
  uint8_t vibratoDepth;
  uint8_t vibratoRate;
  uint16_t fadeout;  // twice the file's value, kept to 16 bits
  std::array<char, kNameBytes + 1> name;  // as the file gives it, trailing spaces dropped
};

// Where the first part of the song that the file does not wholly hold lies:
// the end of the file falls inside it (Header to Samples), or it lies wholly
// beyond the end (Between: the file ends where a part ends).
enum class FileCut : uint8_t { None, Header, Pattern, Instrument, Samples, Between };

// The file format a song was read from. A MOD plays with the ProTracker
// behaviours the replay switches on for it (doc/mod.md); an XM with none.
enum class ModuleFormat : uint8_t { Xm, Mod };
constexpr int kModSignatureBytes = 4;  // a MOD's signature, such as "M.K."

struct Module {
  Pattern* patterns;        // patternCount entries; owned
  Instrument* instruments;  // instrumentCount entries; owned
  int32_t patternCount;
  int32_t storedPatternCount;  // patterns read from the file (at most 256); the rest are empty
  int16_t songLength;
  int16_t restartPosition;
  int16_t channelCount;  // 0..32
  int16_t instrumentCount;
  uint16_t flags;  // bit 0: linear frequency table
  int16_t defaultSpeed;
  int16_t defaultBpm;
  std::array<uint8_t, kOrderTableSize> orderTable;
  SongPosition position;
  // What the file says of itself; the player never reads these.
  std::array<char, kTitleBytes + 1> title;    // trailing spaces dropped
  std::array<char, kTitleBytes + 1> tracker;  // trailing spaces dropped
  // Bytes the song's own sizes reach beyond the end of the file (they read
  // as zeros), and whether the file holds the whole header as its size field
  // gives it: a file cut inside its header has nothing of the song.
  uint64_t missingBytes;
  bool headerComplete;
  // What a file that ends early loses, in the song's terms. missingBytes is
  // then at least what the song asks for; it is a lower bound (missingAtLeast)
  // when a size or count the song needs lies beyond the end itself: such a
  // part is counted at the least it can be.
  bool missingAtLeast;
  FileCut cutIn;                      // where the first incomplete part lies
  int32_t firstIncompletePattern;     // first stored pattern not wholly in the file; -1: none
  int32_t firstIncompleteInstrument;  // first instrument whose headers are not wholly there; -1: none
  int32_t firstIncompleteSamples;     // first instrument whose sample data is not; -1: none
  ModuleFormat format;
  std::array<char, kModSignatureBytes + 1> signature;  // a MOD's signature as the file has it; "" for an XM
  // A MOD whose every effect 8 parameter is 0..80 hex or A4: its panning
  // runs from 0 to 80 hex (A4 the centre). Never set for an XM.
  bool narrowPanning;
};

constexpr uint16_t kLinearFrequencies = 1;

// Static stand-ins for a missing instrument or sample; all zero at start.
extern Instrument emptyInstrument;
extern Sample emptySample;

// A sample's zeroed frames: data[0..frames - 1], with kSampleLeadFrames
// before data[0] and kSampleSlackFrames and kLoopHeadFrames after the last,
// all readable; null
// when the allocation fails. Released by FreeSampleData.
int16_t* AllocateSampleData(uint32_t frames);
void FreeSampleData(int16_t* data);

// Writes the frames that the loop goes on with after its end and, for a
// loop from frame 0, before its start, and the loop head (for a looped
// sample with data; nothing otherwise), as the contract above says.
void WriteLoopContinuation(Sample& sample);

// Gives a short forward loop its unrolled copy (nothing for any other
// sample); false when the copy's memory could not be had, which leaves the
// sample without one and plays it the same. Released by FreeUnrolledLoop.
bool UnrollShortLoop(Sample& sample);
void FreeUnrolledLoop(Sample& sample);

// The loop head of a sample with data: frame loopStart - kLoopHeadBefore + k
// as met inside the repeating loop is LoopHead(sample)[k].
inline const int16_t* LoopHead(const Sample& sample) { return sample.data + sample.length + kSampleSlackFrames; }
inline int16_t* LoopHead(Sample& sample) { return sample.data + sample.length + kSampleSlackFrames; }

// Allocates a zero-filled Module block, as the player does before a load.
Module* AllocateModule();

// Releases a Module and everything it owns; accepts a partly built one.
void FreeModule(Module* module);

// The instrument a channel plays: emptyInstrument when instrumentIndex is not
// below instrumentCount. (Here, to be inlined: every channel looks both up
// on every tick.)
inline const Instrument& LookUpInstrument(const Module& module, uint8_t instrumentIndex) {
  if (instrumentIndex >= module.instrumentCount) return emptyInstrument;
  return module.instruments[instrumentIndex];
}

// The sample a channel plays for its instrument and note index (0..95).
inline Sample& LookUpSample(const Module& module, uint8_t instrumentIndex, uint8_t noteIndex) {
  if (instrumentIndex >= module.instrumentCount) return emptySample;
  const Instrument& instrument = module.instruments[instrumentIndex];
  const uint8_t slot = instrument.noteToSample[noteIndex];
  if (slot >= kMaxSamplesPerInstrument) return emptySample;
  return *instrument.samples[slot];
}

inline bool IsLinear(const Module& module) { return (module.flags & kLinearFrequencies) != 0; }

// Whether the song plays with the ProTracker behaviours (a MOD).
inline bool IsProTracker(const Module& module) { return module.format == ModuleFormat::Mod; }

}  // namespace xmloop::engine
