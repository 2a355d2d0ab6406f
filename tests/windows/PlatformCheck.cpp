// The Windows layers on the real system calls, run under Wine by
// wine_test.py:
//   xmloop-platform-check.exe SONG.xm device    resources, the system
//                                               services, start and
//                                               stop, wave-out
//   xmloop-platform-check.exe SONG.xm no-device the same, and wave-out
//                                               refuses to open
// SONG.xm is the file this executable holds as raw-data resource 123. One
// line per check ("ok ..." or "FAIL ..."); the exit code is the failures'.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/PlayerFeed.h"
#include "platform/Resources.h"
#include "platform/windows/WaveOutDevice.h"
#include "player/Player.h"
#include "system/System.h"
#include "xmloop/xmloop.h"

// After our headers: the system's headers turn many common names into
// macros.
#include <windows.h>
#include <mmsystem.h>

namespace {

using namespace xmloop;

// The number of failed checks so far. Report is the one place that raises it, and main returns it,
// so exit code 0 means that no check which ran has failed.
int failures = 0;

// Prints one check's line and counts it when it failed. The colon and the detail appear only when
// there is a detail, on passing lines too.
void Report(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) ++failures;
  std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  // Flushed line by line, so that the results so far still reach a pipe or file if a later check
  // crashes or hangs.
  std::fflush(stdout);
}

// Reads a whole file in chunks. One that cannot be opened gives an empty vector, just as an empty
// one does; main reports either as a failure. The system's headers declare a ReadFile too, and the
// single argument picks this one.
std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path, "rb")) {
    uint8_t chunk[65536];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
    std::fclose(file);
  }
  return bytes;
}

// Opens and takes whatever it is given; its position stays at 0, so the
// refill thread only waits.
class IdleDevice final : public OutputDevice {
 public:
  // The comma counts the call and then yields true. The difference between opens and closes is
  // thus the number of opens not yet closed, which CheckStartAndStop relies on.
  bool Open(uint32_t) override { return ++opens, true; }
  bool StartLooping(const uint8_t*, uint32_t) override { return true; }
  uint32_t BytesPlayed() override { return 0; }
  void Stop() override {}
  void Close() override { ++closes; }
  int opens = 0, closes = 0;
};

void CheckResources(const std::vector<uint8_t>& song) {
  const InstanceHandle instance = ProgramResources();
  const ResourceEntry* found = FindResourceEntry(instance, 123, kResourceTypeRawData);
  // Size and data are asked for even when the entry was not found: a null entry is expected to
  // give 0 and null, which the second check below tests on its own.
  const uint32_t size = ResourceSize(instance, found);
  const uint8_t* data = ResourceData(LoadResourceEntry(instance, found));
  // The order matters: the sizes must agree and the data be there before memcmp runs, or it could
  // read past the end of the song.
  Report(found != nullptr && size == song.size() && data != nullptr && std::memcmp(data, song.data(), size) == 0,
         "resource 123 holds the song's bytes", "size " + std::to_string(size));
  Report(FindResourceEntry(instance, 124, kResourceTypeRawData) == nullptr && ResourceSize(instance, nullptr) == 0 &&
             LoadResourceEntry(instance, nullptr) == nullptr && ResourceData(nullptr) == nullptr,
         "a missing resource is found nowhere and has no size or data");

  const uint8_t* bytes = nullptr;
  uint32_t count = 0;
  const bool given = ResourceBytes(instance, 123, kResourceTypeRawData, &bytes, &count);
  // bytes and count are compared only once the first call has succeeded. The call for the missing
  // 124 comes last because it is handed the same two variables.
  Report(given && count == song.size() && std::memcmp(bytes, song.data(), count) == 0 &&
             !ResourceBytes(instance, 124, kResourceTypeRawData, &bytes, &count),
         "the bytes of resource 123 in one call are the song's; of a missing one none");
}

