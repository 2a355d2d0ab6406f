// The song half of the public interface: one engine per song, rendered into
// the caller's buffers through the same loop as the player's ring.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "mixer/Convert.h"
#include "mixer/Mixer.h"
#include "mixer/Voice.h"
#include "module/Loader.h"
#include "module/Module.h"
#include "module/ModuleSource.h"
#include "player/Render.h"
#include "replay/Engine.h"
#include "xmloop/xmloop.h"

namespace {

using namespace xmloop;

// Bigger than any song the format can sensibly hold; a file is read whole.
constexpr size_t kLargestFile = XMLOOP_LARGEST_FILE;
constexpr float kFloatScale = 1.0f / 32768.0f;

}  // namespace

// Where the song stands at a tick's start inside the current block.
struct TickMark {
  uint32_t offset;  // frame of the block
  int32_t order;
  int32_t row;
  int32_t speed;
  uint32_t framesPerTick;
  uint32_t passes;
};

// The caller's frames are cut out of whole blocks, mixed exactly as the
// player mixes its ring (from the song's first frame, in blocks of 884 cut
// at ticks): the mixer rounds its ramps where calls are cut, so that is the
// only way to give the device's frames whatever the caller's chunks.
struct xmloop_song {
  Engine engine;
  alignas(64) float area[kBlockFrames * 2];  // the current block, mixed
  int16_t block[kBlockFrames * 2];            // the current block, converted
  bool blockReady;
  uint64_t blockStart;   // the song's frame at the block's first frame
  uint32_t served;       // frames of the block given to the caller
  // Passes that end inside the block, as song frames (a pass ends where a
  // row start comes back to a row already played).
  uint64_t passEnds[4];
  uint32_t passEndCount;
  // The song at the block's start and at each tick that starts in it.
  TickMark marks[kBlockFrames + 1];
  uint32_t markCount;
  // Set finetune (E5) overwrites a sample's finetune while the song plays:
  // restarting puts back what the file gave.
  int8_t finetunes[kMaxInstruments][kMaxSamplesPerInstrument];
  uint64_t durationFrames;
  uint64_t loopOffFrame;  // looping off from this frame: stop at the next pass end
  uint32_t mutedChannels;  // bit c: channel c
  bool looping;
  int32_t repeatCount;     // as set: -1 without end
  int32_t passesLeft;      // passes still to begin after the one that ends next
  int32_t sampleTotal;
};

namespace {

void WriteReason(char* reason, size_t size, const char* text) {
  if (reason != nullptr && size > 0) std::snprintf(reason, size, "%s", text);
}

// The code and the reason of a refusal, each where the caller wants it.
void Refuse(int* error, int code, char* reason, size_t size, const char* text) {
  if (error != nullptr) *error = code;
  WriteReason(reason, size, text);
}

int ErrorCode(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::TooManyChannels:
      return XMLOOP_ERROR_TOO_MANY_CHANNELS;
    case LoadFailure::TooManySamples:
      return XMLOOP_ERROR_TOO_MANY_SAMPLES;
    case LoadFailure::NoMemory:
      return XMLOOP_ERROR_NO_MEMORY;
    default:
      return XMLOOP_ERROR_NOT_XM;
  }
}

void SaveFinetunes(xmloop_song& song) {
  const Module& module = *song.engine.module;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) song.finetunes[i][s] = instrument.samples[s]->finetune;
  }
}

// The state of a song just loaded: channels, voices and position reset, the
// finetunes the file gave.
void Rewind(xmloop_song& song) {
  Module& module = *song.engine.module;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) instrument.samples[s]->finetune = song.finetunes[i][s];
  }
  ResetSong(song.engine);
  song.engine.voiceMask = HeardVoices(song.mutedChannels);
  song.blockReady = false;
  song.blockStart = 0;
  song.served = 0;
  song.passEndCount = 0;
  song.markCount = 0;
  song.loopOffFrame = 0;
  song.passesLeft = song.repeatCount < 0 ? 0 : song.repeatCount;
}

uint64_t CurrentFrame(const xmloop_song& song) { return song.blockReady ? song.blockStart + song.served : song.blockStart; }

