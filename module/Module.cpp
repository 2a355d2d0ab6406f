#include "module/Module.h"

namespace xmloop {

Instrument emptyInstrument{};
Sample emptySample{};

int16_t* AllocateSampleData(uint32_t frames) {
  const size_t count = static_cast<size_t>(frames) + kSampleLeadFrames + kSampleSlackFrames;
  int16_t* block = static_cast<int16_t*>(AllocateZeroed(count * sizeof(int16_t)));
  return block != nullptr ? block + kSampleLeadFrames : nullptr;
}

void FreeSampleData(int16_t* data) {
  if (data != nullptr) FreeBlock(data - kSampleLeadFrames);
}

// Frame k after the loop's end is the one the voice plays k frames after
// the loop's last: forward, the loop over again; ping-pong, the loop played
// back from its last frame, turning again at its start if it is shorter.
void WriteLoopTail(Sample& sample) {
  if (sample.data == nullptr || sample.loopLength == 0) return;
  if (sample.loopKind != kLoopForward && sample.loopKind != kLoopPingPong) return;
  const uint32_t length = sample.loopLength;
  const uint32_t end = sample.loopStart + length;
  for (uint32_t k = 0; k < static_cast<uint32_t>(kLoopTailFrames); ++k) {
    uint32_t frame;
    if (sample.loopKind == kLoopForward) {
      frame = (length + k) % length;
    } else {
      const uint64_t lap = (uint64_t{length} + k) % (uint64_t{2} * length);
      frame = static_cast<uint32_t>(lap < length ? lap : 2 * uint64_t{length} - 1 - lap);
    }
    sample.data[end + k] = sample.data[sample.loopStart + frame];
  }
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
        FreeBlock(sample);
      }
    }
    FreeBlock(module->instruments);
  }
  if (module->patterns != nullptr) {
    for (int32_t p = 0; p < module->patternCount; ++p) FreeBlock(module->patterns[p].cells);
    FreeBlock(module->patterns);
  }
  FreeBlock(module);
}

const Instrument& LookUpInstrument(const Module& module, uint8_t instrumentIndex) {
  if (instrumentIndex >= module.instrumentCount) return emptyInstrument;
  return module.instruments[instrumentIndex];
}

Sample& LookUpSample(const Module& module, uint8_t instrumentIndex, uint8_t noteIndex) {
  if (instrumentIndex >= module.instrumentCount) return emptySample;
  const Instrument& instrument = module.instruments[instrumentIndex];
  const uint8_t slot = instrument.noteToSample[noteIndex];
  if (slot >= kMaxSamplesPerInstrument) return emptySample;
  return *instrument.samples[slot];
}

}  // namespace xmloop
