#include "module/Module.h"

namespace xmloop {

Instrument emptyInstrument{};
Sample emptySample{};

Module* AllocateModule() { return static_cast<Module*>(AllocateZeroed(sizeof(Module))); }

void FreeModule(Module* module) {
  if (module == nullptr) return;
  if (module->instruments != nullptr) {
    for (int32_t i = 0; i < module->instrumentCount; ++i) {
      Instrument& instrument = module->instruments[i];
      for (uint32_t slot = 0; slot < instrument.sampleCount && slot < kMaxSamplesPerInstrument; ++slot) {
        Sample* sample = instrument.samples[slot];
        if (sample == nullptr || sample == &emptySample) continue;
        FreeBlock(sample->data);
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