TickMark MarkOf(const Engine& engine, uint32_t offset) {
  const SongPosition& p = engine.module->position;
  return TickMark{offset, p.order, p.row, p.speed, p.framesPerTick, engine.passesCompleted};
}

// Mixes the next block of the song. hook(engine, offset) runs at each tick
// start after the song's own bookkeeping.
template <typename Hook>
void MixNextBlock(xmloop_song& song, Hook hook) {
  if (song.blockReady) song.blockStart += kBlockFrames;
  song.passEndCount = 0;
  song.markCount = 0;
  song.marks[song.markCount++] = MarkOf(song.engine, 0);
  uint32_t passesSeen = song.engine.passesCompleted;
  MixFrames(song.engine, song.area, kBlockFrames, MixVoices, [&](Engine& engine, uint32_t offset) {
    if (engine.passesCompleted != passesSeen) {
      passesSeen = engine.passesCompleted;
      if (song.passEndCount < std::size(song.passEnds)) song.passEnds[song.passEndCount++] = song.blockStart + offset;
    }
    TickMark& last = song.marks[song.markCount - 1];
    if (last.offset == offset) {
      last = MarkOf(engine, offset);
    } else {
      song.marks[song.markCount++] = MarkOf(engine, offset);
    }
    hook(engine, offset);
  });
  ConvertBlock(song.area, song.block, kBlockFrames * 2);
  song.blockReady = true;
  song.served = 0;
}

// The frames of the current block the caller may have: all of them, or with
// looping off those before the first pass end after looping went off.
uint32_t BlockLimit(const xmloop_song& song) {
  if (song.looping) return kBlockFrames;
  for (uint32_t i = 0; i < song.passEndCount; ++i) {
    const uint64_t end = song.passEnds[i];
    if (end > song.loopOffFrame) return static_cast<uint32_t>(end - song.blockStart);
  }
  return kBlockFrames;
}

xmloop_song* Open(const uint8_t* data, size_t size, int* error, char* reason, size_t reasonSize) {
  if (size > kLargestFile) {
    Refuse(error, XMLOOP_ERROR_TOO_LARGE, reason, reasonSize, "the file is larger than 256 MB: not an XM song");
    return nullptr;
  }
  xmloop_song* song = new (std::nothrow) xmloop_song{};
  if (song == nullptr) {
    Refuse(error, XMLOOP_ERROR_NO_MEMORY, reason, reasonSize, "not enough memory to load the song");
    return nullptr;
  }
  LoadError loadError{};
  Module* module = LoadSong(data, size, &loadError);
  if (module == nullptr) {
    delete song;
    Refuse(error, ErrorCode(loadError.failure), reason, reasonSize, loadError.reason);
    return nullptr;
  }
  if (error != nullptr) *error = XMLOOP_OK;
  song->engine.module = module;
  song->looping = true;
  song->repeatCount = -1;
  for (int i = 0; i < module->instrumentCount; ++i) song->sampleTotal += static_cast<int32_t>(module->instruments[i].sampleCount);
  SaveFinetunes(*song);
  // Measuring runs the song's ticks on this very module; rewinding then
  // leaves it exactly as loaded.
  const uint64_t measured = MeasureSongFrames(*module, kPassSearchFrames);
  song->durationFrames = measured < kPassSearchFrames ? measured : 0;
  Rewind(*song);
  return song;
}

// Reads a whole file, whatever kind (pipes and devices cannot seek).
bool ReadWholeFile(std::FILE* file, uint8_t** data, size_t* size, int* error, char* reason, size_t reasonSize) {
  size_t capacity = 1 << 16;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<uint64_t>(info.st_size) > kLargestFile) {
      Refuse(error, XMLOOP_ERROR_TOO_LARGE, reason, reasonSize, "the file is larger than 256 MB: not an XM song");
      return false;
    }
    capacity = static_cast<size_t>(info.st_size) + 1;
  }
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(capacity));
  size_t used = 0;
  for (;;) {
    if (bytes == nullptr) {
      Refuse(error, XMLOOP_ERROR_NO_MEMORY, reason, reasonSize, "not enough memory to load the song");
      return false;
    }
    const size_t got = std::fread(bytes + used, 1, capacity - used, file);
    used += got;
    if (got == 0) break;
    if (used == capacity) {
      if (capacity > kLargestFile) {
        std::free(bytes);
        Refuse(error, XMLOOP_ERROR_TOO_LARGE, reason, reasonSize, "the file is larger than 256 MB: not an XM song");
        return false;
      }
      capacity *= 2;
      uint8_t* grown = static_cast<uint8_t*>(std::realloc(bytes, capacity));
      if (grown == nullptr) std::free(bytes);
      bytes = grown;
    }
  }
  if (std::ferror(file)) {
    const int code = errno;
    std::free(bytes);
    Refuse(error, XMLOOP_ERROR_IO, reason, reasonSize, code == EISDIR ? "is a directory" : std::strerror(code));
    return false;
  }
  *data = bytes;
  *size = used;
  return true;
}

