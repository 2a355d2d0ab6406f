// A build without libsndfile (Windows) has nothing here.
#ifdef XMLOOP_HAVE_SNDFILE
#include "cli/SndFile.h"

#include <dlfcn.h>

namespace xmloop::cli {

namespace {

#if defined(__APPLE__)
constexpr const char* kLibrary = "libsndfile.1.dylib";
#else
constexpr const char* kLibrary = "libsndfile.so.1";
#endif

template <typename Call>
bool Find(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(dlsym(library, name));
  return *call != nullptr;
}

bool Load(SndFileCalls* calls) {
  // Looked for where the system looks for the libraries a program names.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const bool found = Find(library, "sf_open_virtual", &calls->openVirtual) && Find(library, "sf_close", &calls->close) &&
                     Find(library, "sf_set_string", &calls->setString) &&
                     Find(library, "sf_writef_short", &calls->writefShort) &&
                     Find(library, "sf_writef_int", &calls->writefInt) &&
                     Find(library, "sf_writef_float", &calls->writefFloat) && Find(library, "sf_error", &calls->error) &&
                     Find(library, "sf_strerror", &calls->strerror) &&
                     Find(library, "sf_error_number", &calls->errorNumber);
  if (!found) dlclose(library);
  // Otherwise it stays loaded until the process ends.
  return found;
}

}  // namespace

const SndFileCalls* SndFile() {
  static SndFileCalls calls{};
  static const bool loaded = Load(&calls);
  return loaded ? &calls : nullptr;
}

}  // namespace xmloop::cli
#endif