// The system services on the kernel's calls: zero-filled blocks from the
// local heap, and a thread let go at once that still runs.
void CheckSystem() {
  constexpr size_t kBlockBytes = 707456;
  const uint8_t* block = static_cast<const uint8_t*>(AllocateZeroed(kBlockBytes));
  bool zero = block != nullptr;
  // Stops at the first byte that is not zero and never starts on a null block, so a failed
  // allocation is reported instead of read.
  for (size_t i = 0; zero && i < kBlockBytes; ++i) zero = block[i] == 0;
  FreeBlock(const_cast<uint8_t*>(block));
  // Freeing null has no line of its own: it passes by returning.
  FreeBlock(nullptr);
  Report(zero, "a zero-filled block is all zeros");

  // Both are static because nobody joins the thread: should it run only after the wait below has
  // given up, its counter and its argument still exist.
  static std::atomic<int32_t> ran{0};
  static int32_t by = 3;
  const bool started = StartDetachedThread([](void* step) { ran.fetch_add(*static_cast<int32_t*>(step)); }, &by);
  // Looks up to 500 times, 2 ms apart, so a thread that never runs costs about a second; one that
  // does ends the wait early.
  for (int look = 0; look < 500 && ran.load() == 0; ++look) SleepMilliseconds(2);
  Report(started && ran.load() == 3, "a thread let go at once runs with its argument");
}

// Runs the exported start and stop calls on the process's own player with an IdleDevice behind it,
// so the counts of opens and closes can be checked without any sound.
void CheckStartAndStop(const char* songPath) {
  IdleDevice device;
  Player& player = ProcessPlayer();
  player.device = &device;
  const uintptr_t instance = reinterpret_cast<uintptr_t>(ProgramResources());
  // The resource's number travels as the pointer's value; nothing lies at that address.
  const void* const resource123 = reinterpret_cast<const void*>(uintptr_t{123});

  const int missing = xmloop_start_playback(reinterpret_cast<const void*>(uintptr_t{124}), instance,
                                            XMLOOP_SOURCE_RESOURCE);
  Report(missing == 0 && xmloop_playback_error()[0] != '\0' && player.feed.song == nullptr && device.opens == 0,
         "a missing resource: the start fails before the device opens, no song is left", xmloop_playback_error());

  const int fromResource = xmloop_start_playback(resource123, instance, XMLOOP_SOURCE_RESOURCE);
  const int fromFile = xmloop_start_playback(songPath, 0, 0x102);  // only the low byte counts: the file source
  // The missing resource opened nothing, so two good starts make 2 opens and 1 close: only the
  // second song still holds the device.
  Report(fromResource != 0 && fromFile != 0 && device.opens == device.closes + 1,
         "resource 123, then the file by flags 0x102: each plays, the first stopped before the second opens");
  // The operands run from left to right: the first stop ends the song, the second finds none, and
  // only then are the counts compared.
  Report(xmloop_stop_playback() == 1 && xmloop_stop_playback() == 0 && device.opens == device.closes,
         "stop: 1 with a song, then 0 with none");
  Report(xmloop_start_playback("no such file.xm", 0, XMLOOP_SOURCE_FILE) == 0 &&
             std::strstr(xmloop_playback_error(), "No such file") != nullptr,
         "a missing file: the start fails with the system's reason", xmloop_playback_error());
  // The player outlives this function and the device does not, so the pointer must not stay
  // behind.
  player.device = nullptr;
}

// A device named by its product name: one the system has opens, any other
// name is said.
void CheckNamedWaveOut(bool audio) {
  WaveOutDevice unknown("no such wave-out device");
  Report(!unknown.Open(44100) && std::strstr(unknown.LastError(), "no wave-out device is named") != nullptr,
         "a name no wave-out device has is refused in words", unknown.LastError());
  WAVEOUTCAPSA caps{};
  // Without a device to name, the second half is left out quietly, with neither an ok nor a FAIL
  // line.
  if (!audio || waveOutGetNumDevs() == 0 || waveOutGetDevCapsA(0, &caps, sizeof caps) != MMSYSERR_NOERROR) return;
  WaveOutDevice named(caps.szPname);
  const bool opened = named.Open(44100);
  Report(opened, "the first wave-out device opens by its name", named.LastError());
  named.Close();
}