template <typename Out, typename Copy>
size_t Render(xmloop_song* song, Out* frames, size_t frameCount, Copy copy) {
  if (song == nullptr || frames == nullptr) return 0;
  size_t written = 0;
  while (written < frameCount) {
    if (!song->blockReady || song->served == kBlockFrames) {
      MixNextBlock(*song, [](Engine&, uint32_t) {});
    }
    const uint32_t limit = BlockLimit(*song);
    if (song->served >= limit) {
      if (song->passesLeft == 0) break;
      // The pass ended here: the next one is the last but passesLeft.
      --song->passesLeft;
      song->loopOffFrame = CurrentFrame(*song);
      continue;
    }
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(frameCount - written, limit - song->served));
    copy(*song, song->served, frames + written * 2, piece);
    song->served += piece;
    written += piece;
  }
  return written;
}

const Sample* FindSample(const xmloop_song* song, int instrument, int sample) {
  if (song == nullptr || instrument < 0 || instrument >= song->engine.module->instrumentCount) return nullptr;
  const Instrument& record = song->engine.module->instruments[instrument];
  if (sample < 0 || static_cast<uint32_t>(sample) >= record.sampleCount) return nullptr;
  return record.samples[sample];
}

}  // namespace

extern "C" {

const char* xmloop_version(void) { return XMLOOP_VERSION_STRING; }

uint32_t xmloop_version_number(void) { return XMLOOP_VERSION_NUMBER; }

xmloop_song* xmloop_open_memory(const void* data, size_t size, int* error, char* reason, size_t reason_size) {
  if (data == nullptr && size != 0) {
    Refuse(error, XMLOOP_ERROR_ARGUMENT, reason, reason_size, "no data");
    return nullptr;
  }
  static const uint8_t kNothing = 0;
  return Open(data == nullptr ? &kNothing : static_cast<const uint8_t*>(data), size, error, reason, reason_size);
}

xmloop_song* xmloop_open_file(const char* path, int* error, char* reason, size_t reason_size) {
  if (path == nullptr) {
    Refuse(error, XMLOOP_ERROR_ARGUMENT, reason, reason_size, "no file name");
    return nullptr;
  }
  struct stat info {};
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
    Refuse(error, XMLOOP_ERROR_IO, reason, reason_size, "is a directory");
    return nullptr;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    Refuse(error, XMLOOP_ERROR_IO, reason, reason_size, std::strerror(errno));
    return nullptr;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  const bool read = ReadWholeFile(file, &data, &size, error, reason, reason_size);
  std::fclose(file);
  if (!read) return nullptr;
  xmloop_song* song = Open(data, size, error, reason, reason_size);
  std::free(data);
  return song;
}

void xmloop_close(xmloop_song* song) {
  if (song == nullptr) return;
  FreeModule(song->engine.module);
  delete song;
}

size_t xmloop_render(xmloop_song* song, int16_t* frames, size_t frame_count) {
  return Render(song, frames, frame_count, [](const xmloop_song& s, uint32_t from, int16_t* out, uint32_t count) {
    std::memcpy(out, s.block + from * 2, count * 2 * sizeof(int16_t));
  });
}

size_t xmloop_render_float(xmloop_song* song, float* frames, size_t frame_count) {
  return Render(song, frames, frame_count, [](const xmloop_song& s, uint32_t from, float* out, uint32_t count) {
    for (uint32_t i = 0; i < count * 2; ++i) out[i] = s.area[from * 2 + i] * kFloatScale;
  });
}

void xmloop_set_repeat_count(xmloop_song* song, int32_t count) {
  if (song == nullptr) return;
  song->repeatCount = count < 0 ? -1 : count;
  song->looping = count < 0;
  song->passesLeft = count < 0 ? 0 : count;
  // From now on, the pass being played is the last but passesLeft: once the
  // song has ended, that is the next one.
  if (!song->looping) song->loopOffFrame = CurrentFrame(*song);
}

int32_t xmloop_get_repeat_count(const xmloop_song* song) { return song == nullptr ? -1 : song->repeatCount; }

uint64_t xmloop_duration_frames(const xmloop_song* song) { return song == nullptr ? 0 : song->durationFrames; }

double xmloop_duration_seconds(const xmloop_song* song) {
  return static_cast<double>(xmloop_duration_frames(song)) / kOutputRate;
}

void xmloop_get_position(const xmloop_song* song, xmloop_position* position) {
  if (song == nullptr || position == nullptr) return;
  const Module& module = *song->engine.module;
  // The last tick that started at or before the next frame to give.
  TickMark mark = MarkOf(song->engine, 0);
  if (song->blockReady) {
    for (uint32_t i = 0; i < song->markCount && song->marks[i].offset <= song->served; ++i) mark = song->marks[i];
  }
  *position = xmloop_position{};
  position->order = mark.order;
  position->pattern = module.orderTable[static_cast<size_t>(std::clamp(mark.order, 0, kOrderTableSize - 1))];
  position->row = mark.row;
  position->frame = CurrentFrame(*song);
  position->seconds = static_cast<double>(position->frame) / kOutputRate;
  position->passes = mark.passes;
  position->speed = std::max(mark.speed, 0);
  position->tempo = mark.framesPerTick == 0 ? 0 : static_cast<int32_t>(kTempoFrames / mark.framesPerTick);
}

void xmloop_restart(xmloop_song* song) {
  if (song != nullptr) Rewind(*song);
}

int xmloop_set_position_order_row(xmloop_song* song, int order, int row) {
  if (song == nullptr || row != 0) return 0;
  Rewind(*song);
  if (order < 0 || order >= song->engine.module->songLength) return 0;
  // The blocks before the order are mixed as playing mixes them, with every
  // voice unheard; from the order's first row start on, the voices are heard
  // again, so that every frame given is the frame a render from the start
  // gives there. The order changes only at row starts: the first tick that
  // finds it there is its first row start.
  const uint64_t heard = song->engine.voiceMask;
  song->engine.voiceMask = 0;
  bool reached = false;
  bool passEnded = false;
  uint32_t startOffset = 0;
  const uint64_t limit = song->durationFrames != 0 ? song->durationFrames : kPassSearchFrames;
  while (!reached && !passEnded && CurrentFrame(*song) <= limit) {
    MixNextBlock(*song, [&](Engine& engine, uint32_t offset) {
      if (reached || passEnded) return;
      if (engine.passesCompleted > 0) {
        passEnded = true;
      } else if (engine.module->position.order == order) {
        reached = true;
        startOffset = offset;
        engine.voiceMask = heard;
      }
    });
  }
  if (!reached) {
    Rewind(*song);
    return 0;
  }
  song->served = startOffset;
  return 1;
}

int xmloop_set_channel_muted(xmloop_song* song, int channel, int muted) {
  if (song == nullptr || channel < 0 || channel >= kMaxChannels) return 0;
  const uint32_t bit = uint32_t{1} << channel;
  song->mutedChannels = muted != 0 ? song->mutedChannels | bit : song->mutedChannels & ~bit;
  song->engine.voiceMask = HeardVoices(song->mutedChannels);
  return 1;
}

int xmloop_get_channel_muted(const xmloop_song* song, int channel) {
  if (song == nullptr || channel < 0 || channel >= kMaxChannels) return 0;
  return (song->mutedChannels >> channel) & 1 ? 1 : 0;
}

float xmloop_channel_level(const xmloop_song* song, int channel) {
  if (song == nullptr || channel < 0 || channel >= kMaxChannels || xmloop_get_channel_muted(song, channel)) return 0.0f;
  float level = 0.0f;
  for (const int v : {channel, channel + kPartnerVoiceOffset}) {
    const Voice& voice = song->engine.voices[static_cast<size_t>(v)];
    if (voice.sample != nullptr) level += static_cast<float>(voice.currentLeft + voice.currentRight) / 128.0f;
  }
  return std::min(level, 1.0f);
}

const char* xmloop_title(const xmloop_song* song) { return song == nullptr ? "" : song->engine.module->title.data(); }

const char* xmloop_tracker(const xmloop_song* song) {
  return song == nullptr ? "" : song->engine.module->tracker.data();
}

void xmloop_get_info(const xmloop_song* song, xmloop_song_info* info) {
  if (song == nullptr || info == nullptr) return;
  const Module& module = *song->engine.module;
  *info = xmloop_song_info{};
  info->channels = module.channelCount;
  info->song_length = module.songLength;
  info->restart_position = module.restartPosition;
  info->patterns = module.storedPatternCount;
  info->pattern_count = module.patternCount;
  info->instruments = module.instrumentCount;
  info->samples = song->sampleTotal;
  info->linear = IsLinear(module) ? 1 : 0;
  info->speed = module.defaultSpeed;
  info->tempo = module.defaultBpm;
  info->missing_bytes = module.missingBytes;
  info->header_complete = module.headerComplete ? 1 : 0;
}

int xmloop_order_pattern(const xmloop_song* song, int order) {
  if (song == nullptr || order < 0 || order >= song->engine.module->songLength) return -1;
  return song->engine.module->orderTable[static_cast<size_t>(order)];
}

int xmloop_pattern_rows(const xmloop_song* song, int pattern) {
  if (song == nullptr || pattern < 0 || pattern >= song->engine.module->patternCount) return 0;
  return song->engine.module->patterns[pattern].rowCount;
}

int xmloop_get_pattern_cell(const xmloop_song* song, int pattern, int row, int channel, xmloop_cell* cell) {
  if (cell == nullptr || row < 0 || channel < 0) return 0;
  const int rows = xmloop_pattern_rows(song, pattern);
  const Module* module = song == nullptr ? nullptr : song->engine.module;
  if (row >= rows || module == nullptr || channel >= module->channelCount) return 0;
  const NoteCell& stored =
      module->patterns[pattern].cells[static_cast<size_t>(row) * static_cast<size_t>(module->channelCount) +
                                      static_cast<size_t>(channel)];
  cell->note = stored.note == kKeyOffNote ? kFileKeyOffNote : stored.note;
  cell->instrument = stored.instrument;
  cell->volume = stored.volume;
  cell->effect = stored.effect;
  cell->param = stored.param;
  return 1;
}

const char* xmloop_instrument_name(const xmloop_song* song, int instrument) {
  if (song == nullptr || instrument < 0 || instrument >= song->engine.module->instrumentCount) return nullptr;
  return song->engine.module->instruments[instrument].name.data();
}

int xmloop_instrument_samples(const xmloop_song* song, int instrument) {
  if (song == nullptr || instrument < 0 || instrument >= song->engine.module->instrumentCount) return 0;
  return static_cast<int>(song->engine.module->instruments[instrument].sampleCount);
}

int xmloop_get_sample_info(const xmloop_song* song, int instrument, int sample, xmloop_sample_info* info) {
  const Sample* record = FindSample(song, instrument, sample);
  if (record == nullptr || info == nullptr) return 0;
  *info = xmloop_sample_info{};
  info->name = record->name.data();
  info->length = record->length;
  info->loop_start = record->loopStart;
  info->loop_length = record->loopLength;
  info->loop_kind = record->loopKind == kLoopForward    ? XMLOOP_LOOP_FORWARD
                    : record->loopKind == kLoopPingPong ? XMLOOP_LOOP_PINGPONG
                                                        : XMLOOP_LOOP_NONE;
  info->bits = record->storedBits;
  info->volume = record->volume;
  info->finetune = record->finetune;
  info->panning = static_cast<int32_t>(record->panning);
  info->relative_note = record->relativeNote;
  return 1;
}

}  // extern "C"
