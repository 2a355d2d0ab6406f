/*
 * xmloop: a compact, exact XM (Extended Module) player.
 *
 * This header is the library's whole public interface, in C so that any
 * language can bind it. Two layers:
 *
 *  - Songs (library xmloop, `xmloop::xmloop` in CMake, `xmloop` in
 *    pkg-config): open an XM song, render its frames into your own buffers,
 *    read its names and its position, mute channels, start at an order. No
 *    threads, no audio device, no dependency beyond the C++ runtime.
 *
 *  - The process-wide player (library xmloop_player, `xmloop::player`,
 *    `xmloop-player`): one song at a time in an endless loop on the default
 *    audio device, kept supplied by a background thread.
 *
 * Output: 16-bit signed stereo frames at 44,100 frames per second, left then
 * right, in the machine's byte order. A frame is one left and one right
 * sample. The frames of a song are the same on every build and every
 * machine, and the same whatever chunk sizes the caller asks for.
 *
 * Numbering: channels, orders, instruments and samples are counted from 0 in
 * this interface (a tracker shows instrument 1 where this header says 0).
 *
 * Threads: an xmloop_song is used by one thread at a time (any thread; hand
 * it over with the usual synchronisation). Several songs may be open at
 * once, each used from its own thread: they share nothing, and none of them
 * touches the process-wide player. The process-wide player's two calls are
 * made from one thread (typically the user interface).
 *
 * Memory: opening allocates; rendering, muting, restarting and every query
 * allocate nothing. Errors: calls that can fail return 0 or NULL, and those
 * that open a song write a reason in plain words into a caller's buffer.
 */
#ifndef XMLOOP_XMLOOP_H
#define XMLOOP_XMLOOP_H

#include <stddef.h>
#include <stdint.h>

#include "xmloop/version.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XMLOOP_SAMPLE_RATE 44100 /* frames per second */
#define XMLOOP_CHANNELS_OUT 2    /* samples per frame: left, right */
#define XMLOOP_MAX_CHANNELS 32   /* channels of a song */
#define XMLOOP_REASON_SIZE 200   /* a reason buffer of this size is never cut short */

/* "0.2.0": the library's version, the same as XMLOOP_VERSION_STRING of the
 * header it was built with. */
const char* xmloop_version(void);

/* ------------------------------------------------------------------------
 * Songs
 * ---------------------------------------------------------------------- */

typedef struct xmloop_song xmloop_song;

/* Opens a song from size bytes at data. The bytes are read during the call
 * only and not kept: the caller may free them as soon as it returns. The
 * song's one-pass length is measured here (on a private copy), so that
 * xmloop_duration_frames costs nothing later.
 *
 * Returns NULL when the song is refused: reason (if not NULL) then holds one
 * line in plain words, cut to reason_size - 1 characters, such as
 * "not an XM module (it does not begin with "Exte")". A damaged song that
 * can be repaired is opened and repaired (see xmloop_missing_bytes). */
xmloop_song* xmloop_open_memory(const void* data, size_t size, char* reason, size_t reason_size);

/* Opens a song from a file: a regular file, a pipe, a FIFO or a device such
 * as /dev/stdin (read whole, up to 256 MB). NULL with a reason when the file
 * cannot be read ("No such file or directory", "is a directory", ...) or the
 * song is refused, as xmloop_open_memory. */
xmloop_song* xmloop_open_file(const char* path, char* reason, size_t reason_size);

/* Releases a song and everything it holds. NULL is accepted. */
void xmloop_close(xmloop_song* song);

/* Renders the next frame_count frames into frames (2 * frame_count int16_t
 * values, left then right) and returns the number of frames written. That
 * is frame_count, except when looping is off and the pass ends: then the
 * frames up to the end are written and the rest of the buffer is left as it
 * was; every later call returns 0 until xmloop_restart,
 * xmloop_start_at_order or xmloop_set_looping. These are exactly
 * the frames the process-wide player sends to the device. */
size_t xmloop_render(xmloop_song* song, int16_t* frames, size_t frame_count);

