#include "cli/AudioOut.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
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
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The frames are in that order already.
  return std::fwrite(frames, kFrameBytes, count, stream) == count;
#else
  uint8_t bytes[kChunkFrames * 4];
  while (count > 0) {
    const uint64_t chunk = count < kChunkFrames ? count : kChunkFrames;
    for (uint64_t i = 0; i < chunk * 2; ++i) PutLe16(bytes + 2 * i, static_cast<uint16_t>(frames[i]));
    if (std::fwrite(bytes, 4, chunk, stream) != chunk) return false;
    frames += chunk * 2;
    count -= chunk;
  }
  return true;
#endif
}

// The float mix as 24-bit samples: times 2^23, nearest (ties to even),
// clamped to the 24-bit range. Kept in the low 24 bits of an int32.
int32_t To24Bits(float value) {
  const double scaled = std::nearbyint(static_cast<double>(value) * 8388608.0);
  if (!(scaled > -8388608.0)) return -8388608;  // also a NaN
  if (scaled > 8388607.0) return 8388607;
  return static_cast<int32_t>(scaled);
}

#ifndef XMLOOP_HAVE_SNDFILE
bool WriteLe24(std::FILE* stream, const float* frames, uint64_t count) {
  uint8_t bytes[kChunkFrames * 6];
  while (count > 0) {
    const uint64_t chunk = count < kChunkFrames ? count : kChunkFrames;
    for (uint64_t i = 0; i < chunk * 2; ++i) {
      const uint32_t sample = static_cast<uint32_t>(To24Bits(frames[i]));
      bytes[3 * i] = static_cast<uint8_t>(sample);
      bytes[3 * i + 1] = static_cast<uint8_t>(sample >> 8);
      bytes[3 * i + 2] = static_cast<uint8_t>(sample >> 16);
    }
    if (std::fwrite(bytes, 6, chunk, stream) != chunk) return false;
    frames += chunk * 2;
    count -= chunk;
  }
  return true;
}
#endif

bool WriteLeFloat(std::FILE* stream, const float* frames, uint64_t count) {
  uint8_t bytes[kChunkFrames * 8];
  while (count > 0) {
    const uint64_t chunk = count < kChunkFrames ? count : kChunkFrames;
    for (uint64_t i = 0; i < chunk * 2; ++i) {
      uint32_t bits = 0;
      std::memcpy(&bits, &frames[i], sizeof bits);
      PutLe32(bytes + 4 * i, bits);
    }
    if (std::fwrite(bytes, 8, chunk, stream) != chunk) return false;
    frames += chunk * 2;
    count -= chunk;
  }
  return true;
}

class RawWriter : public AudioWriter {
 public:
  explicit RawWriter(std::FILE* stream) : stream_(stream) {}
  bool Write(const int16_t* frames, uint64_t count, std::string* reason) override {
    return Written(WriteLe16(stream_, frames, count), reason);
  }
  bool WriteFloat(const float* frames, uint64_t count, std::string* reason) override {
    return Written(WriteLeFloat(stream_, frames, count), reason);
  }
  bool Finish(std::string* reason) override { return Written(std::fflush(stream_) == 0, reason); }

 private:
  static bool Written(bool written, std::string* reason) {
    if (!written) *reason = std::string("cannot write: ") + std::strerror(errno);
    return written;
  }
  std::FILE* stream_;
};

#ifndef XMLOOP_HAVE_SNDFILE
// RIFF WAVE, 2 channels, 16-bit or 24-bit PCM or 32-bit float (with the
// fact chunk such files carry), then the tags in a LIST INFO chunk, then
// the frames: the order of the files libsndfile wrote before, and of the
// page's Save WAV. The header goes first with sizes of 0 and is completed
// when the frames are known.
class WavWriter : public AudioWriter {
 public:
  WavWriter(std::FILE* stream, const AudioSettings& settings)
      : stream_(stream), settings_(settings), tags_(InfoChunk()) {}
  bool Start(std::string* reason) {
    if (WriteHeader(0)) return true;
    *reason = WriteError();
    return false;
  }
  bool Write(const int16_t* frames, uint64_t count, std::string* reason) override {
    return Room(count, reason) && Counted(WriteLe16(stream_, frames, count), count, reason);
  }
  bool WriteFloat(const float* frames, uint64_t count, std::string* reason) override {
    const bool written = settings_.floating ? WriteLeFloat(stream_, frames, count) : WriteLe24(stream_, frames, count);
    return Room(count, reason) && Counted(written, count, reason);
  }
  bool Finish(std::string* reason) override {
    const uint64_t dataBytes = frames_ * FrameBytes();
    if (std::fseek(stream_, 0, SEEK_SET) != 0 || !WriteHeader(static_cast<uint32_t>(dataBytes))) {
      *reason = WriteError();
      return false;
    }
    return true;
  }

