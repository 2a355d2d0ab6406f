// Compressed time: every sleep and every wait for input takes 1/scale of
// the time asked. SDL's dummy and disk drivers take a buffer each time they
// have slept a buffer's length, so the device plays, and the program's own
// waits follow, that many times faster than real time: a second of music
// passes in a fraction of one, and the frames are the same.
//
// Preloaded into xmloop-cli by the play tests (the scale from
// XMLOOP_TEST_TIME_SCALE), or linked into a test program, whose definitions
// then stand in for the C library's in SDL too (the scale from
// xmloop_test_compress_time).
#define _GNU_SOURCE
#include "tests/support/CompressedTime.h"

#include <dlfcn.h>
#include <poll.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

// Set before the threads that sleep start, read by all of them.
static atomic_long scaleSet = 0;

void xmloop_test_compress_time(long scale) { atomic_store(&scaleSet, scale > 1 ? scale : 1); }

static long TimeScale(void) {
  long scale = atomic_load_explicit(&scaleSet, memory_order_relaxed);
  if (scale == 0) {
    const char* text = getenv("XMLOOP_TEST_TIME_SCALE");
    scale = text != NULL ? strtol(text, NULL, 10) : 1;
    scale = scale > 1 ? scale : 1;
    long unset = 0;
    atomic_compare_exchange_strong(&scaleSet, &unset, scale);
  }
  return scale;
}

static struct timespec Shortened(const struct timespec* request) {
  const long long nanoseconds = ((long long)request->tv_sec * 1000000000LL + request->tv_nsec) / TimeScale();
  struct timespec shorter = {(time_t)(nanoseconds / 1000000000LL), (long)(nanoseconds % 1000000000LL)};
  return shorter;
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  static int (*real)(const struct timespec*, struct timespec*);
  if (real == NULL) real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
  if (request == NULL) return real(request, remaining);
  const struct timespec shorter = Shortened(request);
  return real(&shorter, remaining);
}

// Relative sleeps only: a sleep until a time of the clock cannot be shortened
// without moving the clock.
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remaining) {
  static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
  if (real == NULL) {
    real = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "clock_nanosleep");
  }
  if (request == NULL || (flags & TIMER_ABSTIME) != 0) return real(clock, flags, request, remaining);
  const struct timespec shorter = Shortened(request);
  return real(clock, flags, &shorter, remaining);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static int (*real)(struct pollfd*, nfds_t, int);
  if (real == NULL) real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  if (timeout > 0) {
    const int shorter = (int)(timeout / TimeScale());
    timeout = shorter > 0 ? shorter : 1;
  }
  return real(fds, count, timeout);
}
