// The song half of the public interface: thin calls onto the song layer,
// which opens, measures, renders and seeks the song.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "api/Refusal.h"
#include "mixer/Mixer.h"
#include "module/ModSignature.h"
#include "module/Module.h"
#include "song/ByteInput.h"
#include "song/Cursor.h"
#include "song/Seek.h"
#include "song/Song.h"
#include "xmloop/xmloop.h"

using namespace xmloop::engine;

namespace {

// The buffer stays owned by the SongBytes local of the open call and goes when that call returns.
// OpenSong gets a bare pointer, so the song must not keep pointing into it.
xmloop_song* OpenBytes(const SongBytes& bytes, int32_t* error, char* reason, size_t reasonSize) {
  return OpenSong(bytes.data.get(), bytes.size, error, reason, reasonSize);
}

xmloop_song* Refused(const InputFailure& failure, int32_t* error, char* reason, size_t reasonSize) {
  ReportFailure(error, failure.code, reason, reasonSize, failure.reason);
  return nullptr;
}

// The whole XM signature the probe looks for.
constexpr size_t kSignatureBytes = 17;
// A caller that passes XMLOOP_PROBE_SIZE bytes must get a final answer. If the MOD check wanted
// more than that, it would be told to bring more although it brought what the interface asks for.
static_assert(kModHeaderBytes == XMLOOP_PROBE_SIZE, "the probe looks as far as a MOD's signature");

// The callbacks the caller's struct holds: those its struct_size reaches.
bool KnownCallbacks(const xmloop_io& given, xmloop_io* known) {
  *known = xmloop_io{};
  // The refusal comes after known was cleared, so a struct too small for its own size field leaves
  // no callback set.
  if (given.struct_size < sizeof given.struct_size) return false;
  // The smaller of the two sizes bounds the copy: a shorter struct leaves the callbacks it lacks
  // null, and the tail of a longer one is ignored.
  std::memcpy(known, &given, std::min<size_t>(given.struct_size, sizeof *known));
  // Only read is required here; seek and tell may be null and are passed on that way.
  return known->read != nullptr;
}

}  // namespace