// Tests the device alone first, on a ring of zeros, which is silence in 16-bit samples, and then
// the same device behind the player.
void CheckWaveOut() {
  WaveOutDevice device;
  std::vector<uint8_t> ring(kRingBytes);
  const bool opened = device.Open(44100);
  Report(opened, "wave-out opens 44,100 Hz 16-bit stereo on the default device", device.LastError());
  if (!opened) return;
  const bool looping = device.StartLooping(ring.data(), kRingBytes);
  uint32_t position = 0;
  // Waits for a quarter of the ring, for 1000 looks of 2 ms or more, so at least two seconds
  // before it gives up.
  for (int look = 0; look < 1000 && position < kRingBytes / 4; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    position = device.BytesPlayed();
  }
  Report(looping && position >= kRingBytes / 4, "the looping ring plays: the byte count moves on",
         "position " + std::to_string(position));
  // Full volume comes last, so the device is not left at half.
  Report(device.SetVolume(kFullVolume / 2) && device.SetVolume(kFullVolume),
         "wave-out takes a volume while it plays, and its full volume back", "");
  device.Stop();
  // Read before Close and kept, since the check below opens the device again.
  const uint32_t afterStop = device.BytesPlayed();
  device.Close();
  Report(afterStop == 0 && device.Open(44100), "stop returns the count to 0; the device opens again",
         "position " + std::to_string(afterStop));
  device.Close();

  // The real device behind the player: two starts in a row, then a stop.
  Player& player = ProcessPlayer();
  player.device = &device;
  const uintptr_t instance = reinterpret_cast<uintptr_t>(ProgramResources());
  const void* const resource123 = reinterpret_cast<const void*>(uintptr_t{123});
  const int first = xmloop_start_playback(resource123, instance, XMLOOP_SOURCE_RESOURCE);
  // No stop in between: the second start has to replace a song that is already playing.
  const int second = xmloop_start_playback(resource123, instance, XMLOOP_SOURCE_RESOURCE);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t played = player.playedBytes.load();
  const uint64_t rendered = player.renderedBlocks.load();
  // The rendered count must exceed kRingBlocks, so a single fill of the ring is not enough to
  // pass.
  Report(first != 0 && second != 0 && played > 0 && rendered > kRingBlocks && xmloop_stop_playback() == 1,
         "the player on wave-out: started twice in a row, it plays and the refill thread renders",
         "played " + std::to_string(played) + " bytes, rendered " + std::to_string(rendered) + " blocks");
  player.device = nullptr;
}

void CheckNoWaveOut() {
  WaveOutDevice device;
  Report(!device.Open(44100) && device.LastError()[0] != '\0', "without audio wave-out refuses to open",
         device.LastError());
  Player& player = ProcessPlayer();
  player.device = &device;
  const uintptr_t instance = reinterpret_cast<uintptr_t>(ProgramResources());
  // The start has to come first, as lastFailure and the song are its results. Resource 123 exists,
  // so the failure must be put down to the device and not to the song.
  Report(xmloop_start_playback(reinterpret_cast<const void*>(uintptr_t{123}), instance, XMLOOP_SOURCE_RESOURCE) == 0 &&
             player.lastFailure == StartFailure::Device && player.feed.song == nullptr,
         "without audio the start fails on the device and keeps no song", xmloop_playback_error());
  player.device = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xmloop-platform-check SONG.xm device|no-device\n");
    return 2;
  }
  const std::vector<uint8_t> song = ReadFile(argv[1]);
  Report(!song.empty(), "the song file reads", argv[1]);
  // These three need no audio and run in both modes. An unreadable song does not end the run; it
  // is counted, and the checks go on.
  CheckResources(song);
  CheckSystem();
  CheckStartAndStop(argv[1]);
  // Any word other than "device" selects the run without audio.
  if (std::strcmp(argv[2], "device") == 0) {
    CheckWaveOut();
    CheckNamedWaveOut(true);
  } else {
    CheckNoWaveOut();
    CheckNamedWaveOut(false);
  }
  return failures;
}
