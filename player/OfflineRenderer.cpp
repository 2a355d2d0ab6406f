// PLACEHOLDER: replaced by the offline renderer.
#include "player/OfflineRenderer.h"

namespace xmloop {
OfflineRenderer::OfflineRenderer() : engine_{}, render_{}, mixBuffer_(nullptr) {}
OfflineRenderer::~OfflineRenderer() { Release(); }
void OfflineRenderer::Release() {}
bool OfflineRenderer::LoadMemory(const uint8_t*, int32_t, LoadError*) { return false; }
bool OfflineRenderer::LoadFile(const char*, LoadError*) { return false; }
const int16_t* OfflineRenderer::RenderNext() { return nullptr; }
}  // namespace xmloop
