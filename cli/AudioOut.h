// Where rendered frames go: raw little-endian frames on a stream or in a
// .raw file, or WAV, FLAC, Ogg Vorbis, Opus and MP3 through libsndfile. A
// build without libsndfile (Windows) writes WAV by itself (the canonical
// header, the frames, then the tags in a LIST INFO chunk).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace xmloop::cli {

enum class AudioFormat { Raw, Wav, Flac, Ogg, Opus, Mp3 };

// The formats by name: the file extension without its dot, which is also
// the value of --format. False for a name that is none.
bool AudioFormatNamed(const std::string& name, AudioFormat* format);
const char* AudioFormatName(AudioFormat format);
// "wav, flac, ogg, opus, mp3 or raw": those this build writes.
std::string AudioFormatList();
// Whether this build writes the format (those of libsndfile need it).
bool AudioFormatAvailable(AudioFormat format);
// Why the format cannot take these frames ("" when it can): Opus and MP3
// take a few rates only; only WAV and raw frames hold floats, only WAV and FLAC
// 24-bit samples.
std::string AudioFormatRefusal(AudioFormat format, uint32_t rate, bool floating, int bits = 16);

// The largest number of frames a WAV file can hold: its sizes are 32-bit,
// after its header and the room its tags may take.
constexpr uint64_t kLongestWavFrames = (0xFFFFFFFFull - 44 - 4096) / 4;

// What a file says about its song, where the format has room for it.
struct AudioTags {
  std::string title;
  std::string comment;
  std::string software;
};

struct AudioSettings {
  AudioFormat format = AudioFormat::Wav;
  uint32_t rate = 0;
  bool floating = false;  // 32-bit float samples (WAV and raw only)
  int bits = 16;          // 16, or 24 (WAV and FLAC only; written from the float mix)
  AudioTags tags;
};

class AudioWriter {
 public:
  virtual ~AudioWriter() = default;
  // frames: count stereo frames, left then right: 16-bit frames for 16-bit
  // samples, the float mix (1.0 the 16-bit full scale) for float or 24-bit
  // ones. MP3 takes either.
  virtual bool Write(const int16_t* frames, uint64_t count, std::string* reason) = 0;
  virtual bool WriteFloat(const float* frames, uint64_t count, std::string* reason) = 0;
  // Completes the stream (a WAV's sizes and tags, a codec's last block);
  // the stream itself is flushed and closed by its owner.
  virtual bool Finish(std::string* reason) = 0;
};

// A writer of those settings onto an open stream, which must be seekable for
// every format but raw. Null with a reason when it cannot start.
std::unique_ptr<AudioWriter> MakeAudioWriter(const AudioSettings& settings, std::FILE* stream, std::string* reason);

}  // namespace xmloop::cli
