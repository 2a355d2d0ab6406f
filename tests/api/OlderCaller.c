/* A caller built against an older, shorter header: its structs end before
 * the fields the library has now. Compiled as C, as such a caller is. The
 * library must fill only what these structs hold, and read only the
 * callbacks this io struct holds. */
#include "tests/api/OlderCaller.h"

#include <stdio.h>
#include <string.h>

#include "xmloop/xmloop.h"

#define GUARD 0x5A

/* The older structs, each followed by guard bytes the library must leave. */
struct older_song_info {
  uint32_t struct_size;
  int32_t channels;
  int32_t song_length;
};
struct older_position {
  uint32_t struct_size;
  int32_t order;
  int32_t pattern;
  int32_t row;
};
struct older_sample_info {
  uint32_t struct_size;
  uint32_t length;
};
struct older_cell {
  uint32_t struct_size;
  uint8_t note;
};
struct older_io {
  uint32_t struct_size;
  int64_t (*read)(void* user, void* buffer, size_t size);
};

struct reading {
  const uint8_t* bytes;
  size_t size;
  size_t at;
};

static int64_t read_bytes(void* user, void* buffer, size_t size) {
  struct reading* r = (struct reading*)user;
  const size_t left = r->size - r->at;
  const size_t n = size < left ? size : left;
  memcpy(buffer, r->bytes + r->at, n);
  r->at += n;
  return (int64_t)n;
}

static int untouched(const unsigned char* bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != GUARD) return 0;
  }
  return 1;
}

#define REQUIRE(condition, text)                       \
  do {                                                 \
    if (!(condition)) {                                \
      snprintf(failure, failure_size, "%s", text);     \
      return 0;                                        \
    }                                                  \
  } while (0)

int older_caller_works(const uint8_t* song_bytes, size_t size, const struct older_caller_expects* expects,
                       char* failure, size_t failure_size) {
  /* Opened through callbacks: the io struct ends after read, and whatever
   * lies beyond it (here a pattern no function pointer has) is not read. */
  struct {
    struct older_io io;
    unsigned char beyond[2 * sizeof(void*)];
  } io;
  memset(&io, 0xFF, sizeof io);
  io.io.struct_size = sizeof io.io;
  io.io.read = read_bytes;
  struct reading reading = {song_bytes, size, 0};
  int32_t error = -1;
  char reason[XMLOOP_REASON_SIZE];
  xmloop_song* song = xmloop_open_io((const xmloop_io*)&io, &reading, &error, reason, sizeof reason);
  REQUIRE(song != NULL && error == XMLOOP_OK, "the older io struct opens the song");

  union {
    struct older_song_info info;
    unsigned char bytes[sizeof(xmloop_song_info) + 16];
  } info;
  memset(&info, GUARD, sizeof info);
  info.info.struct_size = sizeof info.info;
  REQUIRE(xmloop_get_song_info(song, (xmloop_song_info*)&info) == 1, "the older song info is filled");
  REQUIRE(info.info.struct_size == sizeof info.info, "struct_size stays the caller's");
  REQUIRE(info.info.channels == expects->channels && info.info.song_length == expects->song_length,
          "the older song info holds the song's counts");
  REQUIRE(untouched(info.bytes, sizeof info.info, sizeof info.bytes), "nothing is written past the older song info");

  union {
    struct older_position position;
    unsigned char bytes[sizeof(xmloop_position) + 16];
  } position;
  memset(&position, GUARD, sizeof position);
  position.position.struct_size = sizeof position.position;
  REQUIRE(xmloop_get_position(song, (xmloop_position*)&position) == 1, "the older position is filled");
  REQUIRE(position.position.order == 0 && position.position.row == 0 &&
              position.position.pattern == expects->first_pattern,
          "the older position is the song's start");
  REQUIRE(untouched(position.bytes, sizeof position.position, sizeof position.bytes),
          "nothing is written past the older position");

  union {
    struct older_sample_info sample;
    unsigned char bytes[sizeof(xmloop_sample_info) + 16];
  } sample;
  memset(&sample, GUARD, sizeof sample);
  sample.sample.struct_size = sizeof sample.sample;
  REQUIRE(xmloop_get_sample_info(song, 0, 0, (xmloop_sample_info*)&sample) == 1, "the older sample info is filled");
  REQUIRE(sample.sample.length == expects->first_sample_length, "the older sample info holds the length");
  REQUIRE(untouched(sample.bytes, sizeof sample.sample, sizeof sample.bytes),
          "nothing is written past the older sample info (its name pointer least of all)");

  union {
    struct older_cell cell;
    unsigned char bytes[sizeof(xmloop_cell) + 16];
  } cell;
  memset(&cell, GUARD, sizeof cell);
  cell.cell.struct_size = 5; /* struct_size and the note: what such a caller's struct holds before padding */
  REQUIRE(xmloop_get_pattern_cell(song, expects->first_pattern, 0, 0, (xmloop_cell*)&cell) == 1,
          "the older cell is filled");
  REQUIRE(cell.cell.note == expects->first_note, "the older cell holds the note");
  REQUIRE(untouched(cell.bytes, 5, sizeof cell.bytes), "nothing is written past the older cell's five bytes");

  /* Smaller than struct_size itself: refused, with its reason on the song. */
  xmloop_song_info none;
  memset(&none, GUARD, sizeof none);
  none.struct_size = 0;
  REQUIRE(xmloop_get_song_info(song, &none) == 0, "a struct_size of 0 is refused");
  REQUIRE(xmloop_song_error(song) == XMLOOP_ERROR_ARGUMENT && xmloop_song_reason(song)[0] != '\0',
          "the refusal says why on the song");
  REQUIRE(untouched((const unsigned char*)&none, sizeof none.struct_size, sizeof none),
          "a refused struct is not written");
  xmloop_close(song);
  return 1;
}
