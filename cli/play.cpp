// xmloop-cli play: songs on the default audio device through a player of
// its own, each for its passes (one unless --loops or --seconds say
// otherwise). A song is loaded, checked and set up first, so that its own
// error comes before any about the device; then the player plays that very
// song, its passes counted by its own repeat count. A time or an order a
// key asks for moves the song where it plays; what the player cannot change
// in a song that plays (a channel heard, looping) plays the song anew from
// the place heard, opened and set up the same way.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Inputs.h"
#include "cli/Messages.h"
#include "cli/Os.h"
#include "cli/PlayKeys.h"
#include "cli/Song.h"

namespace xmloop::cli {

std::string PlayKeysHelp() { return "Keys while playing:\n" + KeyList(); }

#ifndef XMLOOP_HAVE_PLAYER

int RunPlay(const PlayOptions&) {
  PrintError("play is not built into this xmloop-cli (it needs the player layer)");
  return kExitFailure;
}

#else

namespace {

constexpr int kKeyWaitMs = 20;
// + and - change the device's volume by 3 dB, down to its lowest.
constexpr int32_t kVolumeStepMillibel = 300;

// The song as shown: its title, or its file's name when it has none.
std::string TitleOf(const xmloop_song* song, const std::string& file) {
  const std::string title = ReadableName(xmloop_title(song));
  if (!title.empty()) return title;
  return file == "-" ? DisplayName(file) : std::filesystem::path(file).stem().string();
}

// What ends one song of the list (PlayOn: nothing yet).
enum class Ending { PlayOn, Finished, Next, Previous, NextSubsong, PreviousSubsong, Quit, Failed, Refused, NoDevice };

struct PlayerDestroyer {
  void operator()(xmloop_player* player) const { xmloop_player_destroy(player); }
};

// Where in the list, and what the listener has changed that lasts from one
// song to the next.
struct ListState {
  xmloop_player* player = nullptr;
  size_t number = 0;  // from 1
  size_t count = 0;
  size_t round = 1;   // --repeat: the rounds of the list begun
  int32_t volume = 0; // the device's, in millibel, which the player keeps
};

// One song while it plays: what the status line shows of it (taken before
// the player owns it) and what a key has changed.
struct Playing {
  xmloop_player* player = nullptr;
  std::string file;
  int subsong = 0;
  std::string title;
  uint64_t rate = 0;
  double pass = 0;            // seconds of one pass, 0 unknown
  double total = 0;           // seconds played in all, 0 without end
  uint32_t passes = 1;        // 0: without end
  bool looping = false;       // l: this song without end
  int channels = 0;
  int orders = 0;
  int subsongs = 1;
  uint32_t muted = 0;         // bit c: channel c + 1 left out
  int bank = 0;               // the channels the digits reach: 10 * bank + 1 on
  std::vector<int> patterns;  // of each order
  uint64_t heardBefore = 0;   // frames heard before the song was last played anew
  uint32_t passesHeard = 0;   // passes the heard order went back over
  int lastOrder = -1;
  // The order a key moved the song to, until it is heard (a move is heard
  // about 40 ms later, or when a held song resumes): the next key's order
  // is counted from it, and the status line shows it.
  int movedTo = -1;
  bool paused = false;
  bool deviceLost = false;    // a restart found no device: play ends
};

// The song, set up as asked (the first time) or as the keys have changed
// it, from a time. Null with its line printed (`refused`: a usage error the
// song shows).
SongPtr OpenSong(const PlayOptions& options, Playing& playing, double seconds, bool firstTime,
                 bool* refused = nullptr) {
  SongPtr song = firstTime ? LoadSong(playing.file) : OpenAgain(playing.file);
  if (song == nullptr) return nullptr;
  if (refused != nullptr) *refused = true;
  ApplySettings(song.get(), options.settings);
  Length length = options.length;
  if (playing.looping) length = Length{};
  Hearing hearing = options.hearing;
  if (!firstTime) {
    hearing.mute = ChannelList{playing.muted, 0};
    hearing.soloGiven = false;
    hearing.seekGiven = true;
    hearing.seekSeconds = seconds;
    hearing.startOrder = 0;
  }
  if (!ApplyHearing(song.get(), playing.file, hearing, length, playing.subsong)) return nullptr;
  if (refused != nullptr) *refused = false;
  return song;
}

// What the status line and the keys need of a song just opened.
void TakeSongFacts(const xmloop_song* song, const PlayOptions& options, Playing& playing) {
  xmloop_song_info info{};
  info.struct_size = sizeof info;
  xmloop_get_song_info(song, &info);
  playing.title = TitleOf(song, playing.file);
  playing.rate = SampleRate(song);
  playing.pass = xmloop_duration_seconds(song);
  playing.passes = options.length.passes;
  playing.total = playing.passes != 0 ? playing.pass * playing.passes : 0;
  if (options.length.seconds != 0 && (playing.total == 0 || options.length.seconds < playing.total)) {
    playing.total = options.length.seconds;
  }
  playing.channels = info.channels;
  playing.orders = info.song_length;
  playing.subsongs = xmloop_subsong_count(song);
  playing.muted = 0;
  for (int c = 0; c < info.channels; ++c) {
    if (xmloop_get_channel_muted(song, c) != 0) playing.muted |= uint32_t{1} << c;
  }
  playing.patterns.assign(static_cast<size_t>(info.song_length), 0);
  for (int o = 0; o < info.song_length; ++o) playing.patterns[static_cast<size_t>(o)] = xmloop_order_pattern(song, o);
}

// Hands the song to the player, held at once when playing was held.
bool Hand(SongPtr song, Playing& playing) {
  xmloop_position position{};
  position.struct_size = sizeof position;
  xmloop_get_position(song.get(), &position);
  if (xmloop_player_play(playing.player, song.release()) == 0) return false;
  playing.lastOrder = position.order;
  playing.passesHeard = position.passes;
  if (playing.paused && xmloop_player_pause(playing.player, 1) == 0) playing.paused = false;
  return true;
}

// The song's time heard now, in frames from its subsong's start.
uint64_t HeardFrame(const Playing& playing) {
  uint64_t frame = 0;
  xmloop_player_heard_position(playing.player, nullptr, nullptr, &frame);
  return frame;
}

// Plays the song anew from a time, as a key that changes it asks. False
// when it cannot be had there (the song then plays on where it was).
bool PlayFrom(const PlayOptions& options, Playing& playing, double seconds) {
  SongPtr next = OpenSong(options, playing, seconds, /*firstTime=*/false);
  if (next == nullptr) return false;
  const uint64_t session = xmloop_player_frames_played(playing.player);
  if (!Hand(std::move(next), playing)) {
    playing.deviceLost = true;
    return false;
  }
  playing.heardBefore += session;
  return true;
}

// The status line's fields, the most useful first; each is dropped, from
// the last, until the line fits the terminal, and the title is cut last.
std::string StatusText(const Playing& playing, const ListState& list, int width) {
  int order = 0;
  int row = 0;
  xmloop_player_heard_position(playing.player, &order, &row, nullptr);
  if (playing.movedTo >= 0 && order != playing.movedTo) {
    order = playing.movedTo;
    row = 0;
  }
  const int pattern = order >= 0 && order < playing.orders ? playing.patterns[static_cast<size_t>(order)] : -1;
  const std::string place = list.count > 1 ? "[" + std::to_string(list.number) + "/" + std::to_string(list.count) + "] " : "";
  std::string clock = Clock(static_cast<double>(HeardFrame(playing)) / static_cast<double>(playing.rate), true);
  if (playing.total > 0 && !playing.looping) clock += " / " + Clock(std::round(playing.total * 10) / 10, true);
  std::vector<std::string> fields{clock};
  if (playing.paused) fields.push_back("(paused)");
  if (playing.looping) fields.push_back("(looping)");
  if (playing.passes > 1) fields.push_back("pass " + std::to_string(std::min(playing.passesHeard + 1, playing.passes)) +
                                           "/" + std::to_string(playing.passes));
  if (list.round > 1) fields.push_back("round " + std::to_string(list.round));
  if (playing.muted != 0) fields.push_back("muted " + MutedList(playing.muted));
  fields.push_back("order " + std::to_string(order) + "/" + std::to_string(playing.orders));
  if (playing.subsongs > 1) fields.push_back("subsong " + std::to_string(playing.subsong));
  fields.push_back("pattern " + std::to_string(pattern) + ", row " + std::to_string(row));
  if (playing.bank != 0) fields.push_back("keys 1-0: channels " + std::to_string(playing.bank * 10 + 1) + "-");
  fields.push_back("volume " + std::to_string(list.volume / 100) + " dB");
  return FitStatus(place + Shown(playing.title), fields, width);
}

// The status line, drawn again only when what it shows has changed.
class StatusLine {
 public:
  explicit StatusLine(bool shown) : shown_(shown) {}
  // Drawn only while play is in the terminal's foreground: a job sent to
  // the background plays on without writing over the shell.
  void Show(const std::string& text) {
    if (!shown_ || text == drawn_ || !os::InForeground(os::Stream::Err)) return;
    drawn_ = text;
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    SetStatusLineShown(true);
  }
  // A line of its own above the status line.
  void Say(const std::string& line) {
    if (shown_ && !os::InForeground(os::Stream::Err)) return;
    if (!drawn_.empty()) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    drawn_.clear();
  }
  void End() {
    if (!drawn_.empty()) std::fputc('\n', stderr);
    drawn_.clear();
    SetStatusLineShown(false);
  }

