// The song half of the public interface: one engine per song, rendered into
// the caller's buffers through the same loop as the player's ring.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "api/Settings.h"
#include "mixer/Convert.h"
#include "mixer/Mixer.h"
#include "mixer/Voice.h"
#include "module/Loader.h"
#include "module/ModSignature.h"
#include "module/Module.h"
#include "module/ModuleSource.h"
#include "player/Render.h"
#include "replay/Engine.h"
#include "replay/SongMap.h"
#include "xmloop/xmloop.h"

namespace {

using namespace xmloop;

// Bigger than any song the format can sensibly hold; a file is read whole.
constexpr size_t kLargestFile = XMLOOP_LARGEST_FILE;
constexpr float kFloatScale = 1.0f / 32768.0f;
// The bytes that tell whether a file begins as an XM module: the whole
// signature.
constexpr size_t kSignatureBytes = 17;
// The bytes that tell whether a file is an XM or a MOD, read before anything
// else of a file or a stream: a MOD's signature ends them.
constexpr size_t kHeadBytes = kModHeaderBytes;
static_assert(kHeadBytes == XMLOOP_PROBE_SIZE, "the probe looks at what a stream's head holds");
// The work all subsongs' measurements together may do: twice that of one.
constexpr uint64_t kSubsongSearchWork = 2 * kPassSearchWork;
constexpr int32_t kNoEnd = -1;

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
  // The song at the block's start, at each tick that starts in it, and at a
  // tick that starts right after it (begun at the block's end, so that the
  // position of the next frame is known once the block is given out).
  TickMark marks[kBlockFrames + 2];
  uint32_t markCount;
  // Set finetune (E5) overwrites a sample's finetune while the song plays:
  // restarting puts back what the file gave.
  int8_t finetunes[kMaxInstruments][kMaxSamplesPerInstrument];
  RenderSettings settings;
  uint32_t mutedChannels;  // bit c: channel c
  int32_t repeatCount;     // as set: -1 without end
  // The last pass the song plays, counted from the subsong's start; kNoEnd
  // without end (endless, or no end found).
  int64_t lastPass;
  int32_t sampleTotal;
  int32_t selected;  // subsong

  // Measured the first time a length, a subsong or a position is asked for
  // (the queries that ask are const: measuring changes nothing they show).
  mutable bool mapped;
  mutable int32_t subsongCount;
  mutable PassMap subsongs[kOrderTableSize];
  // One pass of the selected subsong in song time (44,100ths of a second), 0:
  // no end found.
  mutable uint64_t durationTime;
  // When the selected subsong's first pass first starts each row, order *
  // 256 + row; measured for the subsong rowStartsOf.
  mutable std::unique_ptr<uint64_t[]> rowStarts;
  mutable int32_t rowStartsOf;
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

// What the loader takes for an XM module; fewer bytes than it looks at
// could still begin one.
bool CouldBeginXm(const uint8_t* bytes, size_t size) {
  static const char kBegins[] = "Exte";
  return std::memcmp(bytes, kBegins, std::min<size_t>(size, 4)) == 0;
}

// What the loader takes for a MOD: a signature of the family at byte 1080.
bool IsModHead(const uint8_t* bytes, size_t size) {
  return size >= kHeadBytes && ReadModSignature(bytes + kModSignatureOffset).channels != 0;
}

void SaveFinetunes(xmloop_song& song) {
  const Module& module = *song.engine.module;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) song.finetunes[i][s] = instrument.samples[s]->finetune;
  }
}

// ---- Measuring ------------------------------------------------------------

bool LowestOrderLeft(const std::array<uint64_t, kOrderTableSize / 64>& covered, int32_t songLength, int32_t* order) {
  for (int32_t o = 0; o < songLength; ++o) {
    if ((covered[static_cast<size_t>(o / 64)] >> (o % 64) & 1) == 0) {
      *order = o;
      return true;
    }
  }
  return false;
}

