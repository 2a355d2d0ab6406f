// xmloop-cli play: a song in its endless loop on the default audio device,
// until Ctrl-C or the given number of seconds.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/Commands.h"
#include "platform/SdlAudio.h"
#include "player/Player.h"

namespace xmloop::cli {

namespace {

std::atomic<bool> stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void AskToStop(int) { stopAsked.store(true); }

class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInterrupt_);
    sigaction(SIGTERM, &action, &oldTerminate_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    sigaction(SIGTERM, &oldTerminate_, nullptr);
  }

 private:
  struct sigaction oldInterrupt_ {};
  struct sigaction oldTerminate_ {};
};


// "1:02.3  order 4/12  pattern 7  row 21": the time played and the position
// being heard, which was rendered about two seconds before it.
void PrintStatus(const Player& player) {
  const HeardPosition heard = CurrentHeardPosition(player);
  const Module& module = *player.engine.module;
  const uint64_t tenths = heard.playedBytes * 10 / kOutputFormat.avgBytesPerSec;
  const int pattern = heard.order >= 0 && heard.order < kOrderTableSize ? module.orderTable[heard.order] : 0;
  std::fprintf(stderr, "\r%llu:%02llu.%llu  order %d/%d  pattern %d  row %d   ",
               static_cast<unsigned long long>(tenths / 600), static_cast<unsigned long long>(tenths / 10 % 60),
               static_cast<unsigned long long>(tenths % 10), heard.order, module.songLength, pattern, heard.row);
  std::fflush(stderr);
}

}  // namespace

int RunPlay(const PlayOptions& options) {
  // The file source cannot tell a missing file from a damaged one: say why
  // a file cannot be opened before playing it.
  std::FILE* probe = std::fopen(options.file.c_str(), "rb");
  if (probe == nullptr) {
    PrintFileError(options.file, std::strerror(errno));
    return 1;
  }
  std::fclose(probe);

  const StopSignals signals;
  SdlAudioDevice device(/*quietOpen=*/true);
  Player& player = ProcessPlayer();
  player.device = &device;
  if (StartPlayback(options.file.c_str(), 0, kSourceFile) == 0) {
    if (player.lastFailure == StartFailure::Device) {
      std::fprintf(stderr, "xmloop-cli: no audio output device (SDL: %s)\n", device.LastError());
    } else {
      PrintFileError(options.file, player.lastError.reason);
    }
    player.device = nullptr;
    return 1;
  }

  const bool status = isatty(STDERR_FILENO) != 0;
  if (status) std::fprintf(stderr, "Playing %s (Ctrl-C to stop)\n", options.file.c_str());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto limit = std::chrono::duration<double>(options.seconds);
  Clock::time_point nextStatus = start;
  while (!stopAsked.load()) {
    const Clock::time_point now = Clock::now();
    if (options.seconds > 0 && now - start >= limit) break;
    if (status && now >= nextStatus) {
      PrintStatus(player);
      nextStatus = now + std::chrono::milliseconds(250);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status) {
    PrintStatus(player);
    std::fprintf(stderr, "\n");
  }
  StopPlayback();
  player.device = nullptr;
  return 0;
}

}  // namespace xmloop::cli
