// Renders one pass of an XM song into a 16-bit stereo WAV file with the C++
// wrapper: the same audio bytes as `xmloop-cli render SONG -o OUT.wav`.
//   c++ -std=c++17 render_wav.cpp $(pkg-config --cflags --libs --static xmloop) -o render_wav
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include <xmloop/xmloop.hpp>

namespace {

void Put(std::vector<char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SONG.xm OUT.wav\n", argv[0]);
    return 2;
  }
  xmloop::Song song = xmloop::Song::FromFile(argv[1]);
  if (!song) {
    std::fprintf(stderr, "%s: %s\n", argv[1], song.Reason().c_str());
    return 1;
  }
  song.SetRepeatCount(0);
  std::vector<int16_t> samples;
  int16_t chunk[4096 * 2];
  while (const size_t got = song.Render(chunk)) samples.insert(samples.end(), chunk, chunk + got * 2);

  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<char> wav;
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  Put(wav, 36 + dataBytes, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(wav, 16, 4);
  Put(wav, 1, 2);  // PCM
  Put(wav, XMLOOP_CHANNELS_OUT, 2);
  Put(wav, XMLOOP_DEFAULT_SAMPLE_RATE, 4);
  Put(wav, XMLOOP_DEFAULT_SAMPLE_RATE * 4, 4);
  Put(wav, 4, 2);
  Put(wav, 16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  Put(wav, dataBytes, 4);
  for (const int16_t sample : samples) Put(wav, static_cast<uint16_t>(sample), 2);

  std::ofstream(argv[2], std::ios::binary).write(wav.data(), static_cast<std::streamsize>(wav.size()));
  std::printf("%s: %.3f s written to %s\n", argv[1], samples.size() / 2.0 / XMLOOP_DEFAULT_SAMPLE_RATE, argv[2]);
  return 0;
}