// Finds the subsongs: the first begins at order 0, each further one at the
// lowest order no earlier one's first pass reaches.
void MapSubsongs(const xmloop_song& song) {
  if (song.mapped) return;
  const Module& module = *song.engine.module;
  std::array<uint64_t, kOrderTableSize / 64> covered{};
  uint64_t workLeft = kSubsongSearchWork;
  int32_t order = 0;
  song.subsongCount = 0;
  do {
    // Every subsong gets at least its first row, whatever the earlier ones cost.
    const MeasureLimits limits{kPassSearchFrames, std::max<uint64_t>(1, std::min(workLeft, kPassSearchWork))};
    PassMap& map = song.subsongs[song.subsongCount++];
    MeasurePasses(module, order, limits, nullptr, &map);
    workLeft -= std::min(workLeft, map.work);
    for (size_t w = 0; w < covered.size(); ++w) covered[w] |= map.ordersReached[w];
    covered[static_cast<size_t>(order / 64)] |= uint64_t{1} << (order % 64);
  } while (LowestOrderLeft(covered, module.songLength, &order));
  song.mapped = true;
  const PassMap& selected = song.subsongs[song.selected];
  song.durationTime = selected.ended ? selected.passEnds[0] : 0;
}

const PassMap& SelectedMap(const xmloop_song& song) {
  MapSubsongs(song);
  return song.subsongs[song.selected];
}

// The selected subsong's row start times; null when there is no memory.
const uint64_t* RowStarts(const xmloop_song& song) {
  const PassMap& map = SelectedMap(song);
  if (song.rowStartsOf == song.selected && song.rowStarts != nullptr) return song.rowStarts.get();
  const Module& module = *song.engine.module;
  if (song.rowStarts == nullptr) {
    song.rowStarts.reset(new (std::nothrow) uint64_t[static_cast<size_t>(kOrderTableSize) * 256]);
    if (song.rowStarts == nullptr) return nullptr;
  }
  // The same measurement again, as far as it went, with the rows noted.
  PassMap again;
  MeasurePasses(module, map.firstOrder, MeasureLimits{kPassSearchFrames, map.work}, song.rowStarts.get(), &again);
  song.rowStartsOf = song.selected;
  return song.rowStarts.get();
}

// The output frame at which the tick that starts `time` 44,100ths of a
// second after the subsong's start begins.
uint64_t FrameAtSongTime(const xmloop_song& song, uint64_t time) {
  return OutputFrames(time, static_cast<uint32_t>(song.settings.sampleRate));
}

// ---- Playing --------------------------------------------------------------

uint64_t CurrentFrame(const xmloop_song& song) { return song.blockReady ? song.blockStart + song.served : song.blockStart; }

TickMark MarkOf(const Engine& engine, uint32_t offset) {
  const SongPosition& p = engine.module->position;
  return TickMark{offset, p.order, p.row, p.speed, p.framesPerTick, engine.passesCompleted};
}

// The mark of the next frame to give: the last tick that started at or
// before it.
TickMark CurrentMark(const xmloop_song& song) {
  TickMark mark = MarkOf(song.engine, 0);
  if (song.blockReady) {
    for (uint32_t i = 0; i < song.markCount && song.marks[i].offset <= song.served; ++i) mark = song.marks[i];
  }
  return mark;
}

int64_t LastPassFor(const xmloop_song& song, int64_t currentPass) {
  if (song.repeatCount < 0) return kNoEnd;
  // A song whose end is not found plays on whatever the count.
  if (!SelectedMap(song).ended) return kNoEnd;
  return currentPass + song.repeatCount;
}

// The state of a song just loaded, at the selected subsong's first row:
// channels, voices and position reset, the finetunes the file gave.
void Rewind(xmloop_song& song) {
  Module& module = *song.engine.module;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) instrument.samples[s]->finetune = song.finetunes[i][s];
  }
  ResetSong(song.engine);
  // Only a measured song can have another subsong selected.
  if (song.selected != 0) module.position.order = song.subsongs[song.selected].firstOrder;
  song.engine.voiceMask = HeardVoices(song.mutedChannels);
  song.blockReady = false;
  song.blockStart = 0;
  song.served = 0;
  song.markCount = 0;
  song.lastPass = LastPassFor(song, 0);
}

