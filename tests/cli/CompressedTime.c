/* Preloaded into xmloop-cli by the play tests: time runs
 * XMLOOP_TEST_TIME_FACTOR times as fast. Every sleep and every wait with a
 * time-out is that many times shorter, and the monotonic clock that much
 * faster, so that an audio driver that paces itself by sleeping (SDL's
 * dummy and disk drivers) takes its frames that much sooner, and a test of
 * seconds of music takes a fraction of them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

static int64_t Factor(void) {
  static int64_t factor = 0;
  if (factor == 0) {
    const char* text = getenv("XMLOOP_TEST_TIME_FACTOR");
    factor = text != NULL ? strtoll(text, NULL, 10) : 1;
    if (factor < 1) factor = 1;
  }
  return factor;
}

static struct timespec Shorter(const struct timespec* span) {
  const int64_t ns = ((int64_t)span->tv_sec * 1000000000 + span->tv_nsec) / Factor();
  struct timespec shorter = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
  return shorter;
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  static int (*real)(const struct timespec*, struct timespec*) = NULL;
  if (real == NULL) real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
  const struct timespec shorter = Shorter(request);
  return real(&shorter, remaining);
}

int usleep(useconds_t microseconds) {
  const struct timespec span = {(time_t)(microseconds / 1000000), (long)(microseconds % 1000000) * 1000};
  return nanosleep(&span, NULL);
}

int poll(struct pollfd* fds, nfds_t count, int milliseconds) {
  static int (*real)(struct pollfd*, nfds_t, int) = NULL;
  if (real == NULL) real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  return real(fds, count, milliseconds > 0 ? (int)((milliseconds + Factor() - 1) / Factor()) : milliseconds);
}
