/*
 * Opens and closes songs and changes what they play: the subsong, the repeat count and the muted
 * channels. Opening loads the module, measures it, decodes its names, records its finetunes and
 * rewinds, and any failure frees what was made so far. Later refusals are kept in the song itself,
 * while a failed open, having no song to return, reports through the caller's pointers.
 */
#include "song/Song.h"

#include <cstdio>
#include <new>

#include "mixer/Mixer.h"
#include "module/Loader.h"
#include "song/ByteInput.h"
#include "song/Cursor.h"
#include "xmloop/xmloop.h"

namespace xmloop {

namespace {

// Failures without a code of their own all become "not XM".
int32_t ErrorCode(LoadFailure failure) {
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

// Adds to sampleTotal rather than setting it, so it must run once, on a model whose total is still
// zero. The finetunes are copied because playing can overwrite them in the samples.
void SaveFinetunes(SongModel& model) {
  const Module& module = *model.module;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    model.sampleTotal += static_cast<int32_t>(instrument.sampleCount);
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) model.finetunes[i][s] = instrument.samples[s]->finetune;
  }
}

constexpr const char* kNoMemory = "not enough memory to load the song";

}  // namespace

// Either destination may be null, and a text longer than the buffer is cut but still ends in NUL.
void ReportFailure(int32_t* error, int32_t code, char* reason, size_t reasonSize, const char* text) {
  if (error != nullptr) *error = code;
  if (reason != nullptr && reasonSize > 0) std::snprintf(reason, reasonSize, "%s", text);
}

// Takes a const song because errorCode and reason are mutable: recording a refusal does not count
// as changing the song.
void RecordRefusal(const xmloop_song& song, int32_t code, const char* reason) {
  song.errorCode = code;
  std::snprintf(song.reason, sizeof song.reason, "%s", reason);
}

void ClearRefusal(const xmloop_song& song) {
  song.errorCode = XMLOOP_OK;
  song.reason[0] = '\0';
}

xmloop_song* OpenSong(const uint8_t* data, size_t size, int32_t* error, char* reason, size_t reasonSize) {
  if (size > kLargestFile) {
    const InputFailure tooLarge = TooLarge();
    ReportFailure(error, tooLarge.code, reason, reasonSize, tooLarge.reason);
    return nullptr;
  }
  xmloop_song* song = new (std::nothrow) xmloop_song{};
  if (song == nullptr) {
    ReportFailure(error, XMLOOP_ERROR_NO_MEMORY, reason, reasonSize, kNoMemory);
    return nullptr;
  }
  LoadError loadError{};
  Module* module = LoadSong(data, size, &loadError);
  if (module == nullptr) {
    // The module is not attached yet, so deleting the song is enough; from the next step on
    // CloseSong has to free both.
    delete song;
    ReportFailure(error, ErrorCode(loadError.failure), reason, reasonSize, loadError.reason);
    return nullptr;
  }
  song->model.module = module;
  // The engine only borrows the module; CloseSong frees it once, through the model.
  song->cursor.engine.module = module;
  song->repeatCount = -1;
  // Names are not decoded when measuring fails, and either failure is reported as lack of memory.
  if (!MeasureSong(*module, &song->model.measurement, &song->rowStarts) || !DecodeNames(*module, &song->names)) {
    CloseSong(song);
    ReportFailure(error, XMLOOP_ERROR_NO_MEMORY, reason, reasonSize, kNoMemory);
    return nullptr;
  }
  if (error != nullptr) *error = XMLOOP_OK;
  SaveFinetunes(song->model);
  Rewind(*song);
  // The mixer's instruction set is chosen here, once, so that no render
  // initialises anything.
  ActiveMixerPath();
  return song;
}

void CloseSong(xmloop_song* song) {
  if (song == nullptr) return;
  // The module goes first, since the pointer to it lives in the song.
  FreeModule(song->model.module);
  delete song;
}

bool SelectSubsong(xmloop_song& song, int32_t subsong) {
  if (subsong < 0 || subsong >= song.model.measurement.subsongCount) {
    char why[XMLOOP_REASON_SIZE];
    std::snprintf(why, sizeof why, "no such subsong: the song has %d", song.model.measurement.subsongCount);
    RecordRefusal(song, XMLOOP_ERROR_RANGE, why);
    return false;
  }
  // The row starts describe one subsong at a time and order-and-row seeks read them, so they have
  // to change together with the selection.
  MeasureRowStarts(*song.model.module, song.model.measurement, subsong, &song.rowStarts);
  song.selected = subsong;
  ClearRefusal(song);
  Rewind(song);
  return true;
}

void SetRepeatCount(xmloop_song& song, int32_t count) {
  song.repeatCount = count < 0 ? -1 : count;
  // The pass being played is the one of the next frame: once the song has
  // ended, that is the pass after the last.
  song.lastPass = LastPassFor(song, CurrentMark(song).passes);
}

// The channel must be from 0 to 31, or the shift is undefined. Muting channel 3 when channel 0 is
// muted turns the mask from 1 into 9. The engine's voiceMask is derived from mutedChannels, so
// both are updated here.
void SetChannelMuted(xmloop_song& song, int32_t channel, bool muted) {
  const uint32_t bit = uint32_t{1} << channel;
  song.mutedChannels = muted ? song.mutedChannels | bit : song.mutedChannels & ~bit;
  song.cursor.engine.voiceMask = HeardVoices(song.mutedChannels);
}

}  // namespace xmloop