// Mixes the next block of the song; converts it unless it is only run
// through (heard is false: every voice unheard, nothing kept).
void MixNextBlock(xmloop_song& song, bool heard) {
  if (song.blockReady) song.blockStart += kBlockFrames;
  ApplyRenderSettings(song.settings, song.engine);
  Engine& engine = song.engine;
  const uint64_t heardVoices = engine.voiceMask;
  if (!heard) engine.voiceMask = 0;
  song.markCount = 0;
  song.marks[song.markCount++] = MarkOf(engine, 0);
  const auto mark = [&song](Engine& e, uint32_t offset) {
    TickMark& last = song.marks[song.markCount - 1];
    if (last.offset == offset) {
      last = MarkOf(e, offset);
    } else {
      song.marks[song.markCount++] = MarkOf(e, offset);
    }
  };
  MixFrames(engine, song.area, kBlockFrames, MixVoices, mark);
  SongPosition& position = engine.module->position;
  if (position.framesLeft == 0) {
    // A tick starts right after the block: begin it now, as the next block
    // would first thing (nothing of it is mixed yet), so that the position
    // after the block's last frame is that tick's.
    // (At a low rate a tick can last no frame: the next one starts there too.)
    do {
      position.framesLeft = AdvanceTick(engine);
      mark(engine, kBlockFrames);
    } while (position.framesLeft == 0);
  }
  engine.voiceMask = heardVoices;
  if (heard) ConvertBlock(song.area, song.block, kBlockFrames * 2);
  song.blockReady = true;
  song.served = 0;
}

// The frames of the current block the caller may have: all of them, or
// those before the end of the last pass.
uint32_t BlockLimit(const xmloop_song& song) {
  if (song.lastPass == kNoEnd) return kBlockFrames;
  for (uint32_t i = 0; i < song.markCount; ++i) {
    if (song.marks[i].passes > song.lastPass) return song.marks[i].offset;
  }
  return kBlockFrames;
}

// Whether the song stands where a render from its start at today's rate
// would: not when the rate changed on the way (the ticks after the change
// are counted from it) or is about to change with the next block.
bool FromTheStart(const xmloop_song& song) {
  const Engine& engine = song.engine;
  return !song.blockReady ||
         (engine.rateStart == 0 && engine.outputRate == static_cast<uint32_t>(song.settings.sampleRate));
}

// Moves the song to output frame `frame` of a render from the subsong's
// start: the blocks before it run unheard, the block that holds it is mixed
// heard. Goes on from where the song is when that is on the way.
void MoveToFrame(xmloop_song& song, uint64_t frame) {
  const uint64_t target = frame / kBlockFrames * kBlockFrames;
  if (song.blockReady && song.blockStart == target && FromTheStart(song)) {
    song.served = static_cast<uint32_t>(frame - target);
    return;
  }
  const bool onTheWay = FromTheStart(song) && (song.blockReady ? song.blockStart < target : song.blockStart <= target);
  if (!onTheWay) Rewind(song);
  for (;;) {
    const uint64_t next = song.blockReady ? song.blockStart + kBlockFrames : song.blockStart;
    if (next >= target) break;
    MixNextBlock(song, false);
  }
  MixNextBlock(song, true);
  song.served = static_cast<uint32_t>(frame - target);
}

// The frame at which the song ends, when that is known without playing.
bool EndFrame(const xmloop_song& song, uint64_t* frame) {
  uint64_t time = 0;
  if (song.lastPass == kNoEnd || !PassEndTime(SelectedMap(song), static_cast<uint64_t>(song.lastPass), &time)) {
    return false;
  }
  *frame = FrameAtSongTime(song, time);
  return true;
}

