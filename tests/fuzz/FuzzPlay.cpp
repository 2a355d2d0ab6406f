// Fuzz target: load a module from memory through the offline renderer and
// play it. A refused input must carry a reason; an accepted one must keep
// the loader's contract (FindUnplayable) and is rendered block by block
// until its first pass ends, or for at most 2,000 rows or 30 seconds of
// audio, whichever comes first: enough to reach every order of most songs
// the fuzzer makes, while each input stays quick under the sanitizers. The
// mixer on every instruction-set path must match the plain one over the
// first blocks, the length the player measures without mixing must agree
// with the pass it played, and a seek must give a whole render's frames.
//
// The mutator in XmMutator.cpp knows the file's layout, so that most
// mutations change a count, a size or an effect the player acts on rather
// than the identification bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "module/Loader.h"
#include "module/Module.h"
#include "module/ModuleSource.h"
#include "mixer/Convert.h"
#include "mixer/Mixer.h"
#include "mixer/Voice.h"
#include "tests/support/OfflineRenderer.h"
#include "song/Render.h"
#include "replay/Engine.h"
#include "replay/SongMap.h"
#include "tests/support/PlayableModule.h"
#include "xmloop/xmloop.h"

namespace {

constexpr int64_t kMaxRows = 2000;
constexpr int64_t kMaxFrames = int64_t{30} * 44100;
// The first blocks (about a second) are mixed twice, by the fast mixer and
// by the plain one, which must agree bit for bit.
constexpr int kComparedBlocks = 50;

// The song name changes nothing the player does. When its last byte is odd, its
// first eight bytes choose the voices that are heard, so that the mixer's
// path for muted voices (processed, not added) is fuzzed too.
constexpr size_t kNameOffset = 17;
constexpr size_t kNameLastByte = 36;

uint64_t VoiceMask(const uint8_t* data, size_t size) {
  if (size <= kNameLastByte || (data[kNameLastByte] & 1) == 0) return ~uint64_t{0};
  uint64_t mask = 0;
  for (size_t i = 0; i < 8; ++i) mask |= uint64_t{data[kNameOffset + i]} << (8 * i);
  return mask;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_play: %s\n", what);
  std::abort();
}

// The promises of the song position the player keeps between ticks.
void CheckPosition(const xmloop::engine::Module& module) {
  const xmloop::engine::SongPosition& position = module.position;
  if (position.framesPerTick == 0) Fail("a tick of 0 frames");
  if (position.globalVolume < 0 || position.globalVolume > 64) Fail("global volume outside 0..64");
  if (position.order < 0 || position.order >= module.songLength) Fail("order outside the song");
  if (position.row < 0 || position.row >= module.patterns[module.orderTable[position.order]].rowCount) {
    Fail("row outside its pattern");
  }
}

// Mixes a piece with the plain one-frame mixer and, from copies of the same
// voices and area, on every instruction-set path this CPU has, in every
// interpolation kind; their frames and the voices they leave must be
// identical. The block goes on with the plain mixer's frames and voices in
// the engine's kind.
struct ComparingMix {
  void operator()(xmloop::engine::VoiceTable& voices, float* area, uint32_t frames, uint64_t mask,
                  xmloop::engine::Interpolation chosen) const {
    using namespace xmloop::engine;
    alignas(64) static float plain[kBlockFrames * 2];
    alignas(64) static float onPath[kBlockFrames * 2];
    alignas(64) static float kept[kBlockFrames * 2];
    static VoiceTable before;
    static VoiceTable plainVoices;
    static VoiceTable pathVoices;
    static VoiceTable keptVoices;
    before = voices;
    for (int k = 0; k < kInterpolationCount; ++k) {
      const Interpolation kind = static_cast<Interpolation>(k);
      plainVoices = before;
      std::copy(area, area + frames * 2, plain);
      MixVoicesPlain(plainVoices, plain, frames, mask, kind);
      for (int p = 0; p < kMixerPathCount; ++p) {
        const MixerPath path = static_cast<MixerPath>(p);
        if (!MixerPathAvailable(path)) continue;
        pathVoices = before;
        std::copy(area, area + frames * 2, onPath);
        MixVoicesOnPath(path, pathVoices, onPath, frames, mask, kind);
        if (std::memcmp(onPath, plain, frames * 2 * sizeof(float)) != 0) {
          Fail("the mixer's frames on a fast path differ from the plain mixer's");
        }
        for (int i = 0; i < kVoiceCount; ++i) {
          if (std::memcmp(&pathVoices[i], &plainVoices[i], kVoiceStateBytes) != 0) {
            Fail("the mixer on a fast path leaves a voice other than the plain mixer does");
          }
        }
      }
      if (kind == chosen) {
        std::copy(plain, plain + frames * 2, kept);
        keptVoices = plainVoices;
      }
    }
    voices = keptVoices;
    std::copy(kept, kept + frames * 2, area);
  }
};

// One block as a song mixes it, every piece through ComparingMix; then
// every path must convert the block to the same samples.
void RenderComparedBlock(xmloop::engine::Engine& engine) {
  using namespace xmloop::engine;
  alignas(64) static float area[kBlockFrames * 2];
  MixFrames(engine, area, kBlockFrames, ComparingMix{});
  static int16_t expected[kBlockFrames * 2];
  static int16_t converted[kBlockFrames * 2];
  ConvertBlockOnPath(MixerPath::Plain, area, expected, kBlockFrames * 2);
  for (int p = 1; p < kMixerPathCount; ++p) {
    if (!MixerPathAvailable(static_cast<MixerPath>(p))) continue;
    ConvertBlockOnPath(static_cast<MixerPath>(p), area, converted, kBlockFrames * 2);
    if (std::memcmp(converted, expected, sizeof(expected)) != 0) {
      Fail("a fast path converts the block to other samples than the plain path");
    }
  }
}

// The song's length as the info and render commands measure it (ticks
// without mixing, on a second load) must agree with the pass the renderer
// has just played: the same end, or no end within the frames played.
void CheckMeasuredLength(const uint8_t* data, size_t size, const xmloop::engine::Engine& played) {
  using namespace xmloop::engine;
  SourceState state{};
  state.sourceSize = static_cast<int32_t>(size);
  memorySource.open(state, data);
  const SourceReader reader{&memorySource, &state};
  Module* module = AllocateModule();
  LoadError error{};
  const bool loaded = LoadModule(*module, reader, &error);
  memorySource.close(state);
  if (!loaded) Fail("a song loaded once is refused the second time");
  const uint64_t measured = MeasureSongFrames(*module, played.elapsedTime);
  FreeModule(module);
  // A block can hold several short passes; the engine keeps the end of the
  // last, so the first one must simply end before it.
  const uint64_t expected = played.passesCompleted > 0 ? played.passEndTime : played.elapsedTime;
  if (played.passesCompleted > 1 ? measured >= expected : measured != expected) {
    std::fprintf(stderr, "fuzz_play: measured %llu frames, played %llu (passes %u)\n",
                 static_cast<unsigned long long>(measured), static_cast<unsigned long long>(expected),
                 played.passesCompleted);
    std::abort();
  }
}

// A seek through the public interface gives the frames of a whole render
// from the start: far ahead first (keeping states on the way), then back to
// a frame the input chooses, in the interpolation it chooses. Eleven
// seconds, so that the state kept at ten serves the second seek.
void CheckSeekTail(const uint8_t* data, size_t size) {
  constexpr size_t kFrames = 11 * 44100;
  constexpr size_t kTail = 884;
  xmloop_song* song = xmloop_open_memory(data, size, nullptr, nullptr, 0);
  if (song == nullptr) Fail("a song the renderer loads is refused by the interface");
  const int interpolation = size > kNameLastByte ? data[kNameLastByte - 1] % 4 : XMLOOP_INTERPOLATION_LINEAR;
  xmloop_set_param(song, XMLOOP_PARAM_INTERPOLATION, interpolation);
  static int16_t whole[kFrames * 2];
  const size_t rendered = xmloop_render(song, whole, kFrames);
  if (rendered < kTail) {
    xmloop_close(song);
    return;
  }
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  const size_t back = hash % (rendered - kTail + 1);
  static int16_t tail[kTail * 2];
  for (const size_t frame : {rendered - kTail, back}) {
    if (xmloop_set_position_seconds(song, static_cast<double>(frame) / 44100) != 1) Fail("a seek within the render is refused");
    if (xmloop_render(song, tail, kTail) != kTail) Fail("a seek within the render gives fewer frames");
    if (std::memcmp(tail, whole + frame * 2, sizeof tail) != 0) Fail("a seek gives other frames than a whole render");
  }
  xmloop_close(song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xmloop::engine;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  static OfflineRenderer* renderer = new OfflineRenderer();  // an engine is large: one for the run
  LoadError error{};
  if (!renderer->LoadMemory(data, static_cast<int32_t>(size), &error)) {
    if (error.reason[0] == '\0') Fail("load refused without a reason");
    return 0;
  }
  Engine& engine = renderer->engine();
  engine.voiceMask = VoiceMask(data, size);
  const Module& module = *engine.module;
  const std::string problem = test::FindUnplayable(module, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz_play: loaded module is not playable: %s\n", problem.c_str());
    std::abort();
  }
  int64_t rows = 0;
  int32_t lastOrder = module.position.order;
  int32_t lastRow = module.position.row;
  int blocks = 0;
  for (int64_t frames = 0; frames < kMaxFrames && rows < kMaxRows && engine.passesCompleted == 0;
       frames += kBlockFrames, ++blocks) {
    if (blocks < kComparedBlocks) {
      RenderComparedBlock(engine);
    } else if (renderer->RenderNext() == nullptr) {
      Fail("a loaded song rendered nothing");
    }
    CheckPosition(module);
    // Rows started in this block: at least one when the position moved, more
    // when rows are shorter than a block.
    const SongPosition& position = module.position;
    const int64_t rowFrames = int64_t{position.framesPerTick} * (position.speed > 0 ? position.speed : 1);
    int64_t started = kBlockFrames / rowFrames;
    if (started == 0 && (position.order != lastOrder || position.row != lastRow)) started = 1;
    rows += started;
    lastOrder = position.order;
    lastRow = position.row;
  }
  CheckMeasuredLength(data, size, engine);
  CheckSeekTail(data, size);
  return 0;
}
