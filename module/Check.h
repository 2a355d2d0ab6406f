// XMLOOP_CHECK(condition): a promise the engine relies on and does not test
// again at play time (the loader's contract in Module.h, and what follows
// from it). Builds with XMLOOP_CHECKS=1 (the sanitizer, fuzz and Debug
// builds) stop with the file and line when a promise is broken; other builds
// compile the condition away without evaluating it.
#pragma once

#if defined(XMLOOP_CHECKS) && XMLOOP_CHECKS
#include <cstdio>
#include <cstdlib>

namespace xmloop::engine {

[[noreturn]] inline void BrokenPromise(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, condition);
  std::abort();
}

}  // namespace xmloop::engine

#define XMLOOP_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::xmloop::engine::BrokenPromise(#condition, __FILE__, __LINE__))
#else
#define XMLOOP_CHECK(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