// A seek within the passes the repeat count allows: refused at once when the
// end is known, else found out by going there (and back, when it is past the
// end).
bool SeekFrame(xmloop_song& song, uint64_t frame) {
  uint64_t end = 0;
  if (song.lastPass != kNoEnd && EndFrame(song, &end)) {
    if (frame > end) return false;
    MoveToFrame(song, frame);
    return true;
  }
  const uint64_t before = CurrentFrame(song);
  MoveToFrame(song, frame);
  const uint32_t limit = BlockLimit(song);
  const bool past = song.served > limit || (limit == 0 && song.lastPass != kNoEnd && song.marks[0].passes > song.lastPass);
  if (past) {
    MoveToFrame(song, before);
    return false;
  }
  return true;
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
  song->repeatCount = -1;
  song->rowStartsOf = -1;
  for (int i = 0; i < module->instrumentCount; ++i) song->sampleTotal += static_cast<int32_t>(module->instruments[i].sampleCount);
  SaveFinetunes(*song);
  Rewind(*song);
  // The mixer's instruction set is chosen here (and an XMLOOP_MIXER_PATH
  // this machine lacks said here), once, so that no render initialises or
  // prints anything.
  ActiveMixerPath();
  return song;
}

// ---- Reading a song whole -----------------------------------------------

// Bytes read one piece after another: a file, a pipe, the caller's callbacks.
struct ByteStream {
  int64_t (*read)(void* user, void* buffer, size_t size);  // bytes read, 0 at the end, -1 on failure
  void* user;
  int64_t knownSize;  // bytes left to read, or -1 when not known
  const char* (*failure)(void* user);  // why the last read failed
};

// Reads until count bytes or the end; -1 on failure.
int64_t ReadFully(const ByteStream& stream, uint8_t* buffer, size_t count) {
  size_t used = 0;
  while (used < count) {
    const int64_t got = stream.read(stream.user, buffer + used, count - used);
    if (got < 0) return -1;
    if (got == 0) break;
    used += static_cast<size_t>(std::min<int64_t>(got, static_cast<int64_t>(count - used)));
  }
  return static_cast<int64_t>(used);
}

bool RefuseTooLarge(int* error, char* reason, size_t reasonSize) {
  Refuse(error, XMLOOP_ERROR_TOO_LARGE, reason, reasonSize, "the file is larger than 256 MB: not an XM song");
  return false;
}

// Opens the song a stream holds. Its first bytes are read alone and what
// does not begin as an XM module is refused at once; the rest is read within
// the size limit, never holding more than one byte beyond it.
xmloop_song* OpenStream(const ByteStream& stream, int* error, char* reason, size_t reasonSize) {
  uint8_t head[kHeadBytes];
  const int64_t headBytes = ReadFully(stream, head, sizeof head);
  if (headBytes < 0) {
    Refuse(error, XMLOOP_ERROR_IO, reason, reasonSize, stream.failure(stream.user));
    return nullptr;
  }
  // The loader gives the refusal its words.
  const size_t headSize = static_cast<size_t>(headBytes);
  const bool xm = headSize >= 4 && CouldBeginXm(head, headSize);
  if (!xm && !IsModHead(head, headSize)) return Open(head, headSize, error, reason, reasonSize);
  if (stream.knownSize >= 0 && static_cast<uint64_t>(stream.knownSize) > kLargestFile) {
    RefuseTooLarge(error, reason, reasonSize);
    return nullptr;
  }
  // One byte more than the size, to see the end; a stream of unknown size
  // grows the buffer, but never past the limit and one byte.
  size_t capacity = stream.knownSize >= 0 ? static_cast<size_t>(stream.knownSize) + 1 : size_t{1} << 16;
  capacity = std::clamp(capacity, sizeof head + 1, kLargestFile + 1);
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes(static_cast<uint8_t*>(std::malloc(capacity)), &std::free);
  size_t used = static_cast<size_t>(headBytes);
  if (bytes != nullptr) std::memcpy(bytes.get(), head, used);
  while (bytes != nullptr) {
    const int64_t got = ReadFully(stream, bytes.get() + used, capacity - used);
    if (got < 0) {
      Refuse(error, XMLOOP_ERROR_IO, reason, reasonSize, stream.failure(stream.user));
      return nullptr;
    }
    used += static_cast<size_t>(got);
    if (used < capacity) break;
    if (used > kLargestFile) {
      RefuseTooLarge(error, reason, reasonSize);
      return nullptr;
    }
    const size_t grown = std::min(capacity * 2, kLargestFile + 1);
    uint8_t* larger = static_cast<uint8_t*>(std::realloc(bytes.get(), grown));
    if (larger == nullptr) break;
    bytes.release();
    bytes.reset(larger);
    capacity = grown;
  }
  if (bytes == nullptr || used == capacity) {
    Refuse(error, XMLOOP_ERROR_NO_MEMORY, reason, reasonSize, "not enough memory to load the song");
    return nullptr;
  }
  return Open(bytes.get(), used, error, reason, reasonSize);
}

