// The song's getters of the public interface: each reads what the song's
// opening measured or where its cursor stands, and computes nothing more.
#include <algorithm>
#include <cstring>

#include "api/Refusal.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "song/Cursor.h"
#include "song/SongState.h"
#include "xmloop/xmloop.h"

using namespace xmloop;

namespace {

// One pass of the selected subsong in song time, 0: no end found.
uint64_t SelectedDuration(const xmloop_song& song) {
  return PassDuration(song.model.measurement.subsongs[song.selected]);
}

// Guards the index into the module's instruments. On failure the refusal is already recorded, so
// callers just return their own failure value.
bool HasInstrument(const xmloop_song& song, int32_t instrument) {
  if (instrument >= 0 && instrument < song.model.module->instrumentCount) return true;
  RecordRefusal(song, XMLOOP_ERROR_RANGE, "no such instrument");
  return false;
}

bool HasSample(const xmloop_song& song, int32_t instrument, int32_t sample) {
  // The instrument comes first because the next line indexes with it. Its refusal stands, so a bad
  // instrument is not reported as a bad sample.
  if (!HasInstrument(song, instrument)) return false;
  // sampleCount is unsigned, so a negative sample is ruled out before the cast.
  if (sample >= 0 && static_cast<uint32_t>(sample) < song.model.module->instruments[instrument].sampleCount) return true;
  RecordRefusal(song, XMLOOP_ERROR_RANGE, "no such sample");
  return false;
}

bool HasChannel(const xmloop_song& song, int32_t channel) {
  if (channel >= 0 && channel < kMaxChannels) return true;
  RecordRefusal(song, XMLOOP_ERROR_RANGE, "no such channel");
  return false;
}

// The names are offsets into one text buffer held by the song, so the returned pointer is good
// only while the song is open.
const char* NameText(const xmloop_song& song, uint32_t at) { return song.names.text.get() + at; }

}  // namespace

