// xmloop-cli play: a song on the default audio device through the
// process-wide player, in its endless loop unless --loops or --seconds end
// it. The song is loaded, checked and set up first, so that its own error
// comes before any about the device; then the player plays that very song.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Os.h"
#include "cli/Song.h"

namespace xmloop::cli {

#ifndef XMLOOP_HAVE_PLAYER

int RunPlay(const PlayOptions&) {
  std::fputs("xmloop-cli: play is not built into this xmloop-cli (it needs the player layer)\n", stderr);
  return kExitFailure;
}

#else

namespace {

constexpr uint64_t kRate = XMLOOP_DEFAULT_SAMPLE_RATE;
// A pass whose end is not found is taken to end after this much audio.
constexpr uint64_t kPassLimitFrames = 2 * 60 * 60 * kRate;
constexpr int kKeyWaitMs = 20;
constexpr int kStatusEveryMs = 250;

// Finds where the passes end by running a muted copy of the song (its voices
// unheard, which is cheap) a little ahead of what is heard, without a thread
// of its own.
class PassCounter {
 public:
  PassCounter(const std::vector<unsigned char>& bytes, uint32_t passes) : passes_(passes) {
    if (passes_ == 0) return;
    char reason[XMLOOP_REASON_SIZE];
    song_.reset(xmloop_open_memory(bytes.data(), bytes.size(), nullptr, reason, sizeof reason));
    if (song_ == nullptr) return;
    for (int c = 0; c < XMLOOP_MAX_CHANNELS; ++c) xmloop_set_channel_muted(song_.get(), c, 1);
  }

  // Counting begins again at an order's first row, where playing starts.
  void StartAt(int order) {
    if (song_ == nullptr) return;
    if (order == 0 || xmloop_set_position_order_row(song_.get(), order, 0) == 0) xmloop_restart(song_.get());
    xmloop_set_repeat_count(song_.get(), 0);
    counted_ = 0;
    passStart_ = 0;
    found_ = 0;
    end_ = 0;
  }

  // Counts on up to `ahead` frames past `heard`.
  void CountTo(uint64_t heard, uint64_t ahead) {
    if (song_ == nullptr || end_ != 0) return;
    static int16_t scratch[4096 * 2];
    while (counted_ < heard + ahead && end_ == 0) {
      uint64_t wanted = 4096;
      wanted = std::min<uint64_t>(wanted, passStart_ + kPassLimitFrames - counted_);
      const size_t got = xmloop_render(song_.get(), scratch, static_cast<size_t>(wanted));
      counted_ += got;
      if (got < wanted || counted_ - passStart_ >= kPassLimitFrames) {
        passStart_ = counted_;
        if (++found_ >= passes_) {
          end_ = counted_;
        } else {
          xmloop_set_repeat_count(song_.get(), 0);  // on into the next pass
        }
      }
    }
  }

  // Frames from the start of playing to the end of the last pass; 0 while
  // not yet found (or when passes do not limit playing).
  uint64_t end() const { return end_; }

