#include "tools/make-song/Song.h"

#include <array>
#include <cstdio>

#include "tools/make-song/NoteText.h"
#include "tools/make-song/Synth.h"

namespace xmloop::songgen {
namespace {

// ---------------------------------------------------------------------------
// Instruments

enum Instrument : uint8_t {
  kKick = 1,
  kSnare,
  kHats,  // closed hat on C-4, open hat on D-4
  kCrash,
  kTom,
  kBass,
  kLead,
  kEcho,  // the lead, quieter and to the right, three rows late
  kPad,
  kChip,
  kBell,
};

enum Channel : int {
  kKickChannel,
  kSnareChannel,
  kHatChannel,
  kTomChannel,
  kBassChannel,
  kLeadChannel,
  kEchoChannel,
  kPadChannel1,
  kPadChannel2,
  kPadChannel3,
  kChipChannel,
  kBellChannel,
};

constexpr uint8_t kEnvelopeOn = 1;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;

xmwriter::SampleDesc Voiced(xmwriter::SampleDesc sample, uint8_t volume, uint8_t panning) {
  sample.volume = volume;
  sample.panning = panning;
  return sample;
}

// The quiet parts carry their sound at half level and play it at twice the
// volume: voice volumes are whole numbers, and a larger one keeps the split
// between left and right, and the steps of a decay, finer.
xmwriter::SampleDesc HalfLevel(xmwriter::SampleDesc sample) {
  for (int16_t& v : sample.data) v = static_cast<int16_t>(v / 2);
  return sample;
}

xmwriter::InstrumentDesc Instrument(const char* name, xmwriter::SampleDesc sample) {
  xmwriter::InstrumentDesc ins;
  ins.name = name;
  ins.samples.push_back(std::move(sample));
  return ins;
}

// The lead and its echo share a sound and a shape: a quick rise, a held
// sustain, a release, and a vibrato that creeps in on long notes.
void ShapeLead(xmwriter::InstrumentDesc& ins) {
  ins.volumeEnvelope.points = {{0, 0}, {2, 64}, {12, 48}, {36, 0}};
  ins.volumeEnvelope.sustain = 2;
  ins.volumeEnvelope.flags = kEnvelopeOn | kEnvelopeSustain;
  ins.fadeout = 1024;
  ins.vibratoType = 0;  // sine
  ins.vibratoSweep = 40;
  ins.vibratoDepth = 8;
  ins.vibratoRate = 22;
}

std::vector<xmwriter::InstrumentDesc> MakeInstruments() {
  std::vector<xmwriter::InstrumentDesc> list;

  list.push_back(Instrument("kick", Voiced(MakeKick(), 64, 128)));
  list.push_back(Instrument("snare", Voiced(MakeSnare(), 56, 140)));

  xmwriter::InstrumentDesc hats = Instrument("hats", Voiced(MakeClosedHat(), 48, 168));
  hats.samples.push_back(Voiced(MakeOpenHat(), 36, 168));
  for (size_t i = 0; i < hats.noteToSample.size(); ++i) hats.noteToSample[i] = i >= 50 ? 1 : 0;  // D-4 up: open
  list.push_back(hats);

  xmwriter::InstrumentDesc crash = Instrument("crash", Voiced(MakeCrash(), 34, 96));
  crash.volumeEnvelope.points = {{0, 64}, {4, 50}, {30, 24}, {96, 8}, {160, 0}};
  crash.volumeEnvelope.flags = kEnvelopeOn;
  list.push_back(crash);

  list.push_back(Instrument("tom", Voiced(MakeTom(), 44, 128)));

  xmwriter::InstrumentDesc bass = Instrument("bass", Voiced(MakeBass(), 40, 128));
  bass.volumeEnvelope.points = {{0, 64}, {6, 46}, {24, 38}, {30, 0}};
  bass.volumeEnvelope.sustain = 2;
  bass.volumeEnvelope.flags = kEnvelopeOn | kEnvelopeSustain;
  bass.fadeout = 2048;
  list.push_back(bass);

  const xmwriter::SampleDesc leadSound = MakeLead();
  xmwriter::InstrumentDesc lead = Instrument("lead", Voiced(leadSound, 48, 112));
  ShapeLead(lead);
  list.push_back(lead);
  xmwriter::InstrumentDesc echo = Instrument("lead echo", Voiced(HalfLevel(leadSound), 32, 184));
  ShapeLead(echo);
  list.push_back(echo);

  // A slow swell that loops for as long as the chord is held; the fade-out
  // releases it gently.
  xmwriter::InstrumentDesc pad = Instrument("pad", Voiced(HalfLevel(MakePad()), 40, 128));
  pad.volumeEnvelope.points = {{0, 24}, {8, 64}, {40, 50}, {72, 64}};
  pad.volumeEnvelope.loopStart = 1;
  pad.volumeEnvelope.loopEnd = 3;
  pad.volumeEnvelope.flags = kEnvelopeOn | kEnvelopeLoop;
  pad.fadeout = 384;
  list.push_back(pad);

  xmwriter::InstrumentDesc chip = Instrument("chip", Voiced(HalfLevel(MakeChip()), 40, 96));
  chip.volumeEnvelope.points = {{0, 64}, {3, 44}, {14, 24}, {48, 0}};
  chip.volumeEnvelope.flags = kEnvelopeOn;
  chip.fadeout = 1024;
  list.push_back(chip);

  // The bell wanders from left to right and back while it rings.
  xmwriter::InstrumentDesc bell = Instrument("bell", Voiced(HalfLevel(MakeBell()), 52, 128));
  bell.volumeEnvelope.points = {{0, 64}, {8, 44}, {40, 20}, {110, 0}};
  bell.volumeEnvelope.flags = kEnvelopeOn;
  bell.panningEnvelope.points = {{0, 16}, {48, 48}, {96, 16}};
  bell.panningEnvelope.loopStart = 0;
  bell.panningEnvelope.loopEnd = 2;
  bell.panningEnvelope.flags = kEnvelopeOn | kEnvelopeLoop;
  bell.fadeout = 512;
  list.push_back(bell);

  return list;
}

// ---------------------------------------------------------------------------
// Harmony

struct Chord {
  const char* name;
  const char* bass;      // root, low
  const char* voices[3]; // the pad's voicing, moving as little as possible
  const char* arpRoot;   // the chip arpeggio's base note
  bool minor;
};

const Chord kChords[] = {
    {"Am", "A-1", {"A-3", "C-4", "E-4"}, "A-4", true},
    {"F", "F-1", {"A-3", "C-4", "F-4"}, "F-4", false},
    {"C", "C-2", {"G-3", "C-4", "E-4"}, "C-5", false},
    {"G", "G-1", {"G-3", "B-3", "D-4"}, "G-4", false},
    {"Dm", "D-2", {"A-3", "D-4", "F-4"}, "D-5", true},
    {"E", "E-2", {"G#3", "B-3", "E-4"}, "E-5", false},
    {"Em", "E-2", {"G-3", "B-3", "E-4"}, "E-5", true},
};

const Chord* FindChord(const std::string& name) {
  for (const Chord& c : kChords)
    if (name == c.name) return &c;
  return nullptr;
}

// The score's chords are checked by BuildSong before the song is written;
// the builders may take them as found.
const Chord& ChordNamed(const std::string& name) {
  const Chord* chord = FindChord(name);
  return chord ? *chord : kChords[0];
}

using Bars = std::array<const char*, 4>;  // one chord per bar of 16 rows

std::string Transpose(const char* name, int semitones) { return NoteName(NoteNumber(name) + semitones); }

// ---------------------------------------------------------------------------
// Track builders: each returns note text for one channel of one pattern.

constexpr const char* kEmptyBar = ". . . . . . . . . . . . . . . .";

std::string Join(std::initializer_list<std::string> bars) {
  std::string text;
  for (const std::string& bar : bars) text += bar + " | ";
  return text;
}

// A bass line from a one-bar rhythm in which R is the chord's root, O the
// root an octave up and F its fifth; anything after the letter is kept.
std::string BassLine(const Bars& bars, std::initializer_list<const char*> rhythms) {
  std::string text;
  size_t bar = 0;
  for (const char* rhythm : rhythms) {
    const Chord& chord = ChordNamed(bars[bar++]);
    std::string token;
    for (const char* p = rhythm;; ++p) {
      if (*p == ' ' || *p == '\0') {
        if (!token.empty()) {
          const char head = token[0];
          if (head == 'R') token = Transpose(chord.bass, 0) + token.substr(1);
          if (head == 'O') token = Transpose(chord.bass, 12) + token.substr(1);
          if (head == 'F') token = Transpose(chord.bass, 7) + token.substr(1);
          text += token + " ";
          token.clear();
        }
        if (*p == '\0') break;
      } else {
        token += *p;
      }
    }
    text += "| ";
  }
  return text;
}

// One voice of the held chords, a chord per bar, placed by its panning.
std::string PadVoice(const Bars& bars, int voice, char pan) {
  std::string text;
  for (const char* name : bars) {
    text += std::string(ChordNamed(name).voices[voice]) + "p" + pan;
    text += " . . . . . . . . . . . . . . . | ";
  }
  return text;
}

// The chip arpeggio: the chord's root struck every `every` rows and spun
// into a triad by effect 0 on every row; `volume` is two hex digits.
std::string ChipArpeggio(const Bars& bars, int every, const char* volume, std::initializer_list<bool> playing) {
  std::string text;
  size_t bar = 0;
  for (bool on : playing) {
    const Chord& chord = ChordNamed(bars[bar++]);
    const std::string arp = chord.minor ? ":037" : ":047";
    for (int row = 0; row < 16; ++row) {
      if (!on) {
        text += ". ";
      } else if (row % every == 0) {
        text += std::string(chord.arpRoot) + "v" + volume + arp + " ";
      } else {
        text += "." + arp + " ";
      }
    }
    text += "| ";
  }
  return text;
}

// The bell's broken chords: the voicing `shift` semitones up, a note every
// `every` rows, walking up and down the chord.
std::string BellFigure(const Bars& bars, int every, int shift, const char* volume) {
  static const int kWalk[8] = {0, 1, 2, 1, 0, 2, 1, 2};
  std::string text;
  int step = 0;
  for (const char* name : bars) {
    const Chord& chord = ChordNamed(name);
    for (int row = 0; row < 16; ++row) {
      if (row % every == 0) {
        text += Transpose(chord.voices[kWalk[step % 8]], shift) + "v" + volume + " ";
        ++step;
      } else {
        text += ". ";
      }
    }
    text += "| ";
  }
  return text;
}

// The snare's build-up: sixteenths from quiet to full.
std::string SnareRoll() {
  std::string text;
  for (int row = 0; row < 16; ++row) {
    char volume[8];
    std::snprintf(volume, sizeof volume, "%02X", 0x12 + row * 5 / 2);
    text += std::string("C-4v") + volume + " ";
  }
  return text;
}

// Drum bars.
constexpr const char* kKickVerse = "C-4 . . . . . . . C-4 . C-4 . . . . .";
constexpr const char* kKickDrive = "C-4 . . . . . C-4 . C-4 . . . . . C-4 .";
constexpr const char* kKickFloor = "C-4 . . . C-4 . . . C-4 . . . C-4 . . .";
constexpr const char* kKickHalf = "C-4 . . . . . . . C-4 . . . . . . .";
constexpr const char* kKickOne = "C-4 . . . . . . . . . . . . . . .";
constexpr const char* kKickIntroFill = "C-4 . . . . . . . C-4 . C-4 . C-4 . C-4 .";

constexpr const char* kSnareBeat = ". . . . C-4 . . . . . . . C-4 . . .";
constexpr const char* kSnareGhost = ". . . . C-4 . . C-4v0E . . . . C-4 . . C-4v13";
constexpr const char* kSnareFill = ". . . . C-4 . . . C-4v1C . C-4v21 . C-4v25 C-4v2A C-4v31 C-4v38";
constexpr const char* kSnareEights = ". . . . C-4 . . . . . . . C-4 . C-4v25 .";
constexpr const char* kSnareDouble = "C-4v1C . C-4v21 . C-4 . C-4v21 . C-4v25 . C-4v2A . C-4 . C-4v2F .";
constexpr const char* kSnarePickup = ". . . . . . . . . . . . C-4v1C C-4v25 C-4v2F C-4v38";
constexpr const char* kSnareIntro = ". . . . . . . . C-4v17 . C-4v1C . C-4v25 C-4v2A C-4v31 C-4v38";

constexpr const char* kHatEights = "C-4 . C-4v1B . C-4 . C-4v1B . C-4 . C-4v1B . C-4 . D-4v1D .";
constexpr const char* kHatCrashEights = "C-4i04 . C-4v1B . C-4 . C-4v1B . C-4 . C-4v1B . C-4 . D-4v1D .";
constexpr const char* kHatSixteens =
    "C-4 C-4v13 C-4v1D C-4v13 C-4 C-4v13 C-4v1D C-4v13 C-4 C-4v13 C-4v1D C-4v13 C-4 C-4v13 D-4v20 .";
constexpr const char* kHatOffbeat = "C-4v18 . D-4 . C-4v18 . D-4 . C-4v18 . D-4 . C-4v18 . D-4 .";
constexpr const char* kHatCrashOffbeat = "C-4i04 . D-4 . C-4v18 . D-4 . C-4v18 . D-4 . C-4v18 . D-4 .";
constexpr const char* kHatSoft = "C-4v15 . C-4v0D . C-4v1B . C-4v0D . C-4v15 . C-4v0D . C-4v1B . C-4v0D .";

constexpr const char* kTomFill = ". . . . . . . . G-4:8D0 . E-4:8A0 . C-4:870 . A-3:840 .";
constexpr const char* kTomRun =
    ". . . . . . . . G-4:8D0 G-4v20:8D0 E-4:8A0 E-4v20:8A0 C-4:870 C-4v20:870 A-3:840 A-3v30:840";

constexpr const char* kBassVerse = "R . . ^ . . R ^ R . R . ^ . O ^";
constexpr const char* kBassDrive = "R . R ^ O ^ R ^ R . R ^ O ^ F ^";
constexpr const char* kBassChorus = "R . . ^ R ^ O ^ R . . ^ R ^ O ^";
constexpr const char* kBassHeld = "R . . . . . . . . . . . . . . .";
constexpr const char* kBassGlide =
    "R:308 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300 .:300";
constexpr const char* kBassIntro = "R . . . . . . . R . R . R . R ^";

// ---------------------------------------------------------------------------
// The melody, written out. A bar is 16 rows; a beat is four.

const char* const kVerse1 =
    "A-4 . . . C-5 . E-5 . . . . . D-5 . C-5 . | "
    "C-5 . . . A-4 . . . C-5 . D-5 . C-5 . . . | "
    "G-4 . . . C-5 . E-5 . . . . . G-5 . E-5 . | "
    "D-5 . . . .:442 ~ ~ ~ ~ ~ ~ ~ ^ . B-4 . |";

const char* const kVerse2 =
    "C-5 . . . E-5 . A-5 . . . . . G-5 . E-5 . | "
    "F-5 . . . . . E-5 . C-5 . . . A-4 . . . | "
    "G-4 . C-5 . E-5 . . . G-5 . . . E-5 . C-5 . | "
    "D-5 . . . . . B-4:306 .:300 .:300 .:442 ~ ~ ~ ~ ^ . |";

const char* const kBridge1 =
    "F-5 . . . E-5 . D-5 . A-4 . . . D-5 . . . | "
    "E-5 . . . . . C-5 . A-4 . . . .:442 ~ ~ ~ | "
    "F-5 . . . E-5 . F-5 . A-5 . . . G-5 . F-5 . | "
    "E-5 . . . .:442 ~ ~ ~ D-5 . C-5 . B-4 . . . |";

const char* const kBridge2 =
    "A-4 . D-5 . F-5 . . . E-5 . D-5 . F-5 . . . | "
    "E-5 . . . A-5 . . . G-5 . E-5 . C-5 . . . | "
    "D-5 . . . G-5 . . . F-5 . E-5 . D-5 . . . | "
    "E-5 . . . G#5 . . . B-5 . . . .:442 ~ ~ ~ |";

const char* const kChorus1 =
    "A-5 . . . . . G-5 . A-5 . . . C-6 . . . | "
    "B-5 . . . . . A-5 . G-5 . . . D-5 . . . | "
    "E-5 . . . G-5 . . . B-5 . . . . . A-5 . | "
    "A-5 . . . .:442 ~ ~ ~ ~ ~ ~ ~ ^ . E-5 . |";

const char* const kChorus2 =
    "A-5 . . . . . G-5 . A-5 . . . C-6 . . . | "
    "D-6 . . . . . C-6 . B-5 . . . G-5 . . . | "
    "G#5 . . . B-5 . . . E-6 . . . . . D-6 . | "
    "C-6 . . . A-5:304 .:300 .:300 .:300 .:442 ~ ~ ~ ~ ~ ^ . |";

// The last chorus lets go of its note a little earlier, so that its echo is
// over before the song goes round to the verse again.
const char* const kChorus2Last =
    "A-5 . . . . . G-5 . A-5 . . . C-6 . . . | "
    "D-6 . . . . . C-6 . B-5 . . . G-5 . . . | "
    "G#5 . . . B-5 . . . E-6 . . . . . D-6 . | "
    "C-6 . . . A-5:304 .:300 .:300 .:300 .:442 ~ ~ ~ ^ . . . |";

// The breakdown sighs: long notes, vibrato, and a fall at the end.
const char* const kBreakdown =
    ". . . . E-5 . . . .:442 ~ ~ ~ D-5 . C-5 . | "
    "C-5 . . . .:442 ~ ~ ~ A-4 . . . C-5 . . . | "
    "D-5 . . . . . E-5 . F-5 . . . .:442 ~ ~ ~ | "
    "E-5 . . . .:442 ~ ~ ~ ~ ~ .:202 .:200 .:200 .:200 ^ . |";

// The build: the chorus motif low, then a rising sweep into the chorus.
const char* const kBuild =
    "A-4 . . . . . G-4 . A-4 . . . C-5 . . . | "
    "B-4 . . . . . A-4 . G-4 . . . D-4 . . . | "
    "E-4 . . . A-4 . . . C-5 . . . E-5 . . . | "
    "E-5:102 .:100 .:100 .:100 .:100 .:100 .:100 .:100 .:100 .:100 .:100 .:100 .:100 .:100 .:100 ^ |";

// ---------------------------------------------------------------------------
// The sections

struct Section {
  Bars bars;
  std::array<std::string, kSongChannels> tracks;  // "" for a silent channel
};

std::vector<Section> Score() {
  std::vector<Section> s;

  {  // 0: intro. The pads alone, the chip and the bell join, a drum fill.
    Section x;
    x.bars = {"Am", "F", "C", "G"};
    x.tracks[kKickChannel] = Join({kEmptyBar, kEmptyBar, kEmptyBar, kKickIntroFill});
    // The song's speed and tempo, set where it starts.
    x.tracks[kSnareChannel] = Join({".:F06 . . . . . . . . . . . . . . .", kEmptyBar, kEmptyBar, kSnareIntro});
    x.tracks[kTomChannel] = Join({".:F78 . . . . . . . . . . . . . . .", kEmptyBar, kEmptyBar, kEmptyBar});
    x.tracks[kHatChannel] = Join({kEmptyBar, kEmptyBar, kHatSoft, kHatEights});
    x.tracks[kBassChannel] = BassLine(x.bars, {kEmptyBar, kEmptyBar, kEmptyBar, kBassIntro});
    x.tracks[kChipChannel] = ChipArpeggio(x.bars, 4, "28", {false, true, true, true});
    x.tracks[kBellChannel] = BellFigure(x.bars, 4, 24, "40");
    s.push_back(x);
  }
  {  // 1: verse.
    Section x;
    x.bars = {"Am", "F", "C", "G"};
    x.tracks[kKickChannel] = Join({kKickVerse, kKickVerse, kKickVerse, kKickVerse});
    x.tracks[kSnareChannel] = Join({kSnareBeat, kSnareBeat, kSnareBeat, kSnareBeat});
    x.tracks[kHatChannel] = Join({kHatCrashEights, kHatEights, kHatEights, kHatEights});
    x.tracks[kBassChannel] = BassLine(x.bars, {kBassVerse, kBassVerse, kBassVerse, kBassVerse});
    x.tracks[kLeadChannel] = kVerse1;
    x.tracks[kChipChannel] = ChipArpeggio(x.bars, 8, "20", {true, true, true, true});
    s.push_back(x);
  }
  {  // 2: verse, answered.
    Section x;
    x.bars = {"Am", "F", "C", "G"};
    x.tracks[kKickChannel] = Join({kKickVerse, kKickVerse, kKickVerse, kKickHalf});
    x.tracks[kSnareChannel] = Join({kSnareBeat, kSnareBeat, kSnareBeat, kSnareFill});
    x.tracks[kHatChannel] = Join({kHatEights, kHatEights, kHatEights, kHatEights});
    x.tracks[kBassChannel] = BassLine(x.bars, {kBassVerse, kBassVerse, kBassVerse, kBassDrive});
    x.tracks[kLeadChannel] = kVerse2;
    x.tracks[kChipChannel] = ChipArpeggio(x.bars, 8, "20", {true, true, true, true});
    s.push_back(x);
  }
  {  // 3: bridge, driving.
    Section x;
    x.bars = {"Dm", "Am", "F", "E"};
    x.tracks[kKickChannel] = Join({kKickDrive, kKickDrive, kKickDrive, kKickDrive});
    x.tracks[kSnareChannel] = Join({kSnareGhost, kSnareGhost, kSnareGhost, kSnareGhost});
    x.tracks[kHatChannel] = Join({kHatCrashEights, kHatSixteens, kHatSixteens, kHatSixteens});
    x.tracks[kBassChannel] = BassLine(x.bars, {kBassDrive, kBassDrive, kBassDrive, kBassDrive});
    x.tracks[kLeadChannel] = kBridge1;
    x.tracks[kBellChannel] = BellFigure(x.bars, 2, 24, "1C");
    s.push_back(x);
  }
  {  // 4: bridge, rising to the chorus with a tom run.
    Section x;
    x.bars = {"Dm", "Am", "G", "E"};
    x.tracks[kKickChannel] = Join({kKickDrive, kKickDrive, kKickDrive, kKickHalf});
    x.tracks[kSnareChannel] = Join({kSnareGhost, kSnareGhost, kSnareGhost, kSnareBeat});
    x.tracks[kHatChannel] = Join({kHatSixteens, kHatSixteens, kHatSixteens, kHatEights});
    x.tracks[kTomChannel] = Join({kEmptyBar, kEmptyBar, kEmptyBar, kTomRun});
    x.tracks[kBassChannel] = BassLine(x.bars, {kBassDrive, kBassDrive, kBassDrive, kBassVerse});
    x.tracks[kLeadChannel] = kBridge2;
    x.tracks[kBellChannel] = BellFigure(x.bars, 2, 24, "1C");
    s.push_back(x);
  }
  const auto chorus = [](Bars bars, const char* melody, bool bells, const char* lastKick, const char* lastSnare,
                         const char* lastTom) {
    Section x;
    x.bars = bars;
    x.tracks[kKickChannel] = Join({kKickFloor, kKickFloor, kKickFloor, lastKick});
    x.tracks[kSnareChannel] = Join({kSnareBeat, kSnareBeat, kSnareBeat, lastSnare});
    x.tracks[kHatChannel] = Join({kHatCrashOffbeat, kHatOffbeat, kHatOffbeat, kHatOffbeat});
    x.tracks[kTomChannel] = Join({kEmptyBar, kEmptyBar, kEmptyBar, lastTom});
    x.tracks[kBassChannel] = BassLine(x.bars, {kBassChorus, kBassChorus, kBassChorus, kBassChorus});
    x.tracks[kLeadChannel] = melody;
    x.tracks[kChipChannel] = ChipArpeggio(x.bars, 2, "24", {true, true, true, true});
    if (bells) x.tracks[kBellChannel] = BellFigure(x.bars, 4, 24, "2C");
    return x;
  };
  // 5, 6: chorus.
  s.push_back(chorus({"F", "G", "Em", "Am"}, kChorus1, false, kKickFloor, kSnareBeat, kEmptyBar));
  s.push_back(chorus({"F", "G", "E", "Am"}, kChorus2, false, kKickFloor, kSnareEights, kEmptyBar));
  {  // 7: breakdown. Pads, bells and the lead; the bass glides.
    Section x;
    x.bars = {"Am", "F", "Dm", "E"};
    x.tracks[kKickChannel] = Join({kKickOne, kEmptyBar, kKickOne, kKickHalf});
    x.tracks[kSnareChannel] = Join({kEmptyBar, kEmptyBar, kEmptyBar, kSnarePickup});
    x.tracks[kHatChannel] = Join({kHatSoft, kHatSoft, kHatSoft, kHatSoft});
    x.tracks[kBassChannel] = BassLine(x.bars, {kBassHeld, kBassGlide, kBassGlide, kBassGlide});
    x.tracks[kLeadChannel] = kBreakdown;
    x.tracks[kBellChannel] = BellFigure(x.bars, 4, 24, "38");
    s.push_back(x);
  }
  {  // 8: build.
    Section x;
    x.bars = {"F", "G", "Am", "E"};
    x.tracks[kKickChannel] = Join({kKickFloor, kKickFloor, kKickFloor, kKickFloor});
    x.tracks[kSnareChannel] = Join({kSnareBeat, kSnareEights, kSnareDouble, SnareRoll()});
    x.tracks[kHatChannel] = Join({kHatEights, kHatEights, kHatSixteens, kEmptyBar});
    x.tracks[kBassChannel] = BassLine(x.bars, {kBassDrive, kBassDrive, kBassDrive, kBassDrive});
    x.tracks[kLeadChannel] = kBuild;
    x.tracks[kChipChannel] = ChipArpeggio(x.bars, 2, "20", {true, true, true, true});
    s.push_back(x);
  }
  // 9, 10: the chorus again, with the bells; a tom run leads back to the verse.
  s.push_back(chorus({"F", "G", "Em", "Am"}, kChorus1, true, kKickFloor, kSnareBeat, kEmptyBar));
  s.push_back(chorus({"F", "G", "E", "Am"}, kChorus2Last, true, kKickHalf, kSnareBeat, kTomFill));

  // The pads hold every chord throughout.
  for (Section& x : s) {
    x.tracks[kPadChannel1] = PadVoice(x.bars, 0, '4');
    x.tracks[kPadChannel2] = PadVoice(x.bars, 1, '8');
    x.tracks[kPadChannel3] = PadVoice(x.bars, 2, 'C');
  }
  return s;
}

const uint8_t kTrackInstrument[kSongChannels] = {kKick, kSnare, kHats, kTom, kBass, kLead,
                                                 kEcho, kPad,   kPad,  kPad, kChip, kBell};

// The echo plays the lead three rows (a dotted eighth) late, with its own
// quieter instrument (a half-level sample); set volumes shrink to match.
constexpr int kEchoDelay = 3;

xmwriter::Cell EchoOf(xmwriter::Cell cell) {
  if (cell.instrument == kLead) cell.instrument = kEcho;
  if (cell.volume >= 0x10 && cell.volume <= 0x50) cell.volume = static_cast<uint8_t>(0x10 + (cell.volume - 0x10) * 4 / 5);
  return cell;
}

}  // namespace

bool BuildSong(xmwriter::SongDesc& song, std::string* error) {
  song = xmwriter::SongDesc{};
  song.name = "xmloop";
  song.tracker = "xmloop make-song";
  song.channels = kSongChannels;
  song.linear = true;
  song.speed = 6;
  song.bpm = 120;
  song.instruments = MakeInstruments();

  const std::vector<Section> score = Score();
  for (size_t p = 0; p < score.size(); ++p)
    for (const char* name : score[p].bars)
      if (!FindChord(name)) {
        if (error) *error = "pattern " + std::to_string(p) + " names the unknown chord '" + name + "'";
        return false;
      }
  std::vector<std::vector<xmwriter::Cell>> leads;
  for (size_t p = 0; p < score.size(); ++p) {
    xmwriter::PatternDesc pattern;
    pattern.rows = kRowsPerPattern;
    for (int c = 0; c < kSongChannels; ++c) {
      std::vector<xmwriter::Cell> rows;
      std::string why;
      if (!ParseTrack(score[p].tracks[static_cast<size_t>(c)], kTrackInstrument[c], rows, &why)) {
        if (error) *error = "pattern " + std::to_string(p) + ", channel " + std::to_string(c) + ", " + why;
        return false;
      }
      if (rows.empty()) rows.resize(kRowsPerPattern);
      if (rows.size() != kRowsPerPattern) {
        if (error)
          *error = "pattern " + std::to_string(p) + ", channel " + std::to_string(c) + " has " +
                   std::to_string(rows.size()) + " rows instead of 64";
        return false;
      }
      for (int r = 0; r < kRowsPerPattern; ++r) pattern.At(r, c, kSongChannels) = rows[static_cast<size_t>(r)];
      if (c == kLeadChannel) leads.push_back(rows);
    }
    song.patterns.push_back(pattern);
  }
  // The echo, from the lead of this pattern and the tail of the one before.
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    for (int r = 0; r < kRowsPerPattern; ++r) {
      const int from = r - kEchoDelay;
      xmwriter::Cell source;
      if (from >= 0) source = leads[p][static_cast<size_t>(from)];
      else if (p > 0) source = leads[p - 1][static_cast<size_t>(kRowsPerPattern + from)];
      song.patterns[p].At(r, kEchoChannel, kSongChannels) = EchoOf(source);
    }
  }

  song.orders.clear();
  for (size_t p = 0; p < song.patterns.size(); ++p) song.orders.push_back(static_cast<uint8_t>(p));
  song.restart = 1;  // round again from the verse; the intro plays once
  return true;
}

std::vector<uint8_t> SongFile(std::string* error) {
  xmwriter::SongDesc song;
  if (!BuildSong(song, error)) return {};
  return xmwriter::WriteXm(song);
}

}  // namespace xmloop::songgen
