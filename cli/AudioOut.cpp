#include "cli/AudioOut.h"

#include <cerrno>
#include <cstring>

#ifdef XMLOOP_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace xmloop::cli {

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint64_t kChunkFrames = 1024;

void PutLe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* at, uint32_t value) {
  PutLe16(at, value & 0xFFFF);
  PutLe16(at + 2, value >> 16);
}

std::string WriteError() { return std::string("cannot write it: ") + std::strerror(errno); }

// Little-endian samples whatever the machine's byte order.
bool WriteLe16(std::FILE* stream, const int16_t* frames, uint64_t count) {
  uint8_t bytes[kChunkFrames * 4];
  while (count > 0) {
    const uint64_t chunk = count < kChunkFrames ? count : kChunkFrames;
    for (uint64_t i = 0; i < chunk * 2; ++i) PutLe16(bytes + 2 * i, static_cast<uint16_t>(frames[i]));
    if (std::fwrite(bytes, 4, chunk, stream) != chunk) return false;
    frames += chunk * 2;
    count -= chunk;
  }
  return true;
}

class RawWriter : public AudioWriter {
 public:
  explicit RawWriter(std::FILE* stream) : stream_(stream) {}
  bool Write(const int16_t* frames, uint64_t count, std::string* reason) override {
    if (WriteLe16(stream_, frames, count)) return true;
    *reason = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  bool Finish(std::string* reason) override {
    if (std::fflush(stream_) == 0) return true;
    *reason = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }

 private:
  std::FILE* stream_;
};

// RIFF WAVE, PCM, 2 channels, 44,100 Hz, 16 bits: the header is written
// first with sizes of 0 and completed when the frames are known.
class WavWriter : public AudioWriter {
 public:
  explicit WavWriter(std::FILE* stream) : stream_(stream) {}
  bool Start(std::string* reason) {
    if (WriteHeader(0)) return true;
    *reason = WriteError();
    return false;
  }
  bool Write(const int16_t* frames, uint64_t count, std::string* reason) override {
    if (frames_ + count > kLongestWavFrames) {
      *reason = "too long for a WAV file (at most 6 h 45 min): use .flac";
      return false;
    }
    if (!WriteLe16(stream_, frames, count)) {
      *reason = WriteError();
      return false;
    }
    frames_ += count;
    return true;
  }
  bool Finish(std::string* reason) override {
    if (std::fseek(stream_, 0, SEEK_SET) != 0 || !WriteHeader(static_cast<uint32_t>(frames_ * 4))) {
      *reason = WriteError();
      return false;
    }
    return true;
  }

 private:
  bool WriteHeader(uint32_t dataBytes) {
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);         // the format chunk's size
    PutLe16(header + 20, 1);          // PCM
    PutLe16(header + 22, 2);          // channels
    PutLe32(header + 24, kRate);      // frames per second
    PutLe32(header + 28, kRate * 4);  // bytes per second
    PutLe16(header + 32, 4);          // bytes per frame
    PutLe16(header + 34, 16);         // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
    return std::fwrite(header, 1, sizeof header, stream_) == sizeof header;
  }

  std::FILE* stream_;
  uint64_t frames_ = 0;
};

#ifdef XMLOOP_HAVE_SNDFILE
// libsndfile writes through the stream, so that the file is created (and
// replaced) the same way for every format.
sf_count_t StreamLength(void* data) {
  std::FILE* stream = static_cast<std::FILE*>(data);
  const long here = std::ftell(stream);
  std::fseek(stream, 0, SEEK_END);
  const long end = std::ftell(stream);
  std::fseek(stream, here, SEEK_SET);
  return end;
}
sf_count_t StreamSeek(sf_count_t offset, int whence, void* data) {
  std::FILE* stream = static_cast<std::FILE*>(data);
  if (std::fseek(stream, static_cast<long>(offset), whence) != 0) return -1;
  return std::ftell(stream);
}
sf_count_t StreamRead(void* bytes, sf_count_t count, void* data) {
  return static_cast<sf_count_t>(std::fread(bytes, 1, static_cast<size_t>(count), static_cast<std::FILE*>(data)));
}
sf_count_t StreamWrite(const void* bytes, sf_count_t count, void* data) {
  return static_cast<sf_count_t>(std::fwrite(bytes, 1, static_cast<size_t>(count), static_cast<std::FILE*>(data)));
}
sf_count_t StreamTell(void* data) { return std::ftell(static_cast<std::FILE*>(data)); }

class FlacWriter : public AudioWriter {
 public:
  explicit FlacWriter(std::FILE* stream) : stream_(stream) {}
  ~FlacWriter() override {
    if (file_ != nullptr) sf_close(file_);
  }
  bool Start(std::string* reason) {
    io_ = {StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    file_ = sf_open_virtual(&io_, SFM_WRITE, &info, stream_);
    if (file_ != nullptr) return true;
    *reason = std::string("cannot write it: ") + sf_strerror(nullptr);
    return false;
  }
  bool Write(const int16_t* frames, uint64_t count, std::string* reason) override {
    if (sf_writef_short(file_, frames, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count)) return true;
    *reason = std::string("cannot write it: ") + sf_strerror(file_);
    return false;
  }
  bool Finish(std::string* reason) override {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed == 0 && std::ferror(stream_) == 0) return true;
    *reason = std::string("cannot write it: ") + (closed != 0 ? sf_error_number(closed) : std::strerror(errno));
    return false;
  }

 private:
  std::FILE* stream_;
  SF_VIRTUAL_IO io_{};
  SNDFILE* file_ = nullptr;
};
#endif

}  // namespace

bool FlacAvailable() {
#ifdef XMLOOP_HAVE_SNDFILE
  return true;
#else
  return false;
#endif
}

std::unique_ptr<AudioWriter> MakeAudioWriter(AudioFormat format, std::FILE* stream, std::string* reason) {
  switch (format) {
    case AudioFormat::Raw:
      return std::make_unique<RawWriter>(stream);
    case AudioFormat::Wav: {
      auto writer = std::make_unique<WavWriter>(stream);
      if (!writer->Start(reason)) return nullptr;
      return writer;
    }
    case AudioFormat::Flac: {
#ifdef XMLOOP_HAVE_SNDFILE
      auto writer = std::make_unique<FlacWriter>(stream);
      if (!writer->Start(reason)) return nullptr;
      return writer;
#else
      *reason = "FLAC output is not built into this xmloop-cli: use .wav";
      return nullptr;
#endif
    }
  }
  return nullptr;
}

}  // namespace xmloop::cli
