#include "cli/AudioOut.h"

#include <cerrno>
#include <cstring>

#include "cli/Messages.h"
#include "xmloop/xmloop.h"

#ifdef XMLOOP_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace xmloop::cli {

namespace {

constexpr uint64_t kChunkFrames = 1024;
constexpr uint32_t kFrameBytes = 2 * XMLOOP_CHANNELS_OUT;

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

// RIFF WAVE, PCM, 2 channels, 16 bits: the header is written
// first with sizes of 0 and completed when the frames are known.
class WavWriter : public AudioWriter {
 public:
  WavWriter(std::FILE* stream, uint32_t rate) : stream_(stream), rate_(rate) {}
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
    PutLe16(header + 22, XMLOOP_CHANNELS_OUT);
    PutLe32(header + 24, rate_);  // frames per second
    PutLe32(header + 28, rate_ * kFrameBytes);
    PutLe16(header + 32, kFrameBytes);
    PutLe16(header + 34, 16);         // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
    return std::fwrite(header, 1, sizeof header, stream_) == sizeof header;
  }

  std::FILE* stream_;
  uint32_t rate_;
  uint64_t frames_ = 0;
};

#ifdef XMLOOP_HAVE_SNDFILE
// libsndfile writes through the stream, so that the file is created (and
// replaced) the same way for every format. It keeps no reason of its own
// for a failed write: the system's is kept here.
struct SndStream {
  std::FILE* stream;
  int writeError = 0;
};
std::FILE* StreamOf(void* data) { return static_cast<SndStream*>(data)->stream; }
sf_count_t StreamLength(void* data) {
  std::FILE* stream = StreamOf(data);
  const long here = std::ftell(stream);
  std::fseek(stream, 0, SEEK_END);
  const long end = std::ftell(stream);
  std::fseek(stream, here, SEEK_SET);
  return end;
}
sf_count_t StreamSeek(sf_count_t offset, int whence, void* data) {
  std::FILE* stream = StreamOf(data);
  if (std::fseek(stream, static_cast<long>(offset), whence) != 0) return -1;
  return std::ftell(stream);
}
sf_count_t StreamRead(void* bytes, sf_count_t count, void* data) {
  return static_cast<sf_count_t>(std::fread(bytes, 1, static_cast<size_t>(count), StreamOf(data)));
}
sf_count_t StreamWrite(const void* bytes, sf_count_t count, void* data) {
  SndStream& out = *static_cast<SndStream*>(data);
  const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(count), out.stream);
  if (written < static_cast<size_t>(count) && out.writeError == 0) out.writeError = errno != 0 ? errno : EIO;
  return static_cast<sf_count_t>(written);
}
sf_count_t StreamTell(void* data) { return std::ftell(StreamOf(data)); }

class FlacWriter : public AudioWriter {
 public:
  FlacWriter(std::FILE* stream, uint32_t rate) : stream_{stream}, rate_(rate) {}
  ~FlacWriter() override {
    if (file_ != nullptr) sf_close(file_);
  }
  bool Start(std::string* reason) {
    io_ = {StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate_);
    info.channels = XMLOOP_CHANNELS_OUT;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    errno = 0;
    file_ = sf_open_virtual(&io_, SFM_WRITE, &info, &stream_);
    if (file_ != nullptr) return true;
    // libsndfile reports a failed allocation as a failed start of its
    // encoder: the system's reason says what it was.
    *reason = std::string("cannot write it: ") + (errno == ENOMEM ? kNoMemory : sf_strerror(nullptr));
    return false;
  }
  bool Write(const int16_t* frames, uint64_t count, std::string* reason) override {
    errno = 0;
    const bool written =
        sf_writef_short(file_, frames, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
    // libsndfile buffers: a failed write may show only later, as the
    // stream's error.
    if (written && stream_.writeError == 0) return true;
    *reason = Failure(sf_error(file_));
    return false;
  }
  bool Finish(std::string* reason) override {
    errno = 0;
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed == 0 && stream_.writeError == 0 && std::ferror(stream_.stream) == 0) return true;
    *reason = Failure(closed);
    return false;
  }

 private:
  // The system's reason where a write failed, libsndfile's otherwise (the
  // encoder starts at the first frames, and a failed allocation shows as
  // a failed start).
  std::string Failure(int error) const {
    if (stream_.writeError != 0) return std::string("cannot write it: ") + std::strerror(stream_.writeError);
    if (errno == ENOMEM) return std::string("cannot write it: ") + kNoMemory;
    if (error != SF_ERR_NO_ERROR) return std::string("cannot write it: ") + sf_error_number(error);
    return WriteError();
  }

  SndStream stream_;
  uint32_t rate_;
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

std::unique_ptr<AudioWriter> MakeAudioWriter(AudioFormat format, std::FILE* stream, uint32_t rate, std::string* reason) {
  switch (format) {
    case AudioFormat::Raw:
      return std::make_unique<RawWriter>(stream);
    case AudioFormat::Wav: {
      auto writer = std::make_unique<WavWriter>(stream, rate);
      if (!writer->Start(reason)) return nullptr;
      return writer;
    }
    case AudioFormat::Flac: {
#ifdef XMLOOP_HAVE_SNDFILE
      auto writer = std::make_unique<FlacWriter>(stream, rate);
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