 private:
  uint32_t SampleBytes() const { return settings_.floating ? 4u : settings_.bits == 24 ? 3u : 2u; }
  uint32_t FrameBytes() const { return XMLOOP_CHANNELS_OUT * SampleBytes(); }
  bool Room(uint64_t count, std::string* reason) const {
    if (frames_ + count <= kLongestWavFrames * 2 / SampleBytes()) return true;
    *reason = "too long for a WAV file: use .flac";
    return false;
  }
  bool Counted(bool written, uint64_t count, std::string* reason) {
    if (!written) {
      *reason = WriteError();
      return false;
    }
    frames_ += count;
    return true;
  }

  // LIST INFO: INAM the title, ICMT the comment, ISFT the software; each
  // text NUL-terminated and padded to an even size, both counted in its
  // size.
  std::string InfoChunk() const {
    std::string chunks;
    const auto add = [&chunks](const char* id, const std::string& text) {
      if (text.empty()) return;
      std::string value = text.substr(0, 1000) + '\0';
      if (value.size() % 2 != 0) value += '\0';
      uint8_t size[4];
      PutLe32(size, static_cast<uint32_t>(value.size()));
      chunks += std::string(id, 4) + std::string(reinterpret_cast<char*>(size), 4) + value;
    };
    add("INAM", settings_.tags.title);
    add("ICMT", settings_.tags.comment);
    add("ISFT", settings_.tags.software);
    if (chunks.empty()) return chunks;
    uint8_t size[4];
    PutLe32(size, static_cast<uint32_t>(4 + chunks.size()));
    return "LIST" + std::string(reinterpret_cast<char*>(size), 4) + "INFO" + chunks;
  }

  bool WriteHeader(uint32_t dataBytes) {
    uint8_t header[48];
    const bool floating = settings_.floating;
    // The float file's fact chunk: 12 bytes more before the tags.
    const uint32_t formatBytes = floating ? 48 : 36;
    const uint32_t tagBytes = static_cast<uint32_t>(tags_.size());
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, formatBytes + tagBytes + dataBytes);  // all after these 8 bytes, the data chunk's 8 among them
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);                    // the format chunk's size
    PutLe16(header + 20, floating ? 3 : 1);      // IEEE float or PCM
    PutLe16(header + 22, XMLOOP_CHANNELS_OUT);
    PutLe32(header + 24, settings_.rate);            // frames per second
    PutLe32(header + 28, settings_.rate * FrameBytes());
    PutLe16(header + 32, static_cast<uint32_t>(FrameBytes()));
    PutLe16(header + 34, SampleBytes() * 8);     // bits per sample
    if (floating) {
      std::memcpy(header + 36, "fact", 4);
      PutLe32(header + 40, 4);
      PutLe32(header + 44, static_cast<uint32_t>(frames_));
    }
    uint8_t data[8];
    std::memcpy(data, "data", 4);
    PutLe32(data + 4, dataBytes);
    return std::fwrite(header, 1, formatBytes, stream_) == formatBytes &&
           std::fwrite(tags_.data(), 1, tags_.size(), stream_) == tags_.size() &&
           std::fwrite(data, 1, sizeof data, stream_) == sizeof data;
  }

  std::FILE* stream_;
  AudioSettings settings_;
  std::string tags_;
  uint64_t frames_ = 0;
};

#endif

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

// WAV, FLAC, Ogg Vorbis, Opus and MP3: libsndfile's writers, with the
// tags it writes in each (LIST INFO, Vorbis comments, ID3).
int SndFormat(AudioFormat format, bool floating) {
  switch (format) {
    case AudioFormat::Wav:
      return SF_FORMAT_WAV | (floating ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);  // or 24 (SndWriter)
    case AudioFormat::Flac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;  // or 24 (SndWriter)
    case AudioFormat::Ogg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::Opus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioFormat::Mp3:
      return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    default:
      return 0;
  }
}

// UTF-8 as Latin-1: a character beyond it becomes '?'.
std::string Latin1Of(const std::string& utf8) {
  std::string text;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length == 1) {
      text += static_cast<char>(lead);
    } else if (length == 2 && i + 1 < utf8.size() && lead <= 0xC3) {
      text += static_cast<char>((lead & 0x1F) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F));
    } else {
      text += '?';
    }
    i += length;
  }
  return text;
}

