// The song's getters of the public interface: each reads what the song's
// opening measured or where its cursor stands, and computes nothing more.
#include <algorithm>
#include <cstring>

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

const Sample* FindSample(const xmloop_song* song, int instrument, int sample) {
  if (song == nullptr || instrument < 0 || instrument >= song->model.module->instrumentCount) return nullptr;
  const Instrument& record = song->model.module->instruments[instrument];
  if (sample < 0 || static_cast<uint32_t>(sample) >= record.sampleCount) return nullptr;
  return record.samples[sample];
}

}  // namespace

extern "C" {

uint64_t xmloop_duration_frames(const xmloop_song* song) {
  if (song == nullptr) return 0;
  return FrameAtSongTime(*song, SelectedDuration(*song));
}

double xmloop_duration_seconds(const xmloop_song* song) {
  if (song == nullptr) return 0.0;
  return static_cast<double>(SelectedDuration(*song)) / kSongRate;
}

void xmloop_get_position(const xmloop_song* song, xmloop_position* position) {
  if (song == nullptr || position == nullptr) return;
  const Module& module = *song->model.module;
  const TickMark mark = CurrentMark(*song);
  *position = xmloop_position{};
  position->order = mark.order;
  position->pattern = module.orderTable[static_cast<size_t>(std::clamp(mark.order, 0, kOrderTableSize - 1))];
  position->row = mark.row;
  position->subsong = song->selected;
  position->frame = CurrentFrame(*song);
  position->seconds = CurrentSeconds(*song);
  position->passes = mark.passes;
  position->speed = std::max(mark.speed, 0);
  position->tempo = mark.framesPerTick == 0 ? 0 : static_cast<int32_t>(kTempoFrames / mark.framesPerTick);
}

const char* xmloop_last_reason(const xmloop_song* song) { return song == nullptr ? "" : song->reason; }

const char* xmloop_duration_unknown_reason(const xmloop_song* song) {
  if (song == nullptr) return "";
  const PassMap& map = song->model.measurement.subsongs[song->selected];
  if (map.ended) return "";
  return map.searchEnd == SearchEnd::TimeLimit ? "no end found within 2 hours of audio"
                                               : "no end found within the work the search may do";
}

int xmloop_subsong_count(const xmloop_song* song) {
  if (song == nullptr) return 0;
  return song->model.measurement.subsongCount;
}

int xmloop_selected_subsong(const xmloop_song* song) { return song == nullptr ? 0 : song->selected; }

int xmloop_get_subsong_info(const xmloop_song* song, int subsong, xmloop_subsong_info* info) {
  if (song == nullptr || info == nullptr || subsong < 0 || subsong >= xmloop_subsong_count(song)) return 0;
  const PassMap& map = song->model.measurement.subsongs[subsong];
  *info = xmloop_subsong_info{};
  info->first_order = map.firstOrder;
  info->orders = std::max(map.orderCount, 1);
  info->duration_seconds = static_cast<double>(PassDuration(map)) / kSongRate;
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
    const Voice& voice = song->cursor.engine.voices[static_cast<size_t>(v)];
    if (voice.sample != nullptr) level += static_cast<float>(voice.currentLeft + voice.currentRight) / 128.0f;
  }
  return std::min(level, 1.0f);
}

const char* xmloop_title(const xmloop_song* song) { return song == nullptr ? "" : song->model.module->title.data(); }

const char* xmloop_tracker(const xmloop_song* song) {
  return song == nullptr ? "" : song->model.module->tracker.data();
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
  const Module& module = *song->model.module;
  *info = xmloop_song_info{};
  info->channels = module.channelCount;
  info->song_length = module.songLength;
  info->restart_position = module.restartPosition;
  info->patterns = module.storedPatternCount;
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
  std::memcpy(info->signature, module.signature.data(), module.signature.size());
}

int xmloop_order_pattern(const xmloop_song* song, int order) {
  if (song == nullptr || order < 0 || order >= song->model.module->songLength) return -1;
  return song->model.module->orderTable[static_cast<size_t>(order)];
}

int xmloop_pattern_rows(const xmloop_song* song, int pattern) {
  if (song == nullptr || pattern < 0 || pattern >= song->model.module->patternCount) return 0;
  return song->model.module->patterns[pattern].rowCount;
}

int xmloop_get_pattern_cell(const xmloop_song* song, int pattern, int row, int channel, xmloop_cell* cell) {
  if (cell == nullptr || row < 0 || channel < 0) return 0;
  const int rows = xmloop_pattern_rows(song, pattern);
  const Module* module = song == nullptr ? nullptr : song->model.module;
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
  if (song == nullptr || instrument < 0 || instrument >= song->model.module->instrumentCount) return nullptr;
  return song->model.module->instruments[instrument].name.data();
}

int xmloop_instrument_samples(const xmloop_song* song, int instrument) {
  if (song == nullptr || instrument < 0 || instrument >= song->model.module->instrumentCount) return 0;
  return static_cast<int>(song->model.module->instruments[instrument].sampleCount);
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
