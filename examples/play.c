/* Plays an XM file on the default audio device until Enter is pressed.
 *   cc play.c $(pkg-config --cflags --libs --static xmloop-player) -o play */
#include <stdio.h>
#include <xmloop/xmloop.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SONG.xm\n", argv[0]);
    return 2;
  }
  int error;
  char reason[XMLOOP_REASON_SIZE];
  xmloop_song* song = xmloop_open_file(argv[1], &error, reason, sizeof reason);
  if (song == NULL) {
    fprintf(stderr, "%s: %s\n", argv[1], reason);
    return 1;
  }
  /* Set up as for rendering: the device gets exactly the frames
   * xmloop_render would give. */
  xmloop_set_param(song, XMLOOP_PARAM_INTERPOLATION, XMLOOP_INTERPOLATION_CUBIC);
  /* From here on the player owns the song and plays it, in its endless loop,
   * on a thread of its own. */
  if (!xmloop_play_song(song)) {
    fprintf(stderr, "%s: %s\n", argv[1], xmloop_playback_error());
    return 1;
  }
  printf("playing %s; press Enter to stop\n", argv[1]);
  int c;
  do {
    c = getchar();
  } while (c != '\n' && c != EOF);
  xmloop_stop_playback();
  return 0;
}
