/*
 * Plays a song without a device. A load frees the old Module, stores the new one in the engine and
 * resets the song; each RenderNext then mixes one block into a float area and converts it to
 * 16-bit. A file is read whole and takes the same path as bytes in memory.
 */
#include "tests/support/OfflineRenderer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mixer/Convert.h"
#include "mixer/Mixer.h"
#include "module/Module.h"
#include "replay/SongMap.h"

namespace xmloop {

OfflineRenderer::~OfflineRenderer() { Release(); }

void OfflineRenderer::Release() {
  FreeModule(engine_.module);
  engine_.module = nullptr;
}

bool OfflineRenderer::LoadMemory(const uint8_t* data, int32_t size, LoadError* error) {
  Release();
  // A negative size is taken as 0, since the cast alone would make it huge.
  engine_.module = LoadSong(data, size < 0 ? 0 : static_cast<size_t>(size), error);
  if (engine_.module == nullptr) return false;
  engine_.voiceMask = ~uint64_t{0};
  ResetSong(engine_);
  return true;
}

bool OfflineRenderer::LoadFile(const char* path, LoadError* error) {
  Release();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    if (error != nullptr) std::snprintf(error->reason, sizeof error->reason, "%s", std::strerror(errno));
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
  std::fclose(file);
  return LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), error);
}

const int16_t* OfflineRenderer::RenderNext() {
  if (engine_.module == nullptr) return nullptr;
  MixFrames(engine_, area_, kBlockFrames, MixVoices);
  ConvertBlock(area_, block_, kBlockFrames * 2);
  return block_;
}

uint64_t MeasureSongFrames(const Module& module, uint64_t maxFrames) {
  PassMap map;
  MeasurePasses(module, 0, MeasureLimits{maxFrames, kPassSearchWork}, nullptr, &map);
  // passEnds[0] is read only when the map has ended; a pass of maxFrames or longer gives
  // maxFrames.
  return map.ended && map.passEnds[0] < maxFrames ? map.passEnds[0] : maxFrames;
}

}  // namespace xmloop
