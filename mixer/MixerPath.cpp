// Which instruction set's loops the mixer runs: the widest the CPU offers,
// changeable by UseMixerPath.
#include <atomic>
#include <cstring>

#include "mixer/Convert.h"
#include "mixer/MixKernels.h"
#include "mixer/Mixer.h"
#include "system/System.h"

namespace xmloop::engine {

namespace {

// Indexed by the numeric value of MixerPath, so the order here must follow the enumerators. A path
// added without a name would leave a null entry, which MixerPathNamed would hand to strcmp.
const char* const kPathNames[kMixerPathCount] = {"plain", "sse2", "avx2", "avx512", "neon", "simd128"};

// Null means the path's loops are not built into this program, or the value is no known path; test
// the result before using it.
const kernels::Kernels* CompiledKernels(MixerPath path) {
  switch (path) {
    case MixerPath::Plain:
      return &kernels::kPlainKernels;
#if defined(XMLOOP_MIXER_X86)
    case MixerPath::Sse2:
      return &kernels::kSse2Kernels;
    case MixerPath::Avx2:
      return &kernels::kAvx2Kernels;
    case MixerPath::Avx512:
      return &kernels::kAvx512Kernels;
#endif
#if defined(XMLOOP_MIXER_NEON)
    case MixerPath::Neon:
      return &kernels::kNeonKernels;
#endif
#if defined(XMLOOP_MIXER_SIMD128)
    case MixerPath::Simd128:
      return &kernels::kSimd128Kernels;
#endif
    default:
      return nullptr;
  }
}

// Looks at the CPU alone: a path can pass here and still have no loops built in, which is why
// MixerPathAvailable asks both questions.
bool CpuHas(MixerPath path) {
#if defined(XMLOOP_MIXER_X86)
  switch (path) {
    case MixerPath::Plain:
    case MixerPath::Sse2:
      return true;
    case MixerPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case MixerPath::Avx512:
      // Both features are required; a CPU with only the first is refused, and FastestPath goes on
      // down to AVX2.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    default:
      return false;
  }
#elif defined(XMLOOP_MIXER_NEON) && defined(__aarch64__)
  return path == MixerPath::Plain || path == MixerPath::Neon;  // every 64-bit ARM CPU has it
#elif defined(XMLOOP_MIXER_NEON)
  return path == MixerPath::Plain || (path == MixerPath::Neon && CpuHasNeon());
#elif defined(XMLOOP_MIXER_SIMD128)
  return path == MixerPath::Plain || path == MixerPath::Simd128;  // the module needs an engine with SIMD
#else
  return path == MixerPath::Plain;
#endif
}

// Tries the highest value first, so a wider set must come after a narrower one of the same
// processor family. With only the x86 loops built, 5 and 4 fail for lack of loops, then 3
// (avx512), 2 and 1 are tried.
MixerPath FastestPath() {
  for (int i = kMixerPathCount - 1; i > 0; --i) {
    if (MixerPathAvailable(static_cast<MixerPath>(i))) return static_cast<MixerPath>(i);
  }
  return MixerPath::Plain;
}

// Every path gives the same bits, so a mix running while another thread
// switches paths is still right; the atomic only keeps the switch itself
// well defined.
std::atomic<int> activePath{-1};

}  // namespace

const char* MixerPathName(MixerPath path) {
  const int i = static_cast<int>(path);
  return i >= 0 && i < kMixerPathCount ? kPathNames[i] : "unknown";
}

bool MixerPathNamed(const char* name, MixerPath* path) {
  // A null name skips the loop and gives false; on false, *path is left untouched.
  for (int i = 0; name != nullptr && i < kMixerPathCount; ++i) {
    if (std::strcmp(name, kPathNames[i]) == 0) {
      *path = static_cast<MixerPath>(i);
      return true;
    }
  }
  return false;
}

bool MixerPathAvailable(MixerPath path) { return CompiledKernels(path) != nullptr && CpuHas(path); }

bool UseMixerPath(MixerPath path) {
  // Refusing here keeps unavailable paths out of activePath, which ActiveKernels relies on when it
  // dereferences without a null check.
  if (!MixerPathAvailable(path)) return false;
  activePath.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

MixerPath ActiveMixerPath() {
  int path = activePath.load(std::memory_order_relaxed);
  // Negative means that no path has been stored yet; after the first choice the load alone
  // answers.
  if (path < 0) {
    // Chosen once, whichever thread mixes first.
    static const MixerPath chosen = FastestPath();
    path = static_cast<int>(chosen);
    activePath.store(path, std::memory_order_relaxed);
  }
  return static_cast<MixerPath>(path);
}

namespace kernels {

const Kernels& ActiveKernels() { return *CompiledKernels(ActiveMixerPath()); }

const Kernels& PathKernels(MixerPath path) {
  // An unavailable path quietly gets the plain loops, so a caller comparing paths should ask
  // MixerPathAvailable first.
  const Kernels* chosen = MixerPathAvailable(path) ? CompiledKernels(path) : nullptr;
  return chosen != nullptr ? *chosen : kPlainKernels;
}

}  // namespace kernels

int16_t ConvertSample(float value) { return kernels::ConvertOne(value); }

void ConvertBlock(const float* area, int16_t* out, size_t samples) {
  // The active path is read once per call, so a switch during a block takes effect from the next
  // one.
  kernels::ActiveKernels().convert(area, out, samples);
}

void ConvertBlockOnPath(MixerPath path, const float* area, int16_t* out, size_t samples) {
  kernels::PathKernels(path).convert(area, out, samples);
}

}  // namespace xmloop::engine