struct FileReading {
  std::FILE* file;
  int code;  // errno of the failed read
};

int64_t ReadFile(void* user, void* buffer, size_t size) {
  FileReading& reading = *static_cast<FileReading*>(user);
  const size_t got = std::fread(buffer, 1, size, reading.file);
  if (got == 0 && std::ferror(reading.file)) {
    reading.code = errno;
    return -1;
  }
  return static_cast<int64_t>(got);
}

const char* FileFailure(void* user) {
  const int code = static_cast<FileReading*>(user)->code;
  return code == EISDIR ? "is a directory" : std::strerror(code);
}

struct CallbackReading {
  const xmloop_io* io;
  void* user;
};

int64_t ReadCallback(void* user, void* buffer, size_t size) {
  const CallbackReading& reading = *static_cast<CallbackReading*>(user);
  const int64_t got = reading.io->read(reading.user, buffer, size);
  return got < 0 ? -1 : std::min<int64_t>(got, static_cast<int64_t>(size));
}

const char* CallbackFailure(void*) { return "the read callback failed"; }

// Bytes left from the position the callbacks stand at, or -1 when they
// cannot tell; false when they lost the position.
bool CallbackSize(const xmloop_io& io, void* user, int64_t* size) {
  *size = -1;
  if (io.seek == nullptr || io.tell == nullptr) return true;
  const int64_t here = io.tell(user);
  if (here < 0 || io.seek(user, 0, 2) != 0) return true;
  const int64_t end = io.tell(user);
  if (io.seek(user, here, 0) != 0) return false;
  if (end >= here) *size = end - here;
  return true;
}

