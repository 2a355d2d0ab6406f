/* A caller compiled against an older header (tests/api/OlderCaller.c). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct older_caller_expects {
  int32_t channels;
  int32_t song_length;
  int32_t first_pattern;
  uint32_t first_sample_length;
  uint8_t first_note;
};

/* 1 when every older struct is served as its caller expects; 0 with the
 * first failure in words. */
int older_caller_works(const uint8_t* song_bytes, size_t size, const struct older_caller_expects* expects,
                       char* failure, size_t failure_size);

#ifdef __cplusplus
}
#endif
