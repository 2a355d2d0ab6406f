/* Preloaded into xmloop-cli by the tests: every allocation larger than
 * XMLOOP_TEST_ALLOCATION_LIMIT bytes fails, as it would with memory short.
 * operator new and the C++ runtime allocate through these. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

/* Replaces the C allocation entry points so that a request is first held against one process-wide
   limit and, if it fits, goes to glibc's own __libc_ functions, which do not come back through
   these definitions. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static size_t Limit(void) {
  static size_t limit = 0;
  if (limit == 0) {
    const char* text = getenv("XMLOOP_TEST_ALLOCATION_LIMIT");
    limit = text != NULL ? (size_t)strtoull(text, NULL, 10) : SIZE_MAX;
    /* Zero marks a limit not read yet, so a variable holding 0 or no number becomes SIZE_MAX,
       which refuses nothing. */
    if (limit == 0) limit = SIZE_MAX;
  }
  return limit;
}

static int Refused(size_t size) {
  if (size <= Limit()) return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) { return Refused(size) ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  /* The product could wrap: SIZE_MAX / 2 + 1 items of 2 bytes multiply to 0, which would pass any
     limit. */
  if (size != 0 && count > SIZE_MAX / size) return NULL;
  return Refused(count * size) ? NULL : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) { return Refused(size) ? NULL : __libc_realloc(block, size); }

void* memalign(size_t alignment, size_t size) { return Refused(size) ? NULL : __libc_memalign(alignment, size); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (Refused(size)) return ENOMEM;
  *block = __libc_memalign(alignment, size);
  return *block != NULL ? 0 : ENOMEM;
}