/* The same frames before their conversion to 16 bits, as floats scaled so
 * that 1.0 is the 16-bit full scale (32,768) and not clipped: the 16-bit
 * frame is the float times 32,768, rounded to nearest (ties to even) and
 * clamped. Calls of both kinds may be mixed; they share one position. */
size_t xmloop_render_float(xmloop_song* song, float* frames, size_t frame_count);

/* Looping: 1 (the default) plays the song in its endless loop, as the
 * player does; 0 stops rendering at the end of the pass being played (a
 * pass ends where the song comes back to a row it has already played in
 * that pass). Called with 0 again once the render has stopped there, it lets
 * the song on into one more pass: a way to render N passes exactly. */
void xmloop_set_looping(xmloop_song* song, int looping);
int xmloop_looping(const xmloop_song* song);

/* The song's first pass in frames, as rendered from the start (divide by
 * XMLOOP_SAMPLE_RATE for seconds). 0 when no end was found within two hours
 * of audio: such a song plays on even with looping off. */
uint64_t xmloop_duration_frames(const xmloop_song* song);

/* Where the song is: the order, pattern and row of the next frame to be
 * rendered, the frames rendered since the start (counted as if the song had
 * been played from its first frame, also after xmloop_start_at_order), and
 * the passes ended so far. */
typedef struct xmloop_position {
  int32_t order;
  int32_t pattern;
  int32_t row;
  int32_t reserved;
  uint64_t frame;
  uint32_t passes;
  uint32_t speed; /* ticks per row now */
  uint32_t tempo; /* beats per minute now (from the tick's length) */
  uint32_t reserved2;
} xmloop_position;
void xmloop_get_position(const xmloop_song* song, xmloop_position* position);

/* Plays the song again from its first frame, as just opened (looping and
 * mutes are kept). */
void xmloop_restart(xmloop_song* song);

/* Restarts the song, then runs it without mixing up to the first row start
 * of order `order` (counted from 0), so that every later frame is exactly
 * the frame a render from the beginning gives at that point. Returns 1; 0
 * when the order is beyond the song or is not reached within the first pass
 * (the song is then at its beginning). */
int xmloop_start_at_order(xmloop_song* song, int order);

/* Mutes (1) or unmutes (0) a channel, counted from 0. A muted channel is
 * processed as before (its effects, envelopes and positions run on) but is
 * not heard. Returns 0 for a channel outside 0..XMLOOP_MAX_CHANNELS-1. */
int xmloop_set_channel_muted(xmloop_song* song, int channel, int muted);
int xmloop_channel_muted(const xmloop_song* song, int channel);

/* How loud a channel sounds now: its voices' current gain, 0.0 (silent or
 * muted) to about 1.0, for a level display. */
float xmloop_channel_level(const xmloop_song* song, int channel);

/* ---- What the song holds ---------------------------------------------- */

/* Names are NUL-terminated, without trailing spaces, valid until the song is
 * closed; "" when the song has none. */
const char* xmloop_title(const xmloop_song* song);
const char* xmloop_tracker(const xmloop_song* song);

typedef struct xmloop_song_info {
  int32_t channels;          /* 0..32 */
  int32_t song_length;       /* orders played, 1..256 */
  int32_t restart_position;  /* order the loop comes back to */
  int32_t patterns;          /* patterns stored in the file (at most 256) */
  int32_t pattern_count;     /* patterns the song can play, missing ones included */
  int32_t instruments;       /* 0..128 */
  int32_t samples;           /* samples of all instruments */
  int32_t linear;            /* 1: linear frequency table, 0: Amiga */
  int32_t speed;             /* initial ticks per row */
  int32_t tempo;             /* initial beats per minute */
  uint64_t missing_bytes;    /* bytes the song needed beyond the end of the file */
  int32_t header_complete;   /* 0: the file ends within its header (nothing of the song is there) */
  int32_t reserved;
} xmloop_song_info;
void xmloop_get_info(const xmloop_song* song, xmloop_song_info* info);

/* The pattern that order `order` plays; -1 beyond the song. */
int xmloop_order_pattern(const xmloop_song* song, int order);

