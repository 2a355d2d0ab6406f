/* Renders a song's first pass into a buffer in plain C and prints its
 * duration and its loudest sample.
 *   cc duration.c $(pkg-config --cflags --libs --static xmloop) -o duration */
#include <stdio.h>
#include <stdlib.h>
#include <xmloop/xmloop.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SONG.xm\n", argv[0]);
    return 2;
  }
  char reason[XMLOOP_REASON_SIZE];
  xmloop_song* song = xmloop_open_file(argv[1], NULL, reason, sizeof reason);
  if (song == NULL) {
    fprintf(stderr, "%s: %s\n", argv[1], reason);
    return 1;
  }
  xmloop_set_repeat_count(song, 0); /* one pass, then the render call returns fewer frames */
  static int16_t frames[4096 * 2];
  uint64_t total = 0;
  int peak = 0;
  size_t got;
  while ((got = xmloop_render(song, frames, 4096)) > 0) {
    for (size_t i = 0; i < got * 2; ++i) {
      const int value = abs(frames[i]);
      if (value > peak) peak = value;
    }
    total += got;
  }
  printf("%s: \"%s\", %.3f s (%llu frames rendered, %llu measured), peak %d\n", argv[1], xmloop_title(song),
         (double)total / XMLOOP_DEFAULT_SAMPLE_RATE, (unsigned long long)total,
         (unsigned long long)xmloop_duration_frames(song), peak);
  xmloop_close(song);
  return 0;
}
