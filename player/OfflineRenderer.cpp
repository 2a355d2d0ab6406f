#include "player/OfflineRenderer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mixer/Voice.h"
#include "module/Module.h"
#include "module/ModuleSource.h"

namespace xmloop {

namespace {

void SetReason(LoadError* error, const char* reason) {
  if (error != nullptr) std::snprintf(error->reason, sizeof error->reason, "%s", reason);
}

}  // namespace

OfflineRenderer::OfflineRenderer() : engine_{}, render_{}, mixBuffer_(nullptr) {}

OfflineRenderer::~OfflineRenderer() { Release(); }

void OfflineRenderer::Release() {
  FreeModule(engine_.module);
  engine_.module = nullptr;
  FreeBlock(render_.ring);
  FreeBlock(mixBuffer_);
  render_ = RenderState{};
  mixBuffer_ = nullptr;
}

// The same steps as StartPlayback, less the device and the thread: a song
// rendered here gives exactly the frames the player puts into its ring.
bool OfflineRenderer::Load(const ModuleSource& source, SourceState& state, const void* reference,
                           LoadError* error) {
  Release();
  if (error != nullptr) error->reason[0] = '\0';
  Module* module = AllocateModule();
  source.open(state, reference);
  const SourceReader reader{&source, &state};
  const bool loaded = LoadModule(*module, reader, error);
  source.close(state);
  if (!loaded) {
    FreeModule(module);
    if (error != nullptr && error->reason[0] == '\0') SetReason(error, "not an XM module");
    return false;
  }
  engine_.module = module;
  engine_.voiceMask = ~uint64_t{0};
  ResetVoices(engine_.voices);
  ResetChannels(engine_);
  ResetPosition(*module);

  render_.ring = static_cast<int16_t*>(AllocateZeroed(kRingBytes));
  mixBuffer_ = AllocateZeroed(kMixBufferBytes);
  const uintptr_t address = reinterpret_cast<uintptr_t>(mixBuffer_);
  render_.mixArea = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
  render_.nextBlock = 0;
  return true;
}

bool OfflineRenderer::LoadMemory(const uint8_t* data, int32_t size, LoadError* error) {
  SourceState state{};
  state.sourceSize = size;
  state.sourceHandle = reinterpret_cast<const void*>(static_cast<uintptr_t>(size));
  return Load(memorySource, state, data, error);
}

bool OfflineRenderer::LoadFile(const char* path, LoadError* error) {
  // The file source reports nothing when a file cannot be opened: say why
  // here, rather than calling a missing file "not an XM module".
  std::FILE* probe = std::fopen(path, "rb");
  if (probe == nullptr) {
    Release();
    SetReason(error, std::strerror(errno));
    return false;
  }
  std::fclose(probe);
  SourceState state{};
  return Load(fileSource, state, path, error);
}

const int16_t* OfflineRenderer::RenderNext() {
  if (engine_.module == nullptr) return nullptr;
  const int32_t block = render_.nextBlock;
  RenderBlock(engine_, render_);
  return render_.ring + static_cast<size_t>(block) * kBlockFrames * 2;
}

}  // namespace xmloop
