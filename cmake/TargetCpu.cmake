# What the compiler builds for, asked of the compiler itself: a cross build
# or a 32-bit build on a 64-bit machine names the build machine's processor
# in CMAKE_SYSTEM_PROCESSOR, or whatever its toolchain file says.
# XMLOOP_TARGET_CPU becomes x86_64, x86, aarch64, arm, wasm or other.
include(CheckCXXSourceCompiles)

function(xmloop_target_is result macro)
  check_cxx_source_compiles("
#if !(${macro})
#error not this target
#endif
int main() { return 0; }" ${result})
endfunction()

xmloop_target_is(XMLOOP_TARGET_X86_64 "defined(__x86_64__) || defined(_M_X64)")
xmloop_target_is(XMLOOP_TARGET_X86 "defined(__i386__) || defined(_M_IX86)")
xmloop_target_is(XMLOOP_TARGET_AARCH64 "defined(__aarch64__)")
xmloop_target_is(XMLOOP_TARGET_ARM "defined(__arm__)")
xmloop_target_is(XMLOOP_TARGET_WASM "defined(__wasm__)")
if(XMLOOP_TARGET_X86_64)
  set(XMLOOP_TARGET_CPU x86_64)
elseif(XMLOOP_TARGET_X86)
  set(XMLOOP_TARGET_CPU x86)
elseif(XMLOOP_TARGET_AARCH64)
  set(XMLOOP_TARGET_CPU aarch64)
elseif(XMLOOP_TARGET_ARM)
  set(XMLOOP_TARGET_CPU arm)
elseif(XMLOOP_TARGET_WASM)
  set(XMLOOP_TARGET_CPU wasm)
else()
  set(XMLOOP_TARGET_CPU other)
endif()

# 32-bit x86 does floating point on the x87 stack by default, in 80 bits:
# sums and products keep extra precision and round differently from every
# other machine. SSE2 arithmetic computes each operation in single
# precision, as everywhere else (and needs a CPU from 2001 on).
if(XMLOOP_TARGET_CPU STREQUAL "x86")
  list(APPEND XMLOOP_COMPILE_OPTIONS -msse2 -mfpmath=sse)
endif()

# The same frames everywhere need float arithmetic evaluated in float: a
# compiler that evaluates it wider (FLT_EVAL_METHOD other than 0) cannot
# build this engine.
set(CMAKE_REQUIRED_FLAGS "")
if(XMLOOP_TARGET_CPU STREQUAL "x86")
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
endif()
check_cxx_source_compiles("
#include <cfloat>
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error float arithmetic is evaluated in a wider type
#endif
int main() { return 0; }" XMLOOP_FLOAT_EVALUATED_IN_FLOAT)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT XMLOOP_FLOAT_EVALUATED_IN_FLOAT)
  message(FATAL_ERROR "xmloop: this compiler evaluates float arithmetic in a wider type (FLT_EVAL_METHOD is not 0), "
                      "which would give other frames than every other machine; on 32-bit x86 build with SSE2 "
                      "(-msse2 -mfpmath=sse)")
endif()
message(STATUS "xmloop: mixer built for ${XMLOOP_TARGET_CPU}")
