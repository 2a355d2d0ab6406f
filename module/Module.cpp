#include "module/Module.h"

namespace xmloop::engine {

Instrument emptyInstrument{};
Sample emptySample{};

int16_t* AllocateSampleData(uint32_t frames) {
  const size_t count = static_cast<size_t>(frames) + kSampleLeadFrames + kSampleSlackFrames + kLoopHeadFrames;
  int16_t* block = static_cast<int16_t*>(AllocateZeroed(count * sizeof(int16_t)));
  return block != nullptr ? block + kSampleLeadFrames : nullptr;
}

void FreeSampleData(int16_t* data) {
  if (data != nullptr) FreeBlock(data - kSampleLeadFrames);
}

namespace {

// The frame a loop plays u frames after its start, u counted along the way
// it goes (below 0: before it, as reached when the loop repeats), as an
// index into the loop: forward the loop over and over; ping-pong forward
// then back, turning about each end.
uint32_t LoopFrame(int64_t u, uint8_t kind, uint32_t length) {
  const int64_t n = length;
  if (kind == kLoopForward) return static_cast<uint32_t>(((u % n) + n) % n);
  const int64_t lap = ((u % (2 * n)) + 2 * n) % (2 * n);
  return static_cast<uint32_t>(lap < n ? lap : 2 * n - 1 - lap);
}

}  // namespace

void WriteLoopContinuation(Sample& sample) {
  if (sample.data == nullptr || sample.loopLength == 0) return;
  if (sample.loopKind != kLoopForward && sample.loopKind != kLoopPingPong) return;
  const uint32_t length = sample.loopLength;
  const uint32_t end = sample.loopStart + length;
  for (uint32_t k = 0; k < static_cast<uint32_t>(kLoopTailFrames); ++k) {
    sample.data[end + k] = sample.data[sample.loopStart + LoopFrame(int64_t{length} + k, sample.loopKind, length)];
  }
  // What precedes the loop's start once the loop repeats. The lead before
  // frame 0 stays silent even for a loop that starts there: a note read
  // from its first frame has nothing before it, and the voice reads the
  // loop head, not the lead, once it has wrapped.
  int16_t* head = LoopHead(sample);
  for (int32_t k = 0; k < kLoopHeadFrames; ++k) {
    head[k] = sample.data[sample.loopStart + LoopFrame(k - kLoopHeadBefore, sample.loopKind, length)];
  }
}

bool UnrollShortLoop(Sample& sample) {
  if (sample.data == nullptr || sample.loopKind != kLoopForward) return true;
  const uint32_t length = sample.loopLength;
  if (length == 0 || length >= kShortLoopFrames) return true;
  const uint32_t laps = (kUnrolledLoopFrames + length - 1) / length;
  const uint32_t unrolled = laps * length;
  const size_t frames = size_t{kUnrolledLead} + unrolled + kUnrolledTail;
  int16_t* copy = static_cast<int16_t*>(AllocateZeroed(frames * sizeof(int16_t)));
  if (copy == nullptr) return false;
  const int16_t* loop = sample.data + sample.loopStart;
  uint32_t k = LoopFrame(-kUnrolledLead, kLoopForward, length);
  for (size_t i = 0; i < frames; ++i) {
    copy[i] = loop[k];
    if (++k == length) k = 0;
  }
  sample.unrolledLoop = copy;
  sample.unrolledLength = unrolled;
  return true;
}

void FreeUnrolledLoop(Sample& sample) {
  FreeBlock(sample.unrolledLoop);
  sample.unrolledLoop = nullptr;
  sample.unrolledLength = 0;
}

Module* AllocateModule() { return static_cast<Module*>(AllocateZeroed(sizeof(Module))); }

void FreeModule(Module* module) {
  if (module == nullptr) return;
  if (module->instruments != nullptr) {
    for (int32_t i = 0; i < module->instrumentCount; ++i) {
      Instrument& instrument = module->instruments[i];
      for (uint32_t slot = 0; slot < instrument.sampleCount && slot < kMaxSamplesPerInstrument; ++slot) {
        Sample* sample = instrument.samples[slot];
        if (sample == nullptr || sample == &emptySample) continue;
        FreeSampleData(sample->data);
        FreeUnrolledLoop(*sample);
        FreeBlock(sample);
      }
    }
    FreeBlock(module->instruments);
  }
  if (module->patterns != nullptr) {
    for (int32_t p = 0; p < module->patternCount; ++p) {
      FreeBlock(module->patterns[p].cells);
      FreeBlock(module->patterns[p].periods);
    }
    FreeBlock(module->patterns);
  }
  FreeBlock(module);
}

}  // namespace xmloop::engine
