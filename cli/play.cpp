// xmloop-cli play: a song on the default audio device through the
// process-wide player, in its endless loop unless --loops or --seconds end
// it. The song is loaded, checked and set up first, so that its own error
// comes before any about the device; then the player plays that very song.
#include <algorithm>
#include <random>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Messages.h"
#include "cli/Os.h"
#include "cli/Song.h"

namespace xmloop::cli {

#ifndef XMLOOP_HAVE_PLAYER

int RunPlay(const PlayOptions&) {
  PrintError("play is not built into this xmloop-cli (it needs the player layer)");
  return kExitFailure;
}

#else

namespace {

constexpr int kKeyWaitMs = 20;
constexpr int kStatusEveryMs = 250;

// Finds where the passes end by running a muted copy of the song (its voices
// unheard, which is cheap) a little ahead of what is heard, without a thread
// of its own.
class PassCounter {
 public:
  // `song`: a copy set up as the song heard (its rate and subsong).
  PassCounter(SongPtr song, uint32_t passes, uint64_t rate)
      : passes_(passes), passLimit_(PassLimitFrames(rate)), song_(std::move(song)) {
    if (passes_ == 0 || song_ == nullptr) return;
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
      wanted = std::min<uint64_t>(wanted, passStart_ + passLimit_ - counted_);
      const size_t got = xmloop_render(song_.get(), scratch, static_cast<size_t>(wanted));
      counted_ += got;
      if (got < wanted || counted_ - passStart_ >= passLimit_) {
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
  uint64_t passLimit_;
  SongPtr song_;
  uint64_t counted_ = 0;
  uint64_t passStart_ = 0;
  uint32_t found_ = 0;
  uint64_t end_ = 0;
};

std::string FramesClock(uint64_t frames, uint64_t rate) { return Clock(static_cast<double>(frames) / rate, true); }


// What ends one song of the list.
enum class Ending { Finished, Next, Previous, Quit, Failed, Refused, NoDevice };

// Plays one song of the list: its number and the list's length for the
// status line.
Ending PlaySong(const PlayOptions& options, const std::string& file, size_t number, size_t count, os::KeyReader& keys) {
  SongPtr song = LoadSong(file, /*keepStream=*/true);
  if (song == nullptr) return Ending::Failed;
  ApplySettings(song.get(), options.settings);
  if (!ApplyHearing(song.get(), file, options.hearing)) return Ending::Refused;
  // The device plays at the song's own rate.
  const uint64_t rate = static_cast<uint64_t>(xmloop_get_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE));
  // Another copy of the song as it is set up: its settings and subsong.
  const auto copy = [&] {
    SongPtr again = OpenAgain(file, /*keepStream=*/true);
    if (again == nullptr) return again;
    ApplySettings(again.get(), options.settings);
    if (options.hearing.subsong != 0) xmloop_select_subsong(again.get(), options.hearing.subsong);
    return again;
  };
  xmloop_song_info info{};
  xmloop_get_info(song.get(), &info);
  uint32_t muted = 0;
  for (int c = 0; c < info.channels; ++c) {
    if (xmloop_get_channel_muted(song.get(), c) != 0) muted |= uint32_t{1} << c;
  }
  // The player owns the song once it plays: what the status line shows of
  // it is taken now.
  const std::string title = ReadableName(xmloop_title(song.get()), true);
  const double pass = xmloop_duration_seconds(song.get());
  std::vector<int> patterns(static_cast<size_t>(info.song_length));
  for (int o = 0; o < info.song_length; ++o) patterns[static_cast<size_t>(o)] = xmloop_order_pattern(song.get(), o);

  const bool status = os::IsTerminal(os::Stream::Err);
  // Several songs without a length each play one pass.
  Length length = options.length;
  if (count > 1 && length.passes == 0 && length.seconds == 0) length.passes = 1;
  PassCounter counter(length.passes != 0 ? copy() : nullptr, length.passes, rate);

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
    SongPtr next = copy();
    if (next == nullptr || xmloop_set_position_order_row(next.get(), at, 0) == 0) return false;
    for (int c = 0; c < info.channels; ++c) xmloop_set_channel_muted(next.get(), c, (muted >> c) & 1);
    return play(std::move(next), at);
  };
  if (!play(std::move(song), order)) {
    PrintError(xmloop_playback_error());
    return Ending::NoDevice;
  }

