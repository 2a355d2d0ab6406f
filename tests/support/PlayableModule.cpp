/*
 * Walks a loaded Module and returns a text for the first rule it breaks, or "" when all the checks
 * pass. FindUnplayable goes from the song's own fields through orders and patterns to the
 * instruments, handing owned samples to CheckSample and both envelopes to CheckEnvelope, and puts
 * the place in front of their texts. The order of the checks matters: counts and pointers are
 * tested before the loops that rely on them. CheckSample also adds up the frames, which are held
 * against the file size at the end.
 */
#include "tests/support/PlayableModule.h"

#include <cstdint>

namespace xmloop::test {
namespace {

std::string Where(const char* what, int index) { return std::string(what) + " " + std::to_string(index) + ": "; }

std::string CheckEnvelope(const std::array<EnvelopePoint, kMaxEnvelopePoints>& points, int count, int flags,
                          int sustain, int loopStart, int loopEnd) {
  // Must come first, as the loop below indexes the fixed array up to count.
  if (count > kMaxEnvelopePoints) return "more than 12 points";
  if (count < 2 && flags != 0) return "flags set with fewer than two points";
  if (count > 0 && points[0].tick != 0) return "first point after tick 0";
  for (int i = 0; i < count; ++i) {
    if (points[i].value > 64) return "value above 64";
    if (i > 0 && points[i].tick <= points[i - 1].tick) return "ticks do not rise";
  }
  // With no points the last index counts as 0, so the sustain and loop indexes must then be 0 as
  // well.
  const int last = count > 0 ? count - 1 : 0;
  if (sustain > last || loopStart > last || loopEnd > last) return "sustain or loop point beyond the points";
  return "";
}

std::string CheckSample(const Sample& sample, uint64_t& frames) {
  if (sample.loopKind != kLoopNone && sample.loopKind != kLoopForward && sample.loopKind != kLoopPingPong)
    return "loop kind " + std::to_string(sample.loopKind);
  if (sample.length > (1u << 24)) return "more than 2^24 frames";
  if (sample.panning > 255) return "panning above 255";
  if ((sample.data == nullptr) != (sample.length == 0)) return "data present exactly when the length is not 0";
  // An unlooped sample spans its whole length as loopStart 0 and loopLength equal to length, so
  // loopStart + loopLength is its end too.
  if (sample.loopKind == kLoopNone && (sample.loopStart != 0 || sample.loopLength != sample.length))
    return "unlooped sample with a loop";
  if (sample.loopKind != kLoopNone && sample.loopLength == 0) return "empty loop";
  // Added in 64 bits, because a 32-bit sum could wrap round to a small value and pass.
  if (uint64_t{sample.loopStart} + sample.loopLength > sample.length) return "loop ends beyond the sample";
  if (sample.data != nullptr && sample.bits != 16) return "frames not 16-bit";
  if (sample.data != nullptr) {
    // The loop goes on around it: forward from its start again, ping-pong
    // back from its last frame (turning at its start again if it is short);
    // the lead before frame 0 is silent.
    const bool looped = sample.loopKind != kLoopNone;
    const uint32_t end = sample.loopStart + sample.loopLength;
    const auto loopFrame = [&](int64_t u) {  // u frames from the loop's start, along the way it plays
      const int64_t n = sample.loopLength;
      // The second remainder brings a negative u into range. With n = 4, a forward u of -1 gives
      // lap 3, the loop's last frame. Ping-pong laps run from 0 to 7, and laps 4 to 7 read frames
      // 3, 2, 1, 0, so both end frames are heard twice at a turn.
      const int64_t lap = sample.loopKind == kLoopForward ? ((u % n) + n) % n : ((u % (2 * n)) + 2 * n) % (2 * n);
      return sample.data[sample.loopStart + (lap < n ? lap : 2 * n - 1 - lap)];
    };
    for (int i = 1; i <= kSampleLeadFrames; ++i) {
      if (sample.data[-i] != 0) return "lead frame " + std::to_string(-i) + " is not what it should be";
    }
    for (uint32_t k = 0; looped && k < static_cast<uint32_t>(kLoopTailFrames); ++k) {
      // Starts at u = loopLength, the first step past the end: the loop's first frame when
      // forward, its last frame again when ping-pong.
      if (sample.data[end + k] != loopFrame(int64_t{sample.loopLength} + k))
        return "frame " + std::to_string(k) + " after the loop does not continue it";
    }
    for (uint32_t i = sample.length; i < sample.length + kSampleSlackFrames; ++i) {
      // The tail is counted from the loop's end but the slack from the sample's end. If the loop
      // stops short of the sample's end, fewer slack frames, or none, belong to the tail, and the
      // others must be 0.
      const bool inTail = looped && i >= end && i < end + kLoopTailFrames;
      if (!inTail && sample.data[i] != 0) return "slack not zero";
    }
    for (int k = 0; k < kLoopHeadFrames; ++k) {
      // The first kLoopHeadBefore entries have a negative u: they are the frames played just
      // before the loop comes round to its start.
      const int16_t expected = looped ? loopFrame(k - kLoopHeadBefore) : 0;
      if (LoopHead(sample)[k] != expected) return "loop head frame " + std::to_string(k) + " is not what it should be";
    }
  }
  frames += sample.length;
  return "";
}

}  // namespace

std::string FindUnplayable(const Module& module, size_t fileSize) {
  if (module.channelCount < 0 || module.channelCount > kMaxChannels) return "channel count out of range";
  if (module.songLength < 1 || module.songLength > kOrderTableSize) return "song length out of range";
  if (module.restartPosition < 0 || module.restartPosition >= module.songLength) return "restart position not played";
  if (module.defaultBpm <= 0) return "tempo of 0 or less";
  if (module.patternCount < 0 || module.patternCount > 256 || module.patterns == nullptr) return "pattern array";
  if (module.storedPatternCount < 0 || module.storedPatternCount > module.patternCount) return "stored pattern count";
  for (int i = 0; i < module.songLength; ++i) {
    // Only the songLength entries that are played are checked; what stands in the table after them
    // does not matter.
    if (module.orderTable[i] >= module.patternCount) return Where("order", i) + "names a missing pattern";
  }
  for (int p = 0; p < module.patternCount; ++p) {
    const Pattern& pattern = module.patterns[p];
    if (pattern.rowCount < 1 || pattern.rowCount > 256) return Where("pattern", p) + "row count out of range";
    if (pattern.cells == nullptr) return Where("pattern", p) + "no cells";
    // One cell for each channel in each row; with no channels this is 0 and the cell loops do not
    // run.
    const int cells = pattern.rowCount * module.channelCount;
    for (int c = 0; c < cells; ++c) {
      const NoteCell& cell = pattern.cells[c];
      if (cell.note > 96 && cell.note != kKeyOffNote) return Where("pattern", p) + "note out of range";
      if (cell.instrument > 128) return Where("pattern", p) + "instrument number out of range";
    }
    // A MOD's periods, one a cell (an XM has none); reading each lets a
    // sanitizer see a block that is too short.
    if ((pattern.periods != nullptr) != (module.format == ModuleFormat::Mod)) return Where("pattern", p) + "periods";
    uint32_t periodSum = 0;
    // The loop does not run without periods, so the sum stays 0 and the test after it passes.
    for (int c = 0; pattern.periods != nullptr && c < cells; ++c) periodSum += pattern.periods[c];
    if (periodSum > static_cast<uint32_t>(cells) * 0x0FFFu) return Where("pattern", p) + "period beyond 12 bits";
  }

  if (module.instrumentCount < 0 || module.instrumentCount > 128) return "instrument count out of range";
  if (module.instrumentCount > 0 && module.instruments == nullptr) return "instrument array";
  uint64_t frames = 0;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    const std::string at = Where("instrument", i + 1);
    if (instrument.sampleCount > kMaxSamplesPerInstrument) return at + "too many samples";
    // Goes over the whole slot array, not only the owned samples: a slot past sampleCount must
    // point to the shared emptySample, so that following it never meets a null pointer.
    for (uint32_t slot = 0; slot < kMaxSamplesPerInstrument; ++slot) {
      const Sample* sample = instrument.samples[slot];
      if (sample == nullptr) return at + "null slot";
      if (slot >= instrument.sampleCount && sample != &emptySample) return at + "unowned slot not emptySample";
      if (slot < instrument.sampleCount) {
        if (sample == &emptySample) return at + "owned slot is emptySample";
        const std::string problem = CheckSample(*sample, frames);
        if (!problem.empty()) return at + "sample " + std::to_string(slot) + ": " + problem;
      }
    }
    std::string problem = CheckEnvelope(instrument.volumeEnvelope, instrument.volumePointCount, instrument.volumeFlags,
                                        instrument.volumeSustainPoint, instrument.volumeLoopStart,
                                        instrument.volumeLoopEnd);
    if (!problem.empty()) return at + "volume envelope: " + problem;
    problem = CheckEnvelope(instrument.panningEnvelope, instrument.panningPointCount, instrument.panningFlags,
                            instrument.panningSustainPoint, instrument.panningLoopStart, instrument.panningLoopEnd);
    if (!problem.empty()) return at + "panning envelope: " + problem;
    if (instrument.vibratoType > 3) return at + "vibrato type above 3";
  }
  // Frames are compared, not bytes of memory: a 16-bit frame takes two bytes once loaded but need
  // account for only one byte of the file.
  if (frames > fileSize) return "more sample frames than the file has bytes";
  return "";
}

}  // namespace xmloop::test