class SndWriter : public AudioWriter {
 public:
  SndWriter(std::FILE* stream, const AudioSettings& settings) : stream_{stream}, settings_(settings) {}
  ~SndWriter() override {
    if (file_ != nullptr) sf_close(file_);
  }
  bool Start(std::string* reason) {
    io_ = {StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
    SF_INFO info{};
    info.samplerate = static_cast<int>(settings_.rate);
    info.channels = XMLOOP_CHANNELS_OUT;
    info.format = SndFormat(settings_.format, settings_.floating);
    if (settings_.bits == 24) info.format = (info.format & ~SF_FORMAT_SUBMASK) | SF_FORMAT_PCM_24;
    errno = 0;
    file_ = sf_open_virtual(&io_, SFM_WRITE, &info, &stream_);
    if (file_ == nullptr) {
      *reason = Failure(sf_error(nullptr), sf_strerror(nullptr));
      return false;
    }
    // A float WAV is the mix as it is: no peak chunk of libsndfile's own.
    if (settings_.format == AudioFormat::Wav) sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Tags go before the first frames; a format without room for one
    // leaves it out. libsndfile declares MP3's ID3 texts Latin-1: they are
    // written so.
    const bool latin1 = settings_.format == AudioFormat::Mp3;
    const std::pair<int, const std::string*> tags[] = {
        {SF_STR_TITLE, &settings_.tags.title}, {SF_STR_COMMENT, &settings_.tags.comment}, {SF_STR_SOFTWARE, &settings_.tags.software}};
    for (const auto& [kind, text] : tags) {
      if (!text->empty()) sf_set_string(file_, kind, (latin1 ? Latin1Of(*text) : *text).c_str());
    }
    return true;
  }
  bool Write(const int16_t* frames, uint64_t count, std::string* reason) override {
    // libsndfile's MP3 encoder takes 16-bit frames wrongly (the file decodes
    // to noise, and differs from one run to the next): MP3 gets the same
    // frames as floats, the form its encoder is fed right.
    if (settings_.format == AudioFormat::Mp3) {
      float floats[kChunkFrames * 2];
      for (uint64_t done = 0; done < count;) {
        const uint64_t chunk = std::min(count - done, kChunkFrames);
        for (uint64_t i = 0; i < 2 * chunk; ++i) floats[i] = static_cast<float>(frames[2 * done + i]) / 32768.0f;
        if (!WriteFloat(floats, chunk, reason)) return false;
        done += chunk;
      }
      return true;
    }
    errno = 0;
    const bool written =
        sf_writef_short(file_, frames, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
    return Written(written, reason);
  }
  bool WriteFloat(const float* frames, uint64_t count, std::string* reason) override {
    if (settings_.bits == 24) return WriteInt24(frames, count, reason);
    errno = 0;
    const bool written =
        sf_writef_float(file_, frames, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
    return Written(written, reason);
  }
  bool Finish(std::string* reason) override {
    errno = 0;
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed == 0 && stream_.writeError == 0 && std::ferror(stream_.stream) == 0) return true;
    *reason = Failure(closed, closed != 0 ? sf_error_number(closed) : nullptr);
    return false;
  }

 private:
  // 24-bit samples as libsndfile takes them from ints: the top 24 bits, so
  // that it does no scaling of its own.
  bool WriteInt24(const float* frames, uint64_t count, std::string* reason) {
    int32_t ints[kChunkFrames * 2];
    for (uint64_t done = 0; done < count;) {
      const uint64_t chunk = std::min(count - done, kChunkFrames);
      for (uint64_t i = 0; i < 2 * chunk; ++i) {
        ints[i] = static_cast<int32_t>(static_cast<uint32_t>(To24Bits(frames[2 * done + i])) << 8);
      }
      errno = 0;
      if (sf_writef_int(file_, ints, static_cast<sf_count_t>(chunk)) != static_cast<sf_count_t>(chunk)) {
        return Written(false, reason);
      }
      if (!Written(true, reason)) return false;
      done += chunk;
    }
    return true;
  }

  // libsndfile buffers: a failed write may show only later, as the
  // stream's error.
  bool Written(bool written, std::string* reason) {
    if (written && stream_.writeError == 0) return true;
    const int error = sf_error(file_);
    *reason = Failure(error, sf_strerror(file_));
    return false;
  }

  // The system's reason where a write failed, libsndfile's otherwise (an
  // encoder starts at the first frames, and a failed allocation shows as
  // a failed start).
  std::string Failure(int error, const char* text) const {
    if (stream_.writeError != 0) return std::string("cannot write it: ") + std::strerror(stream_.writeError);
    if (errno == ENOMEM) return std::string("cannot write it: ") + kNoMemory;
    if (error != SF_ERR_NO_ERROR && text != nullptr) return std::string("cannot write it: ") + text;
    return WriteError();
  }

  SndStream stream_;
  AudioSettings settings_;
  SF_VIRTUAL_IO io_{};
  SNDFILE* file_ = nullptr;
};
#endif

struct FormatName {
  const char* name;
  AudioFormat format;
};
constexpr FormatName kFormats[] = {{"wav", AudioFormat::Wav},   {"flac", AudioFormat::Flac},
                                   {"ogg", AudioFormat::Ogg},   {"opus", AudioFormat::Opus},
                                   {"mp3", AudioFormat::Mp3},   {"raw", AudioFormat::Raw}};

// The rates an Opus stream can have.
constexpr uint32_t kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
// The rates of MPEG-1, 2 and 2.5 layer III.
constexpr uint32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace

bool AudioFormatNamed(const std::string& name, AudioFormat* format) {
  for (const FormatName& known : kFormats) {
    if (name != known.name) continue;
    *format = known.format;
    return true;
  }
  return false;
}

const char* AudioFormatName(AudioFormat format) {
  for (const FormatName& known : kFormats) {
    if (known.format == format) return known.name;
  }
  return "raw";
}

std::string AudioFormatList() {
  std::string list;
  const size_t count = std::size(kFormats);
  for (size_t i = 0; i < count; ++i) list += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kFormats[i].name;
  return list;
}

bool AudioFormatAvailable(AudioFormat format) {
#ifdef XMLOOP_HAVE_SNDFILE
  (void)format;
  return true;
#else
  return format == AudioFormat::Wav || format == AudioFormat::Raw;
#endif
}

std::string AudioFormatRefusal(AudioFormat format, uint32_t rate, bool floating, int bits) {
  if (!AudioFormatAvailable(format)) {
    return std::string(AudioFormatName(format)) + " output is not built into this xmloop-cli: use .wav";
  }
  if (floating && format != AudioFormat::Wav && format != AudioFormat::Raw) {
    return "--float writes a .wav file (or raw frames), not " + std::string(AudioFormatName(format));
  }
  if (bits == 24 && floating) return "--bits 24 and --float: choose one";
  if (bits == 24 && format != AudioFormat::Wav && format != AudioFormat::Flac) {
    return "--bits 24 writes a .wav or .flac file, not " + std::string(AudioFormatName(format));
  }
  if (format == AudioFormat::Opus && std::find(std::begin(kOpusRates), std::end(kOpusRates), rate) == std::end(kOpusRates)) {
    return "Opus takes 8,000, 12,000, 16,000, 24,000 or 48,000 frames per second, not " + std::to_string(rate);
  }
  if (format == AudioFormat::Mp3 && std::find(std::begin(kMp3Rates), std::end(kMp3Rates), rate) == std::end(kMp3Rates)) {
    return "MP3 takes 8,000, 11,025, 12,000, 16,000, 22,050, 24,000, 32,000, 44,100 or 48,000 frames per second, not " +
           std::to_string(rate);
  }
  return "";
}

std::unique_ptr<AudioWriter> MakeAudioWriter(const AudioSettings& settings, std::FILE* stream, std::string* reason) {
  const std::string refusal = AudioFormatRefusal(settings.format, settings.rate, settings.floating, settings.bits);
  if (!refusal.empty()) {
    *reason = refusal;
    return nullptr;
  }
  switch (settings.format) {
    case AudioFormat::Raw:
      return std::make_unique<RawWriter>(stream);
#ifndef XMLOOP_HAVE_SNDFILE
    // Only a build without libsndfile (Windows) writes WAV by itself.
    case AudioFormat::Wav: {
      auto writer = std::make_unique<WavWriter>(stream, settings);
      if (!writer->Start(reason)) return nullptr;
      return writer;
    }
#endif
    default: {
#ifdef XMLOOP_HAVE_SNDFILE
      auto writer = std::make_unique<SndWriter>(stream, settings);
      if (!writer->Start(reason)) return nullptr;
      return writer;
#else
      return nullptr;
#endif
    }
  }
}

}  // namespace xmloop::cli
