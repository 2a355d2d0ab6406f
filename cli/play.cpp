// xmloop-cli play: a song on the default audio device through a player of
// its own, in its endless loop unless --loops or --seconds end it. The song
// is loaded, checked and set up first, so that its own error comes before
// any about the device; then the player plays that very song, its passes
// counted by its own repeat count, and moves it when an order is jumped.
#include <algorithm>
#include <random>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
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
// + and - change the device's volume by 3 dB, down to its lowest.
constexpr int32_t kVolumeStepMillibel = 300;

// "-6 dB", or "0 dB" as rendered.
std::string VolumeText(int32_t millibel) {
  char text[16];
  std::snprintf(text, sizeof text, "%d dB", static_cast<int>(millibel / 100));
  return text;
}

std::string FramesClock(uint64_t frames, uint64_t rate) { return Clock(static_cast<double>(frames) / rate, true); }

struct PlayerDestroyer {
  void operator()(xmloop_player* player) const { xmloop_player_destroy(player); }
};

// What ends one song of the list.
enum class Ending { Finished, Next, Previous, Quit, Failed, Refused, NoDevice };

// Plays one song of the list on the player: its number and the list's
// length for the status line. volume: the device's, in millibel, which the
// player keeps from one song to the next.
Ending PlaySong(xmloop_player* player, const PlayOptions& options, const std::string& file, size_t number,
                size_t count, os::KeyReader& keys, int32_t& volume) {
  SongPtr song = LoadSong(file);
  if (song == nullptr) return Ending::Failed;
  ApplySettings(song.get(), options.settings);
  if (!ApplyHearing(song.get(), file, options.hearing)) return Ending::Refused;
  // Several songs without a length each play one pass.
  Length length = options.length;
  if (count > 1 && length.passes == 0 && length.seconds == 0) length.passes = 1;
  // The song ends itself after its passes (counted from where it begins,
  // as render counts them); the player then plays silence, and
  // xmloop_player_ended says when the device has played the last frame.
  const int32_t repeats = length.passes != 0 ? static_cast<int32_t>(length.passes) - 1 : -1;
  xmloop_set_repeat_count(song.get(), repeats);
  // The device plays at the song's own rate.
  const uint64_t rate = SampleRate(song.get());
  xmloop_song_info info{};
  info.struct_size = sizeof info;
  xmloop_get_song_info(song.get(), &info);
  // The player owns the song once it plays: what the status line shows of
  // it is taken now.
  const std::string title = ReadableName(xmloop_title(song.get()), true);
  const double pass = xmloop_duration_seconds(song.get());
  std::vector<int> patterns(static_cast<size_t>(info.song_length));
  for (int o = 0; o < info.song_length; ++o) patterns[static_cast<size_t>(o)] = xmloop_order_pattern(song.get(), o);

  const bool status = os::IsTerminal(os::Stream::Err);

  // The order a jump goes from: where playing started, then the order
  // jumped to last.
  xmloop_position start{};
  start.struct_size = sizeof start;
  xmloop_get_position(song.get(), &start);
  int order = start.order;
  if (xmloop_player_play(player, song.release()) == 0) {
    PrintError(xmloop_player_error(player));
    return Ending::NoDevice;
  }

  if (status) {
    const std::string list = count > 1 ? ", n and p the next and previous song" : "";
    std::fprintf(stderr, "Playing %s%s\n", DisplayName(file).c_str(),
                 keys.active()
                     ? (" (space pauses, q quits, left and right jump an order, + and - the volume" + list + ")").c_str()
                     : " (Ctrl-C stops)");
  }
  // The total: what --seconds or --loops ask for, or one pass.
  double total = length.passes != 0 ? pass * length.passes : pass;
  if (length.seconds != 0 && (total == 0 || length.seconds < total)) total = length.seconds;
  const uint64_t lengthFrames = static_cast<uint64_t>(std::nearbyint(length.seconds * static_cast<double>(rate)));
  // A song whose end is not found plays on whatever its repeat count: its
  // passes are cut where render cuts them.
  const uint64_t passLimit = length.passes != 0 && pass == 0 ? PassLimitFrames(rate) : 0;
  bool paused = false;
  int sinceStatus = kStatusEveryMs;
  const auto showStatus = [&]() {
    int heardOrder = 0;
    int row = 0;
    uint64_t heardFrame = 0;
    xmloop_player_heard_position(player, &heardOrder, &row, &heardFrame);
    const int pattern = heardOrder >= 0 && heardOrder < info.song_length ? patterns[static_cast<size_t>(heardOrder)] : -1;
    const std::string place = count > 1 ? "[" + std::to_string(number) + "/" + std::to_string(count) + "] " : "";
    const std::string elapsed = FramesClock(heardFrame, rate);
    // A length rounded, as elapsed time is counted up to it.
    const std::string of = total > 0 ? " / " + Clock(std::round(total * 10) / 10, true) : "";
    std::fprintf(stderr, "\r%s%s  %s%s  order %d/%d, pattern %d, row %d  volume %s%s\033[K", place.c_str(),
                 title.c_str(), elapsed.c_str(), of.c_str(), heardOrder, info.song_length, pattern, row,
                 VolumeText(volume).c_str(), paused ? "  (paused)" : "");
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
    if (key == os::Key::Pause && xmloop_player_pause(player, paused ? 0 : 1) != 0) paused = !paused;
    if (key == os::Key::Louder || key == os::Key::Quieter) {
      const int32_t wanted = key == os::Key::Louder ? std::min(volume + kVolumeStepMillibel, 0)
                                                    : std::max(volume - kVolumeStepMillibel, XMLOOP_PLAYBACK_VOLUME_MIN);
      if (xmloop_player_set_volume(player, wanted) != 0) volume = wanted;
      sinceStatus = kStatusEveryMs;  // shown at once
    }
    if (key == os::Key::Back || key == os::Key::Forward) {
      const int target = order + (key == os::Key::Forward ? 1 : -1);
      // The song moves where it plays, its settings, mutes and passes as
      // they are; an order its pass never starts leaves it playing on.
      if (target >= 0 && target < info.song_length && xmloop_player_set_position_order_row(player, target, 0) != 0) {
        order = target;
      }
    }
    // Frames heard, jumps included.
    const uint64_t played = xmloop_player_frames_played(player);
    if (lengthFrames != 0 && played >= lengthFrames) break;
    if (xmloop_player_ended(player) != 0 || (passLimit != 0 && played >= passLimit)) break;
    sinceStatus += kKeyWaitMs;
    if (status && sinceStatus >= kStatusEveryMs) {
      showStatus();
      sinceStatus = 0;
    }
  }
  if (status) {
    showStatus();
    std::fputc('\n', stderr);
  }
  xmloop_player_stop(player);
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
  char reason[XMLOOP_REASON_SIZE] = {};
  const std::unique_ptr<xmloop_player, PlayerDestroyer> player(xmloop_player_create(nullptr, reason, sizeof reason));
  if (player == nullptr) {
    PrintError(reason);
    return kExitFailure;
  }
  int code = 0;
  int32_t volume = 0;  // as rendered, until + or - change it
  for (size_t i = 0; i < list.size();) {
    const Ending ending = PlaySong(player.get(), options, list[i], i + 1, list.size(), keys, volume);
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