  if (status) {
    const std::string list = count > 1 ? ", n and p the next and previous song" : "";
    std::fprintf(stderr, "Playing %s%s\n", DisplayName(file).c_str(),
                 keys.active() ? (" (space pauses, q quits, left and right jump an order" + list + ")").c_str()
                               : " (Ctrl-C stops)");
  }
  // The total: what --seconds or --loops ask for, or one pass.
  double total = length.passes != 0 ? pass * length.passes : pass;
  if (length.seconds != 0 && (total == 0 || length.seconds < total)) total = length.seconds;
  const uint64_t lengthFrames = static_cast<uint64_t>(std::nearbyint(length.seconds * static_cast<double>(rate)));
  uint64_t heardBefore = 0;  // frames heard before the last jump
  bool paused = false;
  int sinceStatus = kStatusEveryMs;
  const auto showStatus = [&](uint64_t sessionFrames) {
    int heardOrder = 0;
    int row = 0;
    xmloop_playback_position(&heardOrder, &row);
    const int pattern = heardOrder >= 0 && heardOrder < info.song_length ? patterns[static_cast<size_t>(heardOrder)] : -1;
    const std::string place = count > 1 ? "[" + std::to_string(number) + "/" + std::to_string(count) + "] " : "";
    const std::string elapsed = FramesClock(songFrameAtStart + sessionFrames, rate);
    // A length rounded, as elapsed time is counted up to it.
    const std::string of = total > 0 ? " / " + Clock(std::round(total * 10) / 10, true) : "";
    std::fprintf(stderr, "\r%s%s  %s%s  order %d/%d, pattern %d, row %d%s\033[K", place.c_str(), title.c_str(),
                 elapsed.c_str(), of.c_str(), heardOrder, info.song_length, pattern, row, paused ? "  (paused)" : "");
    std::fflush(stderr);
  };

  Ending ending = Ending::Finished;
  for (;;) {
    const os::Key key = keys.Wait(kKeyWaitMs);
    if (os::StopSignals::Received() != 0 || key == os::Key::Quit) {
      ending = Ending::Quit;
      break;
    }
    if (key == os::Key::Next || key == os::Key::Previous) {
      ending = key == os::Key::Next ? Ending::Next : Ending::Previous;
      break;
    }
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
          std::fputc('\n', stderr);
          PrintError(xmloop_playback_error());
          return Ending::NoDevice;
        }
      }
    }
    const uint64_t session = xmloop_playback_frames();
    if (lengthFrames != 0 && heardBefore + session >= lengthFrames) break;
    counter.CountTo(session, rate);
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
  return ending;
}

}  // namespace

int RunPlay(const PlayOptions& options) {
  const os::StopSignals signals;
  os::KeyReader keys;
  std::vector<std::string> list = options.files;
  if (options.shuffle) {
    std::random_device seed;
    std::shuffle(list.begin(), list.end(), std::mt19937(seed()));
  }
  int code = 0;
  for (size_t i = 0; i < list.size();) {
    const Ending ending = PlaySong(options, list[i], i + 1, list.size(), keys);
    if (ending == Ending::Quit) break;
    // One that cannot play is said and passed over; a usage error in a
    // song ends the list, as it would end a render.
    if (ending == Ending::Refused) return kExitUsage;
    if (ending == Ending::NoDevice) return kExitFailure;
    if (ending == Ending::Failed) code = kExitFailure;
    if (ending == Ending::Previous) {
      i = i > 0 ? i - 1 : (options.repeat ? list.size() - 1 : 0);
      continue;
    }
    ++i;
    if (i == list.size() && options.repeat && code == 0) i = 0;
  }
  // Stopping by a signal is how play ends: no failure.
  return code;
}

#endif

}  // namespace xmloop::cli