 private:
  uint32_t passes_;
  SongPtr song_;
  uint64_t counted_ = 0;
  uint64_t passStart_ = 0;
  uint32_t found_ = 0;
  uint64_t end_ = 0;
};

std::string Clock(uint64_t frames) {
  const uint64_t tenths = frames * 10 / kRate;
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64, tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

}  // namespace

int RunPlay(const PlayOptions& options) {
  std::vector<unsigned char> bytes;
  if (!ReadSongBytes(options.file, &bytes)) return kExitFailure;
  SongPtr song = LoadSongBytes(options.file, bytes);
  if (song == nullptr) return kExitFailure;
  if (!ApplyHearing(song.get(), options.file, options.hearing)) return kExitUsage;
  xmloop_song_info info{};
  xmloop_get_info(song.get(), &info);
  uint32_t muted = 0;
  for (int c = 0; c < info.channels; ++c) {
    if (xmloop_get_channel_muted(song.get(), c) != 0) muted |= uint32_t{1} << c;
  }
  // The player owns the song once it plays: what the status line shows of
  // it is taken now.
  std::vector<int> patterns(static_cast<size_t>(info.song_length));
  for (int o = 0; o < info.song_length; ++o) patterns[static_cast<size_t>(o)] = xmloop_order_pattern(song.get(), o);

  const os::StopSignals signals;
  os::KeyReader keys;
  const bool status = os::IsTerminal(os::Stream::Err);
  PassCounter counter(bytes, options.length.passes);

  // Where the song stands when playing (re)starts at an order: for the time
  // shown, counted from the song's first frame.
  int order = options.hearing.startOrder;
  uint64_t songFrameAtStart = 0;
  const auto play = [&](SongPtr next, int at) {
    xmloop_position position{};
    xmloop_get_position(next.get(), &position);
    if (xmloop_play_song(next.release()) == 0) return false;
    songFrameAtStart = position.frame;
    order = at;
    counter.StartAt(at);
    return true;
  };
  // A jump plays the song anew from the order, the same channels heard.
  const auto startAt = [&](int at) {
    SongPtr next(xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0));
    if (next == nullptr || xmloop_set_position_order_row(next.get(), at, 0) == 0) return false;
    for (int c = 0; c < info.channels; ++c) xmloop_set_channel_muted(next.get(), c, (muted >> c) & 1);
    return play(std::move(next), at);
  };
  if (!play(std::move(song), order)) {
    std::fprintf(stderr, "xmloop-cli: %s\n", xmloop_playback_error());
    return kExitFailure;
  }

  if (status) {
    std::fprintf(stderr, "Playing %s%s\n", DisplayName(options.file).c_str(),
                 keys.active() ? " (space pauses, q quits, left and right jump an order)" : " (Ctrl-C stops)");
  }
  uint64_t heardBefore = 0;  // frames heard before the last jump
  bool paused = false;
  int sinceStatus = kStatusEveryMs;
  const auto showStatus = [&](uint64_t sessionFrames) {
    int heardOrder = 0;
    int row = 0;
    xmloop_playback_position(&heardOrder, &row);
    const int pattern = heardOrder >= 0 && heardOrder < info.song_length ? patterns[static_cast<size_t>(heardOrder)] : -1;
    std::fprintf(stderr, "\r%s  order %d/%d, pattern %d, row %d%s\033[K", Clock(songFrameAtStart + sessionFrames).c_str(),
                 heardOrder, info.song_length, pattern, row, paused ? "  (paused)" : "");
    std::fflush(stderr);
  };

  for (;;) {
    const os::Key key = keys.Wait(kKeyWaitMs);
    if (os::StopSignals::Received() != 0 || key == os::Key::Quit) break;
    if (key == os::Key::Pause && xmloop_pause_playback(paused ? 0 : 1) != 0) paused = !paused;
    if (key == os::Key::Back || key == os::Key::Forward) {
      const int target = order + (key == os::Key::Forward ? 1 : -1);
      if (target >= 0 && target < info.song_length) {
        const uint64_t session = xmloop_playback_frames();
        const int from = order;
        if (startAt(target)) {
          heardBefore += session;
          paused = false;
        } else if (!startAt(from)) {
          std::fprintf(stderr, "\nxmloop-cli: %s\n", xmloop_playback_error());
          return kExitFailure;
        }
      }
    }
    const uint64_t session = xmloop_playback_frames();
    if (options.length.frames != 0 && heardBefore + session >= options.length.frames) break;
    counter.CountTo(session, kRate);
    if (counter.end() != 0 && session >= counter.end()) break;
    sinceStatus += kKeyWaitMs;
    if (status && sinceStatus >= kStatusEveryMs) {
      showStatus(session);
      sinceStatus = 0;
    }
  }
  if (status) {
    showStatus(xmloop_playback_frames());
    std::fputc('\n', stderr);
  }
  xmloop_stop_playback();
  return 0;
}

#endif

}  // namespace xmloop::cli
