/* What a program built against the installed library may count on, checked
 * through the public calls alone: one pass at 48 kHz lasts its duration
 * within one tick, a repeat count of 1 gives two passes, a seek to 30 s at
 * 44.1 and 48 kHz gives exactly a whole render's frames from there, sinc is
 * heard apart from linear, and values out of range change nothing.
 *   promises SONG.xm   (a song of more than 31 seconds) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <xmloop/xmloop.h>

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    ++failures;
  }
}

static xmloop_song* open_at(const char* path, int32_t rate) {
  int error = -1;
  char reason[XMLOOP_REASON_SIZE];
  xmloop_song* song = xmloop_open_file(path, &error, reason, sizeof reason);
  if (song == NULL) {
    fprintf(stderr, "%s: %s (error %d)\n", path, reason, error);
    exit(1);
  }
  check(error == XMLOOP_OK, "an opened song's error code is XMLOOP_OK");
  check(xmloop_set_param(song, XMLOOP_PARAM_SAMPLE_RATE, rate) == 1, "the rate is taken");
  return song;
}

/* Frames until the song ends (or limit frames), into frames if not NULL. */
static uint64_t render_all(xmloop_song* song, int16_t* frames, uint64_t limit) {
  static int16_t chunk[4096 * 2];
  uint64_t total = 0;
  size_t got;
  while (total < limit && (got = xmloop_render(song, chunk, 4096)) > 0) {
    if (frames != NULL) {
      const uint64_t keep = total + got <= limit ? got : limit - total;
      memcpy(frames + total * 2, chunk, (size_t)keep * 4);
    }
    total += got;
  }
  return total;
}

static void one_pass_at_48k(const char* path) {
  xmloop_song* song = open_at(path, 48000);
  xmloop_set_repeat_count(song, 0);
  const uint64_t frames = render_all(song, NULL, UINT64_MAX);
  const double seconds = xmloop_duration_seconds(song);
  /* A tick lasts 2.5 / tempo seconds: at least 1/100 s for tempos to 255. */
  const double tick = 2.5 / 32.0 * 48000.0;
  check(frames == xmloop_duration_frames(song), "one pass at 48 kHz is duration_frames long");
  check(seconds > 0 && (double)frames > seconds * 48000.0 - tick && (double)frames < seconds * 48000.0 + tick,
        "one pass at 48 kHz lasts duration_seconds within a tick");
  xmloop_close(song);
}

static void two_passes(const char* path) {
  xmloop_song* song = open_at(path, XMLOOP_DEFAULT_SAMPLE_RATE);
  const uint64_t pass = xmloop_duration_frames(song);
  xmloop_set_repeat_count(song, 1);
  check(xmloop_get_repeat_count(song) == 1, "the repeat count reads back");
  const uint64_t frames = render_all(song, NULL, UINT64_MAX);
  /* The second pass starts at the restart position: as long as the first
   * at most, longer than nothing. */
  check(frames > pass && frames <= 2 * pass, "a repeat count of 1 renders two passes");
  xmloop_position position = {sizeof position};
  check(xmloop_get_position(song, &position) == 1, "the position is filled");
  check(position.passes == 2, "two passes ended");
  xmloop_close(song);
}

static void seek_to_30s(const char* path, int32_t rate) {
  const uint64_t start = (uint64_t)(30.0 * rate + 0.5);
  const uint64_t span = (uint64_t)rate;
  int16_t* whole = malloc((size_t)(start + span) * 4);
  int16_t* sought = malloc((size_t)span * 4);
  if (whole == NULL || sought == NULL) exit(1);
  xmloop_song* a = open_at(path, rate);
  xmloop_song* b = open_at(path, rate);
  check(render_all(a, whole, start + span) >= start + span, "the whole render reaches 31 s");
  check(xmloop_set_position_seconds(b, 30.0) == 1, "a seek to 30 s is taken");
  check(render_all(b, sought, span) >= span, "the sought render goes on");
  check(memcmp(whole + start * 2, sought, (size_t)span * 4) == 0, "a seek gives a whole render's frames there");
  check(xmloop_set_position_seconds(b, -1.0) == 0, "a negative time is refused");
  xmloop_close(a);
  xmloop_close(b);
  free(whole);
  free(sought);
}

static void sinc_is_heard(const char* path) {
  enum { kFrames = 44100 };
  static int16_t linear[kFrames * 2], sinc[kFrames * 2];
  xmloop_song* a = open_at(path, XMLOOP_DEFAULT_SAMPLE_RATE);
  xmloop_song* b = open_at(path, XMLOOP_DEFAULT_SAMPLE_RATE);
  check(xmloop_set_param(b, XMLOOP_PARAM_INTERPOLATION, XMLOOP_INTERPOLATION_SINC) == 1, "sinc is taken");
  render_all(a, linear, kFrames);
  render_all(b, sinc, kFrames);
  check(memcmp(linear, sinc, sizeof linear) != 0, "sinc is heard apart from linear");
  xmloop_close(a);
  xmloop_close(b);
}

static void out_of_range(const char* path) {
  static const struct {
    int32_t param;
    int32_t value;
  } refused[] = {
      {XMLOOP_PARAM_SAMPLE_RATE, XMLOOP_SAMPLE_RATE_MIN - 1},   {XMLOOP_PARAM_SAMPLE_RATE, XMLOOP_SAMPLE_RATE_MAX + 1},
      {XMLOOP_PARAM_INTERPOLATION, -1},                         {XMLOOP_PARAM_INTERPOLATION, 4},
      {XMLOOP_PARAM_STEREO_SEPARATION, -1},                     {XMLOOP_PARAM_STEREO_SEPARATION, 201},
      {XMLOOP_PARAM_GAIN_MILLIBEL, XMLOOP_GAIN_MILLIBEL_MIN - 1}, {XMLOOP_PARAM_GAIN_MILLIBEL, XMLOOP_GAIN_MILLIBEL_MAX + 1},
      {99, 0},
  };
  xmloop_song* song = open_at(path, XMLOOP_DEFAULT_SAMPLE_RATE);
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    int32_t before = 0, after = 0;
    const int32_t known = xmloop_get_param(song, refused[i].param, &before);
    check(xmloop_set_param(song, refused[i].param, refused[i].value) == 0, "a value out of range is refused");
    check(xmloop_song_error(song) == XMLOOP_ERROR_RANGE && xmloop_song_reason(song)[0] != '\0',
          "a refused value leaves its reason on the song");
    check(xmloop_get_param(song, refused[i].param, &after) == known && after == before,
          "a refused value changes nothing");
  }
  xmloop_close(song);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SONG.xm\n", argv[0]);
    return 2;
  }
  check(xmloop_version_number() == XMLOOP_VERSION_NUMBER, "the library is the header's version");
  one_pass_at_48k(argv[1]);
  two_passes(argv[1]);
  seek_to_30s(argv[1], 44100);
  seek_to_30s(argv[1], 48000);
  sinc_is_heard(argv[1]);
  out_of_range(argv[1]);
  if (failures != 0) return 1;
  printf("xmloop %s: every promise kept\n", xmloop_version());
  return 0;
}