extern "C" {

uint64_t xmloop_duration_frames(const xmloop_song* song) {
  if (song == nullptr) return 0;
  // The pass is measured in song time and converted to the song's output frames here. The count in
  // seconds needs no such step and divides by kSongRate. Both are 0 when no end was found.
  return FrameAtSongTime(*song, SelectedDuration(*song));
}

double xmloop_duration_seconds(const xmloop_song* song) {
  if (song == nullptr) return 0.0;
  return static_cast<double>(SelectedDuration(*song)) / kSongRate;
}

int32_t xmloop_get_position(const xmloop_song* song, xmloop_position* position) {
  if (song == nullptr || !CanFill(*song, position)) return 0;
  const Module& module = *song->model.module;
  const TickMark mark = CurrentMark(*song);
  // Starts from zeros, so fields not set below reach the caller as 0 and not as leftover memory.
  xmloop_position filled{};
  filled.order = mark.order;
  // The order is clamped only for the table lookup. An order of -1 would read entry 0, while
  // filled.order still reports -1.
  filled.pattern = module.orderTable[static_cast<size_t>(std::clamp(mark.order, 0, kOrderTableSize - 1))];
  filled.row = mark.row;
  filled.subsong = song->selected;
  filled.frame = CurrentFrame(*song);
  filled.seconds = CurrentSeconds(*song);
  filled.passes = mark.passes;
  filled.speed = std::max(mark.speed, 0);
  // Tick length and tempo are inverse: a tick half as long means twice the tempo. The result is
  // cut to a whole number, and a tick length of 0 gives 0 and avoids the division.
  filled.tempo = mark.framesPerTick == 0 ? 0 : static_cast<int32_t>(kTempoFrames / mark.framesPerTick);
  return Deliver(filled, position);
}

const char* xmloop_duration_unknown_reason(const xmloop_song* song) {
  if (song == nullptr) return "";
  const PassMap& map = song->model.measurement.subsongs[song->selected];
  // An empty text means that the duration is known, or that there is no song.
  if (map.ended) return "";
  return map.searchEnd == SearchEnd::TimeLimit ? "no end found within 2 hours of audio"
                                               : "no end found within the work the search may do";
}

int32_t xmloop_subsong_count(const xmloop_song* song) {
  if (song == nullptr) return 0;
  return song->model.measurement.subsongCount;
}

int32_t xmloop_selected_subsong(const xmloop_song* song) { return song == nullptr ? 0 : song->selected; }

int32_t xmloop_get_subsong_info(const xmloop_song* song, int32_t subsong, xmloop_subsong_info* info) {
  if (song == nullptr || !CanFill(*song, info)) return 0;
  // The check must come before the measurement's subsongs are indexed.
  if (subsong < 0 || subsong >= xmloop_subsong_count(song)) return Refuse(*song, XMLOOP_ERROR_RANGE, "no such subsong");
  const PassMap& map = song->model.measurement.subsongs[subsong];
  xmloop_subsong_info filled{};
  filled.first_order = map.firstOrder;
  // A map that counts no orders is reported as one order long.
  filled.orders = std::max(map.orderCount, 1);
  filled.duration_seconds = static_cast<double>(PassDuration(map)) / kSongRate;
  return Deliver(filled, info);
}

int32_t xmloop_get_channel_muted(const xmloop_song* song, int32_t channel) {
  // -1 marks a null song or a bad channel, so callers must not take a result other than 0 for
  // muted without checking for it.
  if (song == nullptr || !HasChannel(*song, channel)) return -1;
  // One bit per channel: with mutedChannels 5 (binary 101), channel 2 gives 1 and channel 1 gives
  // 0.
  return (song->mutedChannels >> channel) & 1 ? 1 : 0;
}

float xmloop_channel_level(const xmloop_song* song, int32_t channel) {
  if (song == nullptr || !HasChannel(*song, channel)) return -1.0f;
  // The channel has passed its check, so the -1 of the call cannot occur here. A muted channel is
  // silent whatever its voices hold.
  if (xmloop_get_channel_muted(song, channel) != 0) return 0.0f;
  float level = 0.0f;
  // A channel sounds through two voices, its own and the one kPartnerVoiceOffset further on, and
  // the level is their sum.
  for (const int v : {channel, channel + kPartnerVoiceOffset}) {
    const Voice& voice = song->cursor.engine.voices[static_cast<size_t>(v)];
    // A voice without a sample adds nothing, even if volumes are left in it. Left 32 and right 32
    // give 64 / 128 = 0.5.
    if (voice.sample != nullptr) level += static_cast<float>(voice.currentLeft + voice.currentRight) / 128.0f;
  }
  // The sum can pass full level: two voices at 0.75 make 1.5, which is reported as 1.
  return std::min(level, 1.0f);
}

const char* xmloop_title(const xmloop_song* song) { return song == nullptr ? "" : NameText(*song, song->names.title); }

const char* xmloop_tracker(const xmloop_song* song) {
  return song == nullptr ? "" : NameText(*song, song->names.tracker);
}

int32_t xmloop_get_name_bytes(const xmloop_song* song, int32_t kind, int32_t instrument, int32_t sample,
                              const uint8_t** bytes) {
  // Cleared before the checks, so a failed call leaves null and not an old pointer.
  if (bytes != nullptr) *bytes = nullptr;
  if (song == nullptr) return -1;
  if (bytes == nullptr) {
    RecordRefusal(*song, XMLOOP_ERROR_ARGUMENT, "nowhere to put the bytes");
    return -1;
  }
  const Module& module = *song->model.module;
  // Stays null on each refused path of the switch, where the reason has already been recorded. The
  // one test after the switch then covers them all.
  const char* stored = nullptr;
  switch (kind) {
    case XMLOOP_NAME_TITLE:
      stored = module.title.data();
      break;
    case XMLOOP_NAME_TRACKER:
      stored = module.tracker.data();
      break;
    case XMLOOP_NAME_INSTRUMENT:
      if (HasInstrument(*song, instrument)) stored = module.instruments[instrument].name.data();
      break;
    case XMLOOP_NAME_SAMPLE:
      if (HasSample(*song, instrument, sample)) stored = module.instruments[instrument].samples[sample]->name.data();
      break;
    default:
      RecordRefusal(*song, XMLOOP_ERROR_RANGE, "no such kind of name");
      break;
  }
  if (stored == nullptr) return -1;
  *bytes = reinterpret_cast<const uint8_t*>(stored);
  // The stored names must end in a NUL for this. An empty name gives 0 with a pointer that is not
  // null, which tells it from the -1 of a failure. The bytes are the module's own, while
  // xmloop_title and its like read the song's text buffer.
  return static_cast<int32_t>(std::strlen(stored));
}

// The loader's record of a cut is passed on as it is.
static_assert(static_cast<int>(FileCut::None) == XMLOOP_CUT_NONE &&
              static_cast<int>(FileCut::Header) == XMLOOP_CUT_HEADER &&
              static_cast<int>(FileCut::Pattern) == XMLOOP_CUT_PATTERN &&
              static_cast<int>(FileCut::Instrument) == XMLOOP_CUT_INSTRUMENT &&
              static_cast<int>(FileCut::Samples) == XMLOOP_CUT_SAMPLES &&
              static_cast<int>(FileCut::Between) == XMLOOP_CUT_BETWEEN);

int32_t xmloop_get_song_info(const xmloop_song* song, xmloop_song_info* info) {
  if (song == nullptr || !CanFill(*song, info)) return 0;
  const Module& module = *song->model.module;
  xmloop_song_info filled{};
  // The assignments below go through info, which now points to the local struct, and out keeps the
  // caller's. Writing straight to the caller's could run past the end of a shorter struct; Deliver
  // copies only what fits.
  xmloop_song_info* const out = info;
  info = &filled;
  info->channels = module.channelCount;
  info->song_length = module.songLength;
  info->restart_position = module.restartPosition;
  info->patterns = module.storedPatternCount;
  // This is the count that bounds xmloop_pattern_rows and xmloop_get_pattern_cell; the one above
  // is kept apart from it.
  info->pattern_count = module.patternCount;
  info->instruments = module.instrumentCount;
  info->samples = song->model.sampleTotal;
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
  // The bytes after the copied ones are still zero from the struct's initialisation and end the
  // text.
  std::memcpy(info->signature, module.signature.data(), module.signature.size());
  return Deliver(filled, out);
}

int32_t xmloop_order_pattern(const xmloop_song* song, int32_t order) {
  if (song == nullptr) return -1;
  // The song's length is the bound, not the size of the table, so entries after the song's end are
  // refused. The pattern number returned is not compared with patternCount; xmloop_pattern_rows
  // does that for itself.
  if (order < 0 || order >= song->model.module->songLength) {
    RecordRefusal(*song, XMLOOP_ERROR_RANGE, "no such order");
    return -1;
  }
  return song->model.module->orderTable[static_cast<size_t>(order)];
}

int32_t xmloop_pattern_rows(const xmloop_song* song, int32_t pattern) {
  if (song == nullptr) return -1;
  if (pattern < 0 || pattern >= song->model.module->patternCount) {
    RecordRefusal(*song, XMLOOP_ERROR_RANGE, "no such pattern");
    return -1;
  }
  return song->model.module->patterns[pattern].rowCount;
}

int32_t xmloop_get_pattern_cell(const xmloop_song* song, int32_t pattern, int32_t row, int32_t channel,
                                xmloop_cell* cell) {
  if (song == nullptr || !CanFill(*song, cell)) return 0;
  // Checks the pattern as well: a bad one gives -1, with the refusal already recorded.
  const int32_t rows = xmloop_pattern_rows(song, pattern);
  if (rows < 0) return 0;
  const Module& module = *song->model.module;
  if (row < 0 || row >= rows) return Refuse(*song, XMLOOP_ERROR_RANGE, "no such row");
  // Here the module's own channel count is the bound, because it is the width of a row of cells. A
  // larger channel would land in the next row.
  if (channel < 0 || channel >= module.channelCount) return Refuse(*song, XMLOOP_ERROR_RANGE, "no such channel");
  // Cells are stored row by row: with 8 channels, row 3 and channel 2 are cell 3 * 8 + 2 = 26.
  const NoteCell& stored =
      module.patterns[pattern].cells[static_cast<size_t>(row) * static_cast<size_t>(module.channelCount) +
                                     static_cast<size_t>(channel)];
  xmloop_cell filled{};
  // The module holds a key-off under its own note value; callers get the value used in files.
  filled.note = stored.note == kKeyOffNote ? kFileKeyOffNote : stored.note;
  filled.instrument = stored.instrument;
  filled.volume = stored.volume;
  filled.effect = stored.effect;
  filled.param = stored.param;
  return Deliver(filled, cell);
}

const char* xmloop_instrument_name(const xmloop_song* song, int32_t instrument) {
  if (song == nullptr || !HasInstrument(*song, instrument)) return "";
  return NameText(*song, song->names.instruments[instrument]);
}

int32_t xmloop_instrument_samples(const xmloop_song* song, int32_t instrument) {
  // -1 keeps a bad instrument apart from one that has no samples, which gives 0.
  if (song == nullptr || !HasInstrument(*song, instrument)) return -1;
  return static_cast<int32_t>(song->model.module->instruments[instrument].sampleCount);
}

int32_t xmloop_get_sample_info(const xmloop_song* song, int32_t instrument, int32_t sample, xmloop_sample_info* info) {
  if (song == nullptr || !CanFill(*song, info)) return 0;
  // Must pass before the sample's pointer is fetched and read below.
  if (!HasSample(*song, instrument, sample)) return 0;
  const Sample* record = song->model.module->instruments[instrument].samples[sample];
  xmloop_sample_info filled{};
  xmloop_sample_info* const out = info;
  info = &filled;
  // The struct receives a pointer into the song's text and not a copy, so it must not be used
  // after the song is closed.
  info->name = NameText(*song, song->names.samples[instrument][sample]);
  info->length = record->length;
  info->loop_start = record->loopStart;
  info->loop_length = record->loopLength;
  // A loop kind other than these two is reported as no loop, while loop_start and loop_length are
  // still passed on as stored.
  info->loop_kind = record->loopKind == kLoopForward    ? XMLOOP_LOOP_FORWARD
                    : record->loopKind == kLoopPingPong ? XMLOOP_LOOP_PINGPONG
                                                        : XMLOOP_LOOP_NONE;
  info->bits = record->storedBits;
  info->volume = record->volume;
  info->finetune = record->finetune;
  info->panning = static_cast<int32_t>(record->panning);
  info->relative_note = record->relativeNote;
  return Deliver(filled, out);
}

}  // extern "C"
