/* Plays an XM file on the default audio device until Enter is pressed.
 *   cc play.c $(pkg-config --cflags --libs xmloop-player) -o play */
#include <stdio.h>
#include <xmloop/xmloop.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SONG.xm\n", argv[0]);
    return 2;
  }
  /* The song plays in its endless loop on a thread of the player's own. */
  if (!xmloop_start_playback(argv[1], 0, XMLOOP_SOURCE_FILE)) {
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
