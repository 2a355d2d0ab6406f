// The resource operations on the executable's own resources, as windres
// compiled them into it.
#include "platform/Resources.h"

#include <windows.h>

namespace xmloop::engine {

namespace {

HMODULE ModuleOf(InstanceHandle instance) {
  return reinterpret_cast<HMODULE>(const_cast<ResourceTable*>(instance));
}

}  // namespace

InstanceHandle ProgramResources() { return reinterpret_cast<InstanceHandle>(::GetModuleHandleA(nullptr)); }

const ResourceEntry* FindResourceEntry(InstanceHandle instance, uint16_t id, uint16_t type) {
  return reinterpret_cast<const ResourceEntry*>(
      ::FindResourceA(ModuleOf(instance), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type)));
}

uint32_t ResourceSize(InstanceHandle instance, const ResourceEntry* resource) {
  if (resource == nullptr) return 0;
  return ::SizeofResource(ModuleOf(instance), reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(resource)));
}

const void* LoadResourceEntry(InstanceHandle instance, const ResourceEntry* resource) {
  if (resource == nullptr) return nullptr;
  return ::LoadResource(ModuleOf(instance), reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(resource)));
}

const uint8_t* ResourceData(const void* loaded) {
  if (loaded == nullptr) return nullptr;
  return static_cast<const uint8_t*>(::LockResource(const_cast<void*>(loaded)));
}

void ReleaseResource(const void* loaded) {
  // Resources of a loaded executable stay mapped for its lifetime; the call
  // is kept so that load and free pair up as the player expects.
  if (loaded != nullptr) ::FreeResource(const_cast<void*>(loaded));
}

}  // namespace xmloop::engine
