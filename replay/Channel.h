// What lives from row to row in each of the 32 channels.
#pragma once

#include <cstdint>

namespace xmloop {

struct Voice;

// Bits of Channel::updateFlags: what UpdateVoice passes to the voice this tick.
constexpr uint8_t PitchChanged = 1;
constexpr uint8_t VolumeChanged = 2;
constexpr uint8_t PanningChanged = 4;
constexpr uint8_t Trigger = 8;
constexpr uint8_t OffsetPastEnd = 32;
// A MOD's sample offset beyond the end of a sample without a loop: the note
// starts, and is silent (ProTracker plays nothing of it).
constexpr uint8_t TriggerSilent = 16;

struct EnvelopeState {
  int32_t tickPos;
  int32_t nextPoint;
  int32_t level;  // 16.16
  int32_t output;
  int32_t slope;  // 16.16 per tick
  uint8_t finished;
};

struct Channel {
  uint8_t noteIndex;    // 0..95
  uint8_t updateFlags;
  Voice* voice;         // voice c or c + 32; null at or above channelCount
  int32_t period;       // within +-2^30 (kRunawayLimit): slides have no other limit
  int32_t volume;       // 0..64; effect C can set up to 255
  int32_t panning;      // 0..255; volume-column slides can leave that range
  int32_t volumeDelta;  // this tick only
  int32_t periodDelta;  // this tick only
  EnvelopeState volumeEnvelopeState;
  EnvelopeState panningEnvelopeState;
  int32_t fadeoutVolume;  // 0..65536
  int32_t autoVibratoPosition;  // 0..255
  int32_t autoVibratoSweep;     // 0..the instrument's vibratoSweep
  uint8_t keyReleased;
  uint8_t instrumentIndex;  // 0..127: a cell's instrument number (1..128) minus 1
  uint8_t realNote;         // 0..255: note - 1 + the sample's relativeNote, modulo 256
  int32_t notePeriod;       // period of realNote with the sample's finetune (linear: -8703..7744)
  uint8_t lastEffect;       // effect of the previous row's cell, 0..255
  int32_t sampleOffset;  // memory of 9
  uint8_t portaDownSpeed;
  uint8_t portaUpSpeed;
  uint8_t extraFineDownSpeed;  // 0..15
  uint8_t extraFineUpSpeed;    // 0..15
  uint8_t volumeSlide;   // shared by 5, 6 and A
  uint8_t panningSlide;
  uint8_t retrigVolume;    // 0..15
  uint8_t retrigInterval;  // 0: none
  int32_t portaTarget;   // a notePeriod
  uint8_t portaSpeed;    // 0..255; the period moves 4 x portaSpeed per tick
  int8_t vibratoPosition;  // -32..31
  uint8_t vibratoSpeed;    // 0..15
  uint8_t vibratoDepth;    // 0..15
  int8_t tremoloPosition;  // -32..31
  uint8_t tremoloSpeed;    // 0..15
  uint8_t tremoloDepth;    // 0..15
  uint8_t tremorCount;     // 0..31: ticks into the tremor cycle
  uint8_t tremorOn;        // 1..16 (0 before the first T)
  uint8_t tremorOff;       // 1..16 (0 before the first T)
  int32_t loopRow;         // 0..255: a row of the pattern playing when E60 set it
  int32_t loopCount;       // 0..15: passes of the pattern loop still to make
  uint8_t waveControl;  // low nibble vibrato, high nibble tremolo
  uint8_t fineVolumeSlide;  // 0..15
  uint8_t finePortaUp;      // 0..15
  uint8_t finePortaDown;    // 0..15
};

}  // namespace xmloop
