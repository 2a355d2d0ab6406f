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
  int32_t period;
  int32_t volume;       // 0..64; effect C can set up to 255
  int32_t panning;      // 0..255; volume-column slides can leave that range
  int32_t volumeDelta;  // this tick only
  int32_t periodDelta;  // this tick only
  EnvelopeState volumeEnvelopeState;
  EnvelopeState panningEnvelopeState;
  int32_t fadeoutVolume;  // 0..65536
  int32_t autoVibratoPosition;  // 0..255
  int32_t autoVibratoSweep;
  uint8_t keyReleased;
  uint8_t instrumentIndex;  // 0..255
  uint8_t realNote;
  int32_t notePeriod;
  uint8_t lastEffect;
  int32_t sampleOffset;  // memory of 9
  uint8_t portaDownSpeed;
  uint8_t portaUpSpeed;
  uint8_t extraFineDownSpeed;
  uint8_t extraFineUpSpeed;
  uint8_t volumeSlide;   // shared by 5, 6 and A
  uint8_t panningSlide;
  uint8_t retrigVolume;    // 0..15
  uint8_t retrigInterval;  // 0: none
  int32_t portaTarget;
  uint8_t portaSpeed;
  int8_t vibratoPosition;  // -32..31
  uint8_t vibratoSpeed;    // 0..15
  uint8_t vibratoDepth;    // 0..15
  int8_t tremoloPosition;  // -32..31
  uint8_t tremoloSpeed;
  uint8_t tremoloDepth;
  uint8_t tremorCount;
  uint8_t tremorOn;
  uint8_t tremorOff;
  int32_t loopRow;
  int32_t loopCount;
  uint8_t waveControl;  // low nibble vibrato, high nibble tremolo
  uint8_t fineVolumeSlide;
  uint8_t finePortaUp;
  uint8_t finePortaDown;
};

}  // namespace xmloop
