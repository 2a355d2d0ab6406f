// Small songs for the CLI's tests, and what the library renders of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmloop::engine::test {

// Four channels, each with its own looped wave, notes and panning, so that
// every channel's part of the mix can be told apart. One order of 16 rows at
// speed 6 and 125 BPM.
// `title`: the song's name, as stored (bytes, up to 20).
std::vector<uint8_t> FourChannelSong(const std::string& title = "");
constexpr uint64_t kFourChannelPassFrames = 16 * 6 * 882;

// Four orders (patterns 0, 1, 2, 1) of 8 rows, every row with notes: for
// starting at an order. One pass is 32 rows of 6 ticks of 882 frames.
// `restart`: the order the song loops back to, so that later passes are
// shorter than the first.
std::vector<uint8_t> FourOrderSong(int restart = 0);
// Two subsongs: order 0 loops on itself, order 1 begins the second. Each
// pass is 4 rows.
std::vector<uint8_t> TwoSubsongSong();
constexpr uint64_t kFourOrderRowFrames = 6 * 882;

// Three channels, a title with a quote, a backslash and a Latin-1 e-acute,
// named instruments and samples of both widths and every loop kind, and
// one instrument with neither names nor the middle panning; three
// orders of 64 rows (23.04 s).
std::vector<uint8_t> DescribedSong();

// One instrument whose 16-bit sample of 5,000 frames (10,000 bytes) ends the
// file, playing from the first row: for files cut short.
std::vector<uint8_t> LongSampleSong();
// One note of one sample of `frames` frames: a saw of `period` frames from
// `low` up by `rise` a frame.
std::vector<uint8_t> OneSampleSong(int frames, int period, int rise, int low);

// The first `frames` frames of a song as the library renders them, with the
// channels (from 0) of `muted` left out, after starting at `startOrder`.
std::vector<int16_t> LibraryFrames(const std::vector<uint8_t>& song, uint64_t frames, uint32_t muted = 0,
                                   int startOrder = 0);

// The samples of a WAV or FLAC file, read back with libsndfile.
struct Audio {
  int format = 0;
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;  // interleaved
  uint64_t frames() const { return samples.size() / 2; }
};
Audio ReadAudio(const std::string& path);

// Raw little-endian 16-bit samples (what render writes on every machine).
std::vector<int16_t> FromLittleEndian(const std::string& bytes);
// Raw 16-bit samples in this machine's byte order (what the audio device
// takes, and so what the disk driver writes).
std::vector<int16_t> FromMachineOrder(const std::string& bytes);

}  // namespace xmloop::engine::test
