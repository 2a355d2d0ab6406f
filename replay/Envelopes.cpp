// Volume and panning envelopes, fade-out and auto-vibrato: what an
// instrument does to its channel on every tick, whatever the pattern says.
#include "replay/Envelopes.h"

#include <algorithm>
#include <limits>

#include "replay/SineTables.h"

namespace xmloop {

namespace {

// Envelope levels and slopes are 16.16. A valid envelope (values 0 to 64)
// never comes near the 32-bit limits; a damaged one saturates instead of
// overflowing.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t PointLevel(const EnvelopePoint& point) { return Saturate(int64_t{point.value} * 65536); }

// Change of level per tick from point a to point b; 0 when they share a tick.
int32_t SegmentSlope(const EnvelopePoint& a, const EnvelopePoint& b) {
  if (b.tick == a.tick) return 0;
  const int64_t rise = int64_t{b.value} * 65536 - int64_t{a.value} * 65536;
  return Saturate(rise / (int32_t{b.tick} - int32_t{a.tick}));
}

int32_t UsedPoints(uint8_t pointCount) { return std::min<int32_t>(pointCount, kMaxEnvelopePoints); }

void AdvanceTickPos(EnvelopeState& state) {
  if (state.tickPos < std::numeric_limits<int32_t>::max()) ++state.tickPos;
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
  const int32_t count = UsedPoints(shape.pointCount);
  int32_t i = state.nextPoint;

  if (i >= count) {
    // Past the last point: the level stays.
    state.output = state.level >> 16;
    AdvanceTickPos(state);
  } else if (state.tickPos < points[i].tick) {
    // On the way to point i.
    state.level = Saturate(int64_t{state.level} + state.slope);
    state.output = state.level >> 16;
    AdvanceTickPos(state);
  } else if (state.tickPos > points[i].tick) {
    // A point whose tick lies behind the position (ticks that do not
    // increase) can never be reached by counting up: the envelope holds
    // where it is. For points that share a tick this is what counting on
    // with a slope of 0 would give.
    state.output = state.level >> 16;
  } else {
    // Point i is reached. The loop jump comes before the last-point and the
    // sustain tests, so a loop ending on the last point never finishes.
    if ((shape.flags & kEnvelopeLoop) != 0 && i == shape.loopEnd && shape.loopStart < count) {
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
      AdvanceTickPos(state);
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
  const int32_t count = UsedPoints(instrument.volumePointCount);
  if (count == 0) return;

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
  state.level = Saturate(int64_t{PointLevel(points[i])} + (int64_t{t} - points[i].tick) * state.slope);
  state.output = state.level >> 16;
}

}  // namespace xmloop