extern "C" {

const char* xmloop_version(void) { return XMLOOP_VERSION_STRING; }

uint32_t xmloop_version_number(void) { return XMLOOP_VERSION_NUMBER; }

const char* xmloop_mixer_path(void) { return MixerPathName(ActiveMixerPath()); }

int32_t xmloop_set_mixer_path(const char* name) {
  MixerPath path{};
  // The name is looked up first, and UseMixerPath runs only for a known one. Otherwise the zero
  // value of path would be selected for a misspelt name. A path that UseMixerPath declines also
  // gives 0.
  return MixerPathNamed(name, &path) && UseMixerPath(path) ? 1 : 0;
}

int32_t xmloop_probe(const void* data, size_t size) {
  // Null with size 0 counts as input that has not arrived yet, null with a size as input that
  // cannot be read.
  if (data == nullptr) return size == 0 ? XMLOOP_PROBE_NEED_MORE : XMLOOP_PROBE_NO;
  // The whole XM signature, whatever the case of its letters (the loader
  // takes less: a damaged file that begins with "Exte" still opens, but a
  // program choosing among players wants no false yes).
  static const char kSignature[] = "Extended Module: ";
  static_assert(sizeof kSignature - 1 == kSignatureBytes, "the whole XM signature");
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const size_t looked = std::min(size, kSignatureBytes);
  bool xm = true;
  // Input shorter than the signature is compared as far as it goes: the 8 bytes "extended" match
  // and ask for more, while "extra" fails at its fourth letter and goes on to the MOD check. With
  // size 0 the loop does not run and xm stays true.
  for (size_t i = 0; i < looked && xm; ++i) {
    // std::tolower is defined only for unsigned char values and EOF, hence the unsigned bytes and
    // the cast of the signature's letter.
    xm = std::tolower(bytes[i]) == std::tolower(static_cast<unsigned char>(kSignature[i]));
  }
  if (xm) return looked < kSignatureBytes ? XMLOOP_PROBE_NEED_MORE : XMLOOP_PROBE_YES;
  // Any bytes can begin a MOD: its signature comes at byte 1080.
  if (size < static_cast<size_t>(kModHeaderBytes)) return XMLOOP_PROBE_NEED_MORE;
  // The size check above guarantees the bytes read here. A channel count outside 1 to kMaxChannels
  // is a no.
  const ModSignature signature = ReadModSignature(bytes + kModSignatureOffset);
  return signature.channels >= 1 && signature.channels <= kMaxChannels ? XMLOOP_PROBE_YES : XMLOOP_PROBE_NO;
}

xmloop_song* xmloop_open_memory(const void* data, size_t size, int32_t* error, char* reason, size_t reason_size) {
  if (data == nullptr && size != 0) {
    ReportFailure(error, XMLOOP_ERROR_ARGUMENT, reason, reason_size, "no data");
    return nullptr;
  }
  // Empty input goes on to OpenSong, which then gives the verdict and its reason, with an address
  // that is not null. The size stays 0, so this byte is not part of the input.
  static const uint8_t kNothing = 0;
  return OpenSong(data == nullptr ? &kNothing : static_cast<const uint8_t*>(data), size, error, reason, reason_size);
}

xmloop_song* xmloop_open_file(const char* path, int32_t* error, char* reason, size_t reason_size) {
  if (path == nullptr) {
    ReportFailure(error, XMLOOP_ERROR_ARGUMENT, reason, reason_size, "no file name");
    return nullptr;
  }
  SongBytes bytes;
  InputFailure failure{};
  if (!ReadFileBytes(path, &bytes, &failure)) return Refused(failure, error, reason, reason_size);
  return OpenBytes(bytes, error, reason, reason_size);
}

xmloop_song* xmloop_open_io(const xmloop_io* io, void* user, int32_t* error, char* reason, size_t reason_size) {
  xmloop_io known{};
  // io is tested for null before it is dereferenced. From here on known is used in its place,
  // since the caller's struct may end before the later callbacks.
  if (io == nullptr || !KnownCallbacks(*io, &known)) {
    ReportFailure(error, XMLOOP_ERROR_ARGUMENT, reason, reason_size, "no read callback");
    return nullptr;
  }
  SongBytes bytes;
  InputFailure failure{};
  if (!ReadCallbackBytes(known, user, &bytes, &failure)) return Refused(failure, error, reason, reason_size);
  return OpenBytes(bytes, error, reason, reason_size);
}

void xmloop_close(xmloop_song* song) { CloseSong(song); }

int32_t xmloop_song_error(const xmloop_song* song) { return song == nullptr ? XMLOOP_ERROR_ARGUMENT : song->errorCode; }

const char* xmloop_song_reason(const xmloop_song* song) { return song == nullptr ? "no song" : song->reason; }

size_t xmloop_render(xmloop_song* song, int16_t* frames, size_t frame_count) {
  if (song == nullptr || frames == nullptr) return 0;
  return RenderFrames(*song, frames, frame_count);
}

size_t xmloop_render_float(xmloop_song* song, float* frames, size_t frame_count) {
  if (song == nullptr || frames == nullptr) return 0;
  return RenderFloatFrames(*song, frames, frame_count);
}

int32_t xmloop_set_repeat_count(xmloop_song* song, int32_t count) {
  if (song == nullptr) return 0;
  // A refused count leaves the stored one as it was.
  if (count < -1) return Refuse(*song, XMLOOP_ERROR_RANGE, "a repeat count is -1 (without end), 0 or more");
  SetRepeatCount(*song, count);
  return 1;
}

// -1 is the answer for a null song as well as for a song that repeats without end.
int32_t xmloop_get_repeat_count(const xmloop_song* song) { return song == nullptr ? -1 : song->repeatCount; }

void xmloop_restart(xmloop_song* song) {
  if (song != nullptr) Rewind(*song);
}

// The seeks record their own refusals (a time beyond the passes, a row never
// reached, a cancelled run) on the song.
int32_t xmloop_set_position_seconds(xmloop_song* song, double seconds) {
  // A null song gives 0 with no reason recorded, as there is no song to hold one; the seeks below
  // do the same.
  return song != nullptr && SeekSeconds(*song, seconds) ? 1 : 0;
}

int32_t xmloop_set_position_order_row(xmloop_song* song, int32_t order, int32_t row) {
  return song != nullptr && SeekOrderRow(*song, order, row) ? 1 : 0;
}

int32_t xmloop_select_subsong(xmloop_song* song, int32_t subsong) {
  return song != nullptr && SelectSubsong(*song, subsong) ? 1 : 0;
}

int32_t xmloop_prepare_seeking(xmloop_song* song) { return song != nullptr && PrepareSeeking(*song) ? 1 : 0; }

int32_t xmloop_prepare_seeking_part(xmloop_song* song, int32_t blocks) {
  return song != nullptr && PrepareSeekingPart(*song, blocks) ? 1 : 0;
}

uint64_t xmloop_prepared_frames(const xmloop_song* song) { return song != nullptr ? PreparedFrames(*song) : 0; }

int32_t xmloop_set_cancel_callback(xmloop_song* song, xmloop_cancel_function cancelled, void* user) {
  if (song == nullptr) return 0;
  // Both values are kept on the song and replace the earlier pair, so what user points to must
  // stay valid for as long as the callback is set.
  song->cancel = CancelCheck{cancelled, user};
  return 1;
}

int32_t xmloop_set_channel_muted(xmloop_song* song, int32_t channel, int32_t muted) {
  if (song == nullptr) return 0;
  // The bound is the engine's channel limit and not the module's channel count, so a channel this
  // song does not use is accepted.
  if (channel < 0 || channel >= kMaxChannels) return Refuse(*song, XMLOOP_ERROR_RANGE, "no such channel");
  SetChannelMuted(*song, channel, muted != 0);
  return 1;
}

}  // extern "C"