 private:
  bool shown_;
  std::string drawn_;
};

// The terminal's width for the status line (80 when it will not say); a
// column is left free, as a line that reaches the last one wraps on some.
int StatusWidth() {
  const int width = os::TerminalWidth(os::Stream::Err);
  return (width > 0 ? width : 80) - 1;
}

// A channel muted or heard again, or looping turned on or off: the player
// cannot change these in a song that plays, so the song plays anew from
// the time heard (not one from standard input, which is read once).
void PlayChanged(Action action, const PlayOptions& options, Playing& playing, StatusLine& status, double now) {
  if (playing.file == "-") {
    status.Say("(standard input) is read once: it cannot be played anew with a channel or looping changed");
    return;
  }
  const uint32_t muted = playing.muted;
  const bool looping = playing.looping;
  if (action.kind == ActionKind::Loop) {
    playing.looping = !playing.looping;
  } else {
    const int channel = playing.bank * 10 + action.amount;  // from 0
    if (channel >= playing.channels) return;
    playing.muted ^= uint32_t{1} << channel;
  }
  if (PlayFrom(options, playing, now)) return;
  playing.muted = muted;
  playing.looping = looping;
}

// A key's action on the song that plays.
Ending Act(Action action, const PlayOptions& options, Playing& playing, ListState& list, StatusLine& status) {
  const double now = static_cast<double>(HeardFrame(playing)) / static_cast<double>(playing.rate);
  int heardOrder = 0;
  xmloop_player_heard_position(playing.player, &heardOrder, nullptr, nullptr);
  if (playing.movedTo == heardOrder) playing.movedTo = -1;
  if (playing.movedTo >= 0) heardOrder = playing.movedTo;
  switch (action.kind) {
    case ActionKind::Quit: return Ending::Quit;
    case ActionKind::NextSong: return Ending::Next;
    case ActionKind::PreviousSong: return Ending::Previous;
    case ActionKind::NextSubsong: return playing.subsong + 1 < playing.subsongs ? Ending::NextSubsong : Ending::PlayOn;
    case ActionKind::PreviousSubsong: return playing.subsong > 0 ? Ending::PreviousSubsong : Ending::PlayOn;
    case ActionKind::Pause:
      if (xmloop_player_pause(playing.player, playing.paused ? 0 : 1) != 0) playing.paused = !playing.paused;
      break;
    case ActionKind::Volume: {
      const int32_t wanted =
          std::clamp(list.volume + action.amount * kVolumeStepMillibel, XMLOOP_PLAYBACK_VOLUME_MIN, 0);
      if (xmloop_player_set_volume(playing.player, wanted) != 0) list.volume = wanted;
      break;
    }
    case ActionKind::Order: {
      // The song moves where it plays, from the order heard; an order its
      // pass never starts leaves it playing on.
      const int target = heardOrder + action.amount;
      if (target >= 0 && target < playing.orders && xmloop_player_set_position_order_row(playing.player, target, 0) != 0) {
        playing.lastOrder = target;
        playing.movedTo = target;
      }
      break;
    }
    case ActionKind::Time: {
      // Forward past the song's end ends it, as its last pass would.
      const double target = std::max(0.0, now + action.amount);
      if (!playing.looping && playing.total > 0 && target >= playing.total) return Ending::Finished;
      // A time beyond the passes is refused, and the song plays on.
      if (xmloop_player_set_position_seconds(playing.player, target) != 0) {
        playing.lastOrder = -1;
        playing.movedTo = -1;
      }
      break;
    }
    case ActionKind::Channel:
    case ActionKind::Loop: PlayChanged(action, options, playing, status, now); break;
    case ActionKind::ChannelBank: playing.bank = (playing.bank + 1) * 10 < playing.channels ? playing.bank + 1 : 0; break;
    case ActionKind::Keys: status.Say("Keys:\n" + KeyList()); break;
    case ActionKind::None: break;
  }
  if (!playing.deviceLost) return Ending::PlayOn;
  PrintError(xmloop_player_error(playing.player));
  return Ending::NoDevice;
}

// Counts the passes heard: the heard order going back is the song's loop
// (a restart by a key takes the count from the song's own position).
void CountPasses(Playing& playing) {
  int order = 0;
  int row = 0;
  if (xmloop_player_heard_position(playing.player, &order, &row, nullptr) == 0) return;
  if (order == playing.movedTo) playing.movedTo = -1;  // the move is heard
  if (playing.lastOrder >= 0 && order < playing.lastOrder) ++playing.passesHeard;
  playing.lastOrder = order;
}

// Whether the song has played what was asked of it.
bool Done(const PlayOptions& options, const Playing& playing) {
  if (xmloop_player_ended(playing.player) != 0) return true;
  const uint64_t heard = playing.heardBefore + xmloop_player_frames_played(playing.player);
  if (!playing.looping && options.length.seconds != 0 &&
      heard >= static_cast<uint64_t>(std::nearbyint(options.length.seconds * static_cast<double>(playing.rate)))) {
    return true;
  }
  // A song whose end is not found plays on whatever its repeat count: its
  // passes are cut where render cuts them.
  return !playing.looping && playing.pass == 0 && playing.passes != 0 &&
         heard >= PassLimitFrames(playing.rate) * playing.passes;
}

// Plays one song (one subsong of it) of the list.
Ending PlaySong(const PlayOptions& options, const std::string& file, int subsong, ListState& list, os::KeyReader& keys) {
  Playing playing;
  playing.player = list.player;
  playing.file = file;
  playing.subsong = subsong;
  bool refused = false;
  SongPtr song = OpenSong(options, playing, 0, /*firstTime=*/true, &refused);
  // A signal during a long seek cancels it: play ends, as by q.
  if (song == nullptr && os::StopSignals::Received() != 0) return Ending::Quit;
  if (song == nullptr) return refused ? Ending::Refused : Ending::Failed;
  TakeSongFacts(song.get(), options, playing);
  const bool onTerminal = os::IsTerminal(os::Stream::Err);
  StatusLine status(onTerminal);
  // One line for each song, on a terminal or not: which of the list, what.
  const std::string place = list.count > 1 ? "[" + std::to_string(list.number) + "/" + std::to_string(list.count) + "] " : "";
  const std::string which = playing.subsongs > 1 ? ", subsong " + std::to_string(subsong) : "";
  const std::string name = DisplayName(file);
  const std::string what = playing.title == name ? name + which : playing.title + " (" + name + which + ")";
  status.Say(Shown(place + what) +
             (onTerminal && keys.active() ? "  ? lists the keys" : ""));
  if (!Hand(std::move(song), playing)) {
    PrintError(xmloop_player_error(playing.player));
    return Ending::NoDevice;
  }
  Ending ending = Ending::PlayOn;
  while (ending == Ending::PlayOn) {
    const int key = keys.Wait(kKeyWaitMs);
    if (os::StopSignals::Received() != 0) {
      ending = Ending::Quit;
      break;
    }
    ending = Act(ActionOf(key), options, playing, list, status);
    if (ending == Ending::NoDevice) return ending;
    if (ending != Ending::PlayOn) break;
    if (Done(options, playing)) {
      ending = Ending::Finished;
      break;
    }
    CountPasses(playing);
    status.Show(StatusText(playing, list, StatusWidth()));
  }
  status.Show(StatusText(playing, list, StatusWidth()));
  status.End();
  xmloop_player_stop(playing.player);
  return ending;
}

// The list in the order of a round: shuffled anew for each.
void OrderRound(const PlayOptions& options, const std::vector<std::string>& songs, std::vector<std::string>* list,
                std::mt19937* random) {
  *list = songs;
  if (options.shuffle) std::shuffle(list->begin(), list->end(), *random);
}

}  // namespace

int RunPlay(const PlayOptions& given) {
  PlayOptions options = given;
  if (options.length.passes == 0 && options.length.seconds == 0) options.length.passes = 1;
  std::vector<std::string> songs;
  if (!ExpandInputs(options.files, options.recursive, &songs)) return kExitFailure;
  const os::StopSignals signals;
  os::KeyReader keys;
  std::mt19937 random{std::random_device{}()};
  std::vector<std::string> list;
  OrderRound(options, songs, &list, &random);
  char reason[XMLOOP_REASON_SIZE] = {};
  const std::unique_ptr<xmloop_player, PlayerDestroyer> player(xmloop_player_create(nullptr, reason, sizeof reason));
  if (player == nullptr) {
    PrintError(reason);
    return kExitFailure;
  }
  ListState state;
  state.player = player.get();
  state.count = list.size();
  const bool all = options.hearing.subsong == kAllSubsongs;
  int subsong = all ? 0 : options.hearing.subsong;
  int code = 0;
  bool anyPlayed = false;
  for (size_t i = 0; i < list.size();) {
    state.number = i + 1;
    const Ending ending = PlaySong(options, list[i], subsong, state, keys);
    if (ending == Ending::Quit) break;
    // One that cannot play is said and passed over; a usage error in a
    // song ends the list, as it would end a render.
    if (ending == Ending::Refused) return kExitUsage;
    if (ending == Ending::NoDevice) return kExitFailure;
    if (ending == Ending::Failed) code = kExitFailure;
    anyPlayed = anyPlayed || ending != Ending::Failed;
    if (ending == Ending::NextSubsong || ending == Ending::PreviousSubsong) {
      subsong += ending == Ending::NextSubsong ? 1 : -1;
      continue;
    }
    // --subsong all: the song's next subsong, until it has no more.
    if (all && ending == Ending::Finished) {
      SongPtr probe = OpenAgain(list[i]);
      if (probe != nullptr && subsong + 1 < xmloop_subsong_count(probe.get())) {
        ++subsong;
        continue;
      }
    }
    subsong = all ? 0 : options.hearing.subsong;
    if (ending == Ending::Previous) {
      i = i > 0 ? i - 1 : (options.repeat ? list.size() - 1 : 0);
      continue;
    }
    if (++i == list.size() && options.repeat && anyPlayed) {
      OrderRound(options, songs, &list, &random);
      ++state.round;
      i = 0;
    }
  }
  // Stopping by a signal is how play ends: no failure.
  return code;
}

#endif

}  // namespace xmloop::cli
