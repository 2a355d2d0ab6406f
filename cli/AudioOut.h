// Where rendered frames go: a WAV file (our own writer, byte for byte the
// canonical 44-byte header), a FLAC file (through libsndfile, when built
// with it) or raw little-endian 16-bit stereo on a stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace xmloop::cli {

enum class AudioFormat { Raw, Wav, Flac };

// The largest number of frames a WAV file can hold: its sizes are 32-bit,
// 4 bytes per frame after a 44-byte header.
constexpr uint64_t kLongestWavFrames = (0xFFFFFFFFull - 44) / 4;

bool FlacAvailable();

class AudioWriter {
 public:
  virtual ~AudioWriter() = default;
  // frames: count stereo frames, left then right.
  virtual bool Write(const int16_t* frames, uint64_t count, std::string* reason) = 0;
  // Completes the stream (a WAV's sizes, a FLAC's last block); the stream
  // itself is flushed and closed by its owner.
  virtual bool Finish(std::string* reason) = 0;
};

// A writer of the format onto an open stream, which must be seekable for
// WAV and FLAC, of stereo frames at `rate` per second. Null with a reason
// when the format is not available.
std::unique_ptr<AudioWriter> MakeAudioWriter(AudioFormat format, std::FILE* stream, uint32_t rate, std::string* reason);

}  // namespace xmloop::cli
