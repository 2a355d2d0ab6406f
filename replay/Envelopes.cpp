// Volume and panning envelopes, fade-out and auto-vibrato: what an
// instrument does to its channel on every tick, whatever the pattern says.
#include "replay/Envelopes.h"

#include <algorithm>

#include "module/Check.h"
#include "replay/SineTables.h"

namespace xmloop::engine {

namespace {

// Envelope levels and slopes are 16.16. The loader keeps values within 0..64
// and ticks rising from 0 (Module.h), so a level stays within 0..64 x 65536
// and every point is reached by counting up.
int32_t PointLevel(const EnvelopePoint& point) { return int32_t{point.value} * 65536; }

// Change of level per tick from point a to point b, which lies later.
int32_t SegmentSlope(const EnvelopePoint& a, const EnvelopePoint& b) {
  XMLOOP_CHECK(b.tick > a.tick);
  return (int32_t{b.value} * 65536 - int32_t{a.value} * 65536) / (int32_t{b.tick} - int32_t{a.tick});
}

int32_t PointCount(uint8_t pointCount) {
  XMLOOP_CHECK(pointCount <= kMaxEnvelopePoints);
  return pointCount;
}

}  // namespace

EnvelopeShape VolumeEnvelopeOf(const Instrument& instrument) {
  return {instrument.volumeEnvelope,  instrument.volumePointCount, instrument.volumeFlags,
          instrument.volumeSustainPoint, instrument.volumeLoopStart, instrument.volumeLoopEnd};
}

EnvelopeShape PanningEnvelopeOf(const Instrument& instrument) {
  return {instrument.panningEnvelope,  instrument.panningPointCount, instrument.panningFlags,
          instrument.panningSustainPoint, instrument.panningLoopStart, instrument.panningLoopEnd};
}

void StepEnvelope(Channel& channel, EnvelopeState& state, const EnvelopeShape& shape, uint8_t updateFlag) {
  const auto& points = shape.points;
  const int32_t count = PointCount(shape.pointCount);
  int32_t i = state.nextPoint;

  if (i >= count) {
    // Past the last point: the level stays.
    state.output = state.level >> 16;
    ++state.tickPos;
  } else if (state.tickPos != points[i].tick) {
    // On the way to point i, which lies ahead.
    XMLOOP_CHECK(state.tickPos < points[i].tick);
    state.level += state.slope;
    state.output = state.level >> 16;
    ++state.tickPos;
  } else {
    // Point i is reached. The loop jump comes before the last-point and the
    // sustain tests, so a loop ending on the last point never finishes.
    if ((shape.flags & kEnvelopeLoop) != 0 && i == shape.loopEnd) {
      XMLOOP_CHECK(shape.loopStart < count);
      i = shape.loopStart;
      state.nextPoint = i;
      state.tickPos = points[i].tick;
    }
    if (i == count - 1) {
      state.output = points[i].value;
      state.finished = 1;
    } else if ((shape.flags & kEnvelopeSustain) != 0 && i == shape.sustainPoint && channel.keyReleased == 0) {
      // Neither tickPos nor nextPoint moves: the envelope holds here until
      // the key is released.
      state.output = points[i].value;
    } else {
      state.slope = SegmentSlope(points[i], points[i + 1]);
      state.level = PointLevel(points[i]);
      state.nextPoint = i + 1;
      state.output = state.level >> 16;
      ++state.tickPos;
    }
  }
  channel.updateFlags |= updateFlag;
}

void UpdateEnvelopes(Channel& channel, const Instrument& instrument, bool firstTick) {
  if ((instrument.volumeFlags & kEnvelopeOn) != 0) {
    if (channel.volumeEnvelopeState.finished == 0)
      StepEnvelope(channel, channel.volumeEnvelopeState, VolumeEnvelopeOf(instrument), VolumeChanged);
  } else if (firstTick && channel.keyReleased != 0) {
    // Without a volume envelope a key release silences the note at once.
    channel.volumeEnvelopeState.output = 0;
  }

  if ((instrument.panningFlags & kEnvelopeOn) != 0 && channel.panningEnvelopeState.finished == 0)
    StepEnvelope(channel, channel.panningEnvelopeState, PanningEnvelopeOf(instrument), PanningChanged);

  // The fade-out runs from the tick of the release, envelope or not.
  if (channel.keyReleased != 0) {
    channel.fadeoutVolume = std::max(channel.fadeoutVolume - int32_t{instrument.fadeout}, 0);
    channel.updateFlags |= VolumeChanged;
  }
}

int32_t AutoVibratoWaveform(uint8_t vibratoType, int32_t position) {
  switch (vibratoType) {
    case 1:  // square
      return position < 128 ? 64 : -64;
    case 2:  // ramp down
      return (128 - ((position + 128) % 256)) >> 1;
    case 3:  // ramp up
      return (128 - ((384 - position) % 256)) >> 1;
    default:
      // 0 is the sine. Types above 3 are outside the format; they play as
      // the sine, the type a zeroed instrument has.
      return kAutoVibratoSine[position & 255];
  }
}

void ApplyAutoVibrato(Channel& channel, const Instrument& instrument) {
  // With a depth of 0 the waveform does not matter: skip the sine.
  if (instrument.vibratoDepth != 0) {
    int32_t d = AutoVibratoWaveform(instrument.vibratoType, channel.autoVibratoPosition) * instrument.vibratoDepth;
    // The counter before this tick's increment: the first tick adds nothing.
    if (instrument.vibratoSweep != 0) d = d * channel.autoVibratoSweep / instrument.vibratoSweep;
    channel.periodDelta += d >> 6;
  }
  channel.autoVibratoSweep = std::min(channel.autoVibratoSweep + 1, int32_t{instrument.vibratoSweep});
  channel.autoVibratoPosition += instrument.vibratoRate;
  if (channel.autoVibratoPosition >= 256) channel.autoVibratoPosition -= 256;
  channel.updateFlags |= PitchChanged;
}

void SetEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t t) {
  if ((instrument.volumeFlags & kEnvelopeOn) == 0) return;
  const auto& points = instrument.volumeEnvelope;
  const int32_t count = PointCount(instrument.volumePointCount);
  XMLOOP_CHECK(count >= 2);  // the flags of an envelope with fewer points are 0

  // The first segment whose end lies at or after t. Only used points are
  // looked at; beyond the last one the envelope finishes either way.
  int32_t i = 0;
  while (i + 1 < count && t > points[i + 1].tick) ++i;

  EnvelopeState& state = channel.volumeEnvelopeState;
  if (i >= count - 1) {
    state.nextPoint = i;
    state.output = points[count - 1].value;
    state.finished = 1;
    return;
  }
  state.finished = 0;
  state.tickPos = t;
  state.slope = SegmentSlope(points[i], points[i + 1]);
  state.nextPoint = i + 1;
  state.level = PointLevel(points[i]) + (int32_t{t} - points[i].tick) * state.slope;
  state.output = state.level >> 16;
}

}  // namespace xmloop::engine