/* Rows of a pattern (1..256), 0 for a pattern beyond pattern_count. */
int xmloop_pattern_rows(const xmloop_song* song, int pattern);

/* One cell of a pattern as stored: note 0 none, 1..96 C-0..B-7, 97 key off;
 * instrument 0 none, 1..128 as in the file; the volume column byte; the
 * effect (0..35) and its parameter. Returns 0 outside the pattern. */
typedef struct xmloop_cell {
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t effect;
  uint8_t param;
} xmloop_cell;
int xmloop_pattern_cell(const xmloop_song* song, int pattern, int row, int channel, xmloop_cell* cell);

/* Instrument names and samples; instrument and sample counted from 0. NULL
 * beyond the song. */
const char* xmloop_instrument_name(const xmloop_song* song, int instrument);
int xmloop_instrument_samples(const xmloop_song* song, int instrument);

#define XMLOOP_LOOP_NONE 0
#define XMLOOP_LOOP_FORWARD 1
#define XMLOOP_LOOP_PINGPONG 2

typedef struct xmloop_sample_info {
  const char* name;
  uint32_t length;       /* frames */
  uint32_t loop_start;   /* frames; 0 without a loop */
  uint32_t loop_length;  /* frames; length without a loop */
  int32_t loop_kind;     /* XMLOOP_LOOP_* */
  int32_t bits;          /* 8 or 16, as the file stores it */
  int32_t volume;        /* 0..64 */
  int32_t finetune;      /* -128..127, 1/128 semitone */
  int32_t panning;       /* 0..255 */
  int32_t relative_note; /* semitones */
} xmloop_sample_info;
/* Returns 0 when there is no such sample. */
int xmloop_get_sample_info(const xmloop_song* song, int instrument, int sample, xmloop_sample_info* info);

/* ------------------------------------------------------------------------
 * The process-wide player (library xmloop_player)
 * ---------------------------------------------------------------------- */

/* The source of the song, in the low byte of the flags. */
#define XMLOOP_SOURCE_RESOURCE 0u /* reference: resource number; second: instance */
#define XMLOOP_SOURCE_MEMORY 1u   /* reference: the bytes; second: their length */
#define XMLOOP_SOURCE_FILE 2u     /* reference: a file name; second: unused */

/* Stops the song that plays, then starts the referenced one in its endless
 * loop on the default audio device and returns not 0; about two seconds of
 * music are rendered before it returns. Returns 0 when reference is NULL
 * (that only stops), when the device cannot be opened or when the song is
 * refused; xmloop_playback_error then says why. The bytes of a memory song
 * are read during the call only. Call from one thread. */
int32_t xmloop_start_playback(const void* reference, uintptr_t second, uint32_t flags);

/* As xmloop_start_playback, with the song prepared before its first block
 * is rendered: the channels whose bits are set in muted_channels (bit c:
 * channel c, from 0) are not heard, though they play on, and playing begins
 * at the first row start of order `order` (from 0), the song run silently up
 * to it. Returns 0 also when the song's first pass never reaches the order;
 * xmloop_playback_error says why. */
int32_t xmloop_start_playback_at(const void* reference, uintptr_t second, uint32_t flags, int32_t order,
                                 uint32_t muted_channels);

/* Holds (1) or resumes (0) the song that plays, where it is: while held the
 * device plays nothing and nothing is rendered. Returns 0 when nothing plays
 * or the device cannot hold. */
int xmloop_pause_playback(int paused);

/* Frames the device has played since the song started playing (held time
 * not counted); 0 when nothing plays. Any thread may ask. */
uint64_t xmloop_playback_frames(void);

/* Stops the song: 1 when one was playing, 0 when nothing played. */
int32_t xmloop_stop_playback(void);

/* Why the last xmloop_start_playback returned 0 ("" when it did not). */
const char* xmloop_playback_error(void);

/* The order and row being heard now, about two seconds behind rendering;
 * any thread may ask while the song plays. Returns 0 when nothing plays. */
int xmloop_playback_position(int* order, int* row);

#ifdef __cplusplus
}
#endif

#endif /* XMLOOP_XMLOOP_H */