template <typename Out, typename Copy>
size_t Render(xmloop_song* song, Out* frames, size_t frameCount, Copy copy) {
  if (song == nullptr || frames == nullptr) return 0;
  size_t written = 0;
  while (written < frameCount) {
    if (!song->blockReady || song->served == kBlockFrames) MixNextBlock(*song, true);
    const uint32_t limit = BlockLimit(*song);
    if (song->served >= limit) break;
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

namespace xmloop {

RenderSettings& SettingsOf(xmloop_song& song) { return song.settings; }
const RenderSettings& SettingsOf(const xmloop_song& song) { return song.settings; }

}  // namespace xmloop

extern "C" {

const char* xmloop_version(void) { return XMLOOP_VERSION_STRING; }

uint32_t xmloop_version_number(void) { return XMLOOP_VERSION_NUMBER; }

const char* xmloop_mixer_path(void) { return MixerPathName(ActiveMixerPath()); }

int xmloop_probe(const void* data, size_t size) {
  if (data == nullptr) return size == 0 ? XMLOOP_PROBE_NEED_MORE : XMLOOP_PROBE_NO;
  // The whole XM signature, whatever the case of its letters (the loader
  // takes less: a damaged file that begins with "Exte" still opens, but a
  // program choosing among players wants no false yes).
  static const char kSignature[] = "Extended Module: ";
  static_assert(sizeof kSignature - 1 == kSignatureBytes, "the whole XM signature");
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const size_t looked = std::min(size, kSignatureBytes);
  bool xm = true;
  for (size_t i = 0; i < looked && xm; ++i) {
    xm = std::tolower(bytes[i]) == std::tolower(static_cast<unsigned char>(kSignature[i]));
  }
  if (xm) return looked < kSignatureBytes ? XMLOOP_PROBE_NEED_MORE : XMLOOP_PROBE_YES;
  // Any bytes can begin a MOD: its signature comes at byte 1080.
  if (size < kHeadBytes) return XMLOOP_PROBE_NEED_MORE;
  const ModSignature signature = ReadModSignature(bytes + kModSignatureOffset);
  return signature.channels >= 1 && signature.channels <= kMaxChannels ? XMLOOP_PROBE_YES : XMLOOP_PROBE_NO;
}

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
  // Unbuffered: the head is read alone (a device that never ends is refused
  // after its 1,084 bytes), the rest in the reader's large pieces.
  std::setvbuf(file, nullptr, _IONBF, 0);
  FileReading reading{file, 0};
  ByteStream stream{ReadFile, &reading, -1, FileFailure};
  // A regular file says its size; a pipe or a device is read to its end.
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) stream.knownSize = static_cast<int64_t>(info.st_size);
  xmloop_song* song = OpenStream(stream, error, reason, reason_size);
  std::fclose(file);
  return song;
}

xmloop_song* xmloop_open_io(const xmloop_io* io, void* user, int* error, char* reason, size_t reason_size) {
  if (io == nullptr || io->read == nullptr) {
    Refuse(error, XMLOOP_ERROR_ARGUMENT, reason, reason_size, "no read callback");
    return nullptr;
  }
  CallbackReading reading{io, user};
  ByteStream stream{ReadCallback, &reading, -1, CallbackFailure};
  if (!CallbackSize(*io, user, &stream.knownSize)) {
    Refuse(error, XMLOOP_ERROR_IO, reason, reason_size, "the seek callback cannot go back to where it started");
    return nullptr;
  }
  return OpenStream(stream, error, reason, reason_size);
}

void xmloop_close(xmloop_song* song) {
  if (song == nullptr) return;
  FreeModule(song->engine.module);
  delete song;
}

size_t xmloop_render(xmloop_song* song, int16_t* frames, size_t frame_count) {
  return Render(song, frames, frame_count, [](const xmloop_song& s, uint32_t from, int16_t* out, uint32_t count) {
    const OutputStage& stage = s.settings.stage;
    if (!stage.separate && !stage.amplify) {
      std::memcpy(out, s.block + from * 2, count * 2 * sizeof(int16_t));
      return;
    }
    // Separation and gain as the frames are given, so that a change is
    // heard from the next frame; the block keeps the mix as it was mixed.
    alignas(64) float staged[kBlockFrames * 2];
    ApplyOutputStage(stage, s.area + from * 2, staged, count);
    ConvertBlock(staged, out, count * 2);
  });
}

size_t xmloop_render_float(xmloop_song* song, float* frames, size_t frame_count) {
  return Render(song, frames, frame_count, [](const xmloop_song& s, uint32_t from, float* out, uint32_t count) {
    const OutputStage& stage = s.settings.stage;
    if (stage.separate || stage.amplify) {
      ApplyOutputStage(stage, s.area + from * 2, out, count);
      for (uint32_t i = 0; i < count * 2; ++i) out[i] *= kFloatScale;
      return;
    }
    for (uint32_t i = 0; i < count * 2; ++i) out[i] = s.area[from * 2 + i] * kFloatScale;
  });
}

void xmloop_set_repeat_count(xmloop_song* song, int32_t count) {
  if (song == nullptr) return;
  song->repeatCount = count < 0 ? -1 : count;
  // The pass being played is the one of the next frame: once the song has
  // ended, that is the pass after the last.
  song->lastPass = LastPassFor(*song, CurrentMark(*song).passes);
}

int32_t xmloop_get_repeat_count(const xmloop_song* song) { return song == nullptr ? -1 : song->repeatCount; }

uint64_t xmloop_duration_frames(const xmloop_song* song) {
  if (song == nullptr) return 0;
  MapSubsongs(*song);
  return FrameAtSongTime(*song, song->durationTime);
}

double xmloop_duration_seconds(const xmloop_song* song) {
  if (song == nullptr) return 0.0;
  MapSubsongs(*song);
  return static_cast<double>(song->durationTime) / kSongRate;
}

void xmloop_get_position(const xmloop_song* song, xmloop_position* position) {
  if (song == nullptr || position == nullptr) return;
  const Module& module = *song->engine.module;
  const TickMark mark = CurrentMark(*song);
  *position = xmloop_position{};
  position->order = mark.order;
  position->pattern = module.orderTable[static_cast<size_t>(std::clamp(mark.order, 0, kOrderTableSize - 1))];
  position->row = mark.row;
  position->subsong = song->selected;
  position->frame = CurrentFrame(*song);
  position->seconds = static_cast<double>(position->frame) / song->settings.sampleRate;
  position->passes = mark.passes;
  position->speed = std::max(mark.speed, 0);
  position->tempo = mark.framesPerTick == 0 ? 0 : static_cast<int32_t>(kTempoFrames / mark.framesPerTick);
}

void xmloop_restart(xmloop_song* song) {
  if (song != nullptr) Rewind(*song);
}

int xmloop_seek_seconds(xmloop_song* song, double seconds) {
  if (song == nullptr || !(seconds >= 0.0)) return 0;
  const double frame = std::nearbyint(seconds * song->settings.sampleRate);
  // Beyond any song's reach (and beyond what a frame count holds).
  if (!(frame < 9.0e15)) return 0;
  return SeekFrame(*song, static_cast<uint64_t>(frame)) ? 1 : 0;
}

int xmloop_set_position_order_row(xmloop_song* song, int order, int row) {
  if (song == nullptr || order < 0 || order >= song->engine.module->songLength || row < 0 || row >= 256) return 0;
  // The measurement knows which rows the pass starts, and when: what it
  // never reaches is refused without running anything.
  const uint64_t* starts = RowStarts(*song);
  if (starts == nullptr) return 0;
  const uint64_t time = starts[static_cast<size_t>(order) * 256 + static_cast<size_t>(row)];
  if (time == kNotReached) return 0;
  return SeekFrame(*song, FrameAtSongTime(*song, time)) ? 1 : 0;
}

int xmloop_subsong_count(const xmloop_song* song) {
  if (song == nullptr) return 0;
  MapSubsongs(*song);
  return song->subsongCount;
}

int xmloop_select_subsong(xmloop_song* song, int subsong) {
  if (song == nullptr || subsong < 0 || subsong >= xmloop_subsong_count(song)) return 0;
  song->selected = subsong;
  const PassMap& map = song->subsongs[subsong];
  song->durationTime = map.ended ? map.passEnds[0] : 0;
  Rewind(*song);
  return 1;
}

int xmloop_selected_subsong(const xmloop_song* song) { return song == nullptr ? 0 : song->selected; }

int xmloop_get_subsong_info(const xmloop_song* song, int subsong, xmloop_subsong_info* info) {
  if (song == nullptr || info == nullptr || subsong < 0 || subsong >= xmloop_subsong_count(song)) return 0;
  const PassMap& map = song->subsongs[subsong];
  *info = xmloop_subsong_info{};
  info->first_order = map.firstOrder;
  info->orders = std::max(map.orderCount, 1);
  info->duration_seconds = map.ended ? static_cast<double>(map.passEnds[0]) / kSongRate : 0.0;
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

// The loader's record of a cut is passed on as it is.
static_assert(static_cast<int>(FileCut::None) == XMLOOP_CUT_NONE &&
              static_cast<int>(FileCut::Header) == XMLOOP_CUT_HEADER &&
              static_cast<int>(FileCut::Pattern) == XMLOOP_CUT_PATTERN &&
              static_cast<int>(FileCut::Instrument) == XMLOOP_CUT_INSTRUMENT &&
              static_cast<int>(FileCut::Samples) == XMLOOP_CUT_SAMPLES &&
              static_cast<int>(FileCut::Between) == XMLOOP_CUT_BETWEEN);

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
  info->missing_at_least = module.missingAtLeast ? 1 : 0;
  info->cut_in = static_cast<int32_t>(module.cutIn);
  info->first_incomplete_pattern = module.firstIncompletePattern;
  info->first_incomplete_instrument = module.firstIncompleteInstrument;
  info->first_incomplete_samples = module.firstIncompleteSamples;
  info->format = IsProTracker(module) ? XMLOOP_FORMAT_MOD : XMLOOP_FORMAT_XM;
  static_assert(sizeof info->signature > kModSignatureBytes, "a MOD's signature and its NUL");
  std::memcpy(info->signature, module.signature.data(), module.signature.size());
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
