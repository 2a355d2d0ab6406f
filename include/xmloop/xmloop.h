/*
 * xmloop: a compact, exact XM (Extended Module) player.
 *
 * This header is the library's whole public interface, in C so that any
 * language can bind it. Two layers:
 *
 *  - Songs (library xmloop, `xmloop::engine::xmloop` in CMake, `xmloop` in
 *    pkg-config): open an XM or a MOD song (ProTracker and its family,
 *    told apart by content, not by name), choose how it is rendered (rate,
 *    interpolation, stereo separation, gain), render its frames into your
 *    own buffers, seek, choose a subsong, read its names, its patterns and
 *    its position, mute channels. No threads, no audio device, no
 *    dependency beyond the C++ runtime.
 *
 *  - Players (library xmloop_player, `xmloop::engine::player`, `xmloop-player`):
 *    each one song at a time on an audio device (the default one, one named
 *    or the caller's own), kept supplied by a background thread; and the
 *    process-wide calls of the first version on the default player.
 *
 * The library writes nothing to the program's standard streams, reads no
 * environment variable and installs no signal handler.
 *
 * Output: 16-bit signed (or float) stereo frames, left then right, in the
 * machine's byte order, at the song's sample rate (44,100 frames per second
 * unless XMLOOP_PARAM_SAMPLE_RATE says otherwise). A frame is one left and
 * one right sample. With the same settings, the frames of a song are the
 * same on every build and every machine, and the same whatever chunk sizes
 * the caller asks for.
 *
 * Numbering: channels, orders, patterns, rows, instruments, samples and
 * subsongs are counted from 0 in this interface (a tracker shows instrument
 * 1 where this header says 0).
 *
 * One convention for every call of the song interface:
 *  - Integers: counts, indexes, settings, codes and statuses are int32_t;
 *    frame counts are size_t or uint64_t, byte sizes size_t.
 *  - Results: a call that can fail returns an int32_t status, 1 when it did
 *    what was asked and 0 when it changed nothing (and filled nothing); the
 *    calls that open a song return the song or NULL. A query of a number
 *    under an index returns -1 for an index beyond the song, a query of a
 *    name "" (never NULL).
 *  - Reasons: every call on a song that is refused (a status of 0, or -1 or
 *    "" for an index beyond the song) leaves its code (XMLOOP_ERROR_*) and
 *    a reason in plain words on that song, read by xmloop_song_error and
 *    xmloop_song_reason; a call that succeeds leaves them as they were,
 *    but for a seek, xmloop_prepare_seeking (and _part) and a subsong's
 *    selection, which clear them. The calls that open a song give their code and
 *    reason to the caller.
 *  - Names: xmloop_get_* fills a struct the caller passes, or reads back
 *    what the matching xmloop_set_* set; every other query is named after
 *    what it returns.
 *  - Structs that can grow: every struct of this header begins with
 *    struct_size, which the caller sets to sizeof the struct as its header
 *    declares it. The library writes (or, for xmloop_io, reads) only the
 *    first struct_size bytes of a struct, so a program compiled against
 *    this header keeps working with every later 1.x library, whose structs
 *    may have more fields at their end. A struct_size below 4 (the size of
 *    struct_size itself) is refused (XMLOOP_ERROR_ARGUMENT).
 *  - Text: names (the title, the tracker, instruments and samples) are
 *    returned as UTF-8. A file stores them as bytes: those that are valid
 *    UTF-8 are taken as they stand (when a name fills its field, an
 *    incomplete sequence cut at the field's end is dropped); any other name
 *    is read as code page 437, which the trackers of the format wrote. The
 *    bytes as stored are available too (xmloop_get_name_bytes).
 *
 * Threads: an xmloop_song is used by one thread at a time (any thread; hand
 * it over with the usual synchronisation). Several songs may be open at
 * once, each used from its own thread: they share nothing, and none of them
 * touches a player. A player is used from one thread at a time (typically
 * the user interface); the calls that say so may be made from any thread.
 *
 * Memory: opening allocates (and so may measuring the song, the first time
 * its length, its subsongs or a position is asked for); rendering, settings,
 * muting and every other query allocate nothing.
 */
#ifndef XMLOOP_XMLOOP_H
#define XMLOOP_XMLOOP_H

#include <stddef.h>
#include <stdint.h>

#include "xmloop/version.h"

/* Every call of the library is marked XMLOOP_API: the shared library
 * exports these and nothing else. A Windows program that links the DLL
 * defines XMLOOP_SHARED before including this header. */
#ifndef XMLOOP_API
#if defined(_WIN32)
#if defined(XMLOOP_BUILDING_SHARED)
#define XMLOOP_API __declspec(dllexport)
#elif defined(XMLOOP_SHARED)
#define XMLOOP_API __declspec(dllimport)
#else
#define XMLOOP_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define XMLOOP_API __attribute__((visibility("default")))
#else
#define XMLOOP_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define XMLOOP_DEFAULT_SAMPLE_RATE 44100 /* frames per second */
#define XMLOOP_CHANNELS_OUT 2            /* samples per frame: left, right */
#define XMLOOP_MAX_CHANNELS 32           /* channels of a song */
#define XMLOOP_MAX_INSTRUMENTS 128       /* instruments of a song */
#define XMLOOP_MAX_ORDERS 256            /* orders of a song */
#define XMLOOP_LARGEST_FILE (256u << 20) /* bytes: larger files are refused */
#define XMLOOP_REASON_SIZE 200           /* a reason buffer of this size is never cut short */

/* "1.0.0": the library's version, the same as XMLOOP_VERSION_STRING of the
 * header it was built with; and the same as a number, major << 16 |
 * minor << 8 | patch (XMLOOP_VERSION_NUMBER). */
XMLOOP_API const char* xmloop_version(void);
XMLOOP_API uint32_t xmloop_version_number(void);

/* The instruction set the mixer runs on this machine: "plain", "sse2",
 * "avx2", "avx512", "neon" or "simd128" (every one gives the same frames),
 * for a program's version line or a bug report: the widest this machine
 * has unless xmloop_set_mixer_path chose another. */
XMLOOP_API const char* xmloop_mixer_path(void);

/* Has every song mix on the named instruction set from now on, to compare
 * them (a tool may read it from the environment variable
 * XMLOOP_MIXER_PATH, as xmloop-cli does; the library reads no environment).
 * Returns 1, or 0 (and nothing changes) for a name this build or machine
 * does not have. Any thread may call it. */
XMLOOP_API int32_t xmloop_set_mixer_path(const char* name);

/* ------------------------------------------------------------------------
 * Opening a song
 * ---------------------------------------------------------------------- */

typedef struct xmloop_song xmloop_song;

/* Why a song could not be opened, or why a call on a song was refused. */
#define XMLOOP_OK 0
#define XMLOOP_ERROR_NOT_XM 1            /* the bytes are neither an XM nor a MOD module */
#define XMLOOP_ERROR_TOO_MANY_CHANNELS 2 /* more than XMLOOP_MAX_CHANNELS */
#define XMLOOP_ERROR_TOO_MANY_SAMPLES 3  /* an instrument of more than 16 samples */
#define XMLOOP_ERROR_TOO_LARGE 4         /* more than XMLOOP_LARGEST_FILE bytes */
#define XMLOOP_ERROR_NO_MEMORY 5         /* an allocation failed */
#define XMLOOP_ERROR_IO 6                /* the file could not be read: the reason says what the system said */
#define XMLOOP_ERROR_ARGUMENT 7          /* a NULL pointer, a struct_size too small, callbacks without their read */
#define XMLOOP_ERROR_RANGE 8             /* a value or an index beyond what the song or the setting takes */
#define XMLOOP_ERROR_NOT_FOUND 9         /* a position the song never reaches, a length not known */
#define XMLOOP_ERROR_CANCELLED 10        /* the song's cancel callback stopped the call */

/* Whether bytes are a song xmloop plays, from its header alone, without
 * loading it (a program with several players can choose one): YES when they
 * begin with the XM signature "Extended Module: " (its letters in either
 * case), or hold a MOD signature at byte 1080 ("M.K.", "M!K!", "FLT4",
 * "FLT8", "nCHN", "nnCH" up to 32 channels). Any bytes can begin a MOD, so
 * fewer than XMLOOP_PROBE_SIZE that do not begin an XM need more. Looks at
 * no more than the first XMLOOP_PROBE_SIZE bytes. */
#define XMLOOP_PROBE_SIZE 1084
#define XMLOOP_PROBE_NO 0        /* not a song xmloop plays */
#define XMLOOP_PROBE_YES 1       /* an XM or a MOD song, as far as its header tells */
#define XMLOOP_PROBE_NEED_MORE 2 /* too few bytes to tell; those there could begin one */
XMLOOP_API int32_t xmloop_probe(const void* data, size_t size);

/* Opens a song from size bytes at data. The bytes are read during the call
 * only and not kept: the caller may free them as soon as it returns.
 *
 * Returns NULL when the song is refused: *error (if error is not NULL) then
 * holds an XMLOOP_ERROR_* code and reason (if not NULL) one line in plain
 * words, cut to reason_size - 1 characters, such as "not an XM or MOD
 * module (...)". On success *error is XMLOOP_OK. A damaged
 * song that can be repaired is opened and repaired (see missing_bytes in
 * xmloop_song_info). */
XMLOOP_API xmloop_song* xmloop_open_memory(const void* data, size_t size, int32_t* error, char* reason,
                                           size_t reason_size);

/* Opens a song from a file: a regular file, a pipe, a FIFO or a device such
 * as /dev/stdin (read whole, up to XMLOOP_LARGEST_FILE bytes; what does not
 * begin as an XM song is refused after its first bytes). NULL with
 * XMLOOP_ERROR_IO and the system's reason when the file cannot be read ("No
 * such file or directory", "is a directory", ...), or as
 * xmloop_open_memory. */
XMLOOP_API xmloop_song* xmloop_open_file(const char* path, int32_t* error, char* reason, size_t reason_size);

/* A song read through the caller's own functions (an archive, a virtual
 * file system). read is required: it copies up to size bytes to buffer and
 * returns how many, 0 at the end, or -1 for an error. seek and tell may be
 * NULL (a stream: it is read to its end); when given, seek moves to offset
 * from whence (XMLOOP_SEEK_SET the start, XMLOOP_SEEK_CUR the current
 * position, XMLOOP_SEEK_END the end) and returns 0, and tell returns the
 * position or -1; then the size is known before reading. Every function
 * receives user. The callbacks are called during the call only. */
#define XMLOOP_SEEK_SET 0
#define XMLOOP_SEEK_CUR 1
#define XMLOOP_SEEK_END 2
typedef struct xmloop_io {
  uint32_t struct_size; /* sizeof(xmloop_io) */
  int64_t (*read)(void* user, void* buffer, size_t size);
  int32_t (*seek)(void* user, int64_t offset, int32_t whence);
  int64_t (*tell)(void* user);
} xmloop_io;
XMLOOP_API xmloop_song* xmloop_open_io(const xmloop_io* io, void* user, int32_t* error, char* reason,
                                       size_t reason_size);

/* Releases a song and everything it holds. NULL is accepted. */
XMLOOP_API void xmloop_close(xmloop_song* song);

/* The code (XMLOOP_ERROR_*) and the reason of the last call on this song
 * that was refused: XMLOOP_OK and "" while none was. The reason is valid
 * until the next call on the song. */
XMLOOP_API int32_t xmloop_song_error(const xmloop_song* song);
XMLOOP_API const char* xmloop_song_reason(const xmloop_song* song);

/* ------------------------------------------------------------------------
 * Rendering
 * ---------------------------------------------------------------------- */

/* Renders the next frame_count frames into frames (2 * frame_count int16_t
 * values, left then right) and returns the number of frames written. That
 * is frame_count, except when the song ends (see xmloop_set_repeat_count):
 * then the frames up to the end are written and the rest of the buffer is
 * left as it was; every later call returns 0 until the song is moved
 * (xmloop_restart, a seek, a subsong) or given more passes. These are
 * exactly the frames the process-wide player sends to the device. */
XMLOOP_API size_t xmloop_render(xmloop_song* song, int16_t* frames, size_t frame_count);

/* The same frames before their conversion to 16 bits, as floats scaled so
 * that 1.0 is the 16-bit full scale (32,768) and not clipped: the 16-bit
 * frame is the float times 32,768, rounded to nearest (ties to even) and
 * clamped. Calls of both kinds may be mixed; they share one position. */
XMLOOP_API size_t xmloop_render_float(xmloop_song* song, float* frames, size_t frame_count);

/* ---- Settings ----------------------------------------------------------
 * One call per setting. xmloop_set_param returns 1, or 0 (and nothing
 * changes) for an unknown param or a value out of range; xmloop_get_param
 * puts the value as set in *value and returns 1, or 0 for an unknown
 * param. At the defaults, a song's frames are those every earlier version
 * of xmloop gave.
 *
 * When a setting takes effect: stereo separation and gain from the next
 * frame rendered. The song is mixed in blocks of 884 frames, counted from
 * its start, and the frames rendered are cut out of them; the sample rate
 * and the interpolation take effect with the next block the song mixes:
 * from the next frame when the last call used up its block (and just after
 * opening, xmloop_restart or selecting a subsong), otherwise from the frame
 * after the rest of that block, at most 884 frames later (after a seek the
 * block of the new position is mixed already).
 *
 * XMLOOP_PARAM_SAMPLE_RATE: 8,000..192,000 frames per second, default
 *   44,100. The song's time is kept in 44,100ths of a second: a tick lasts
 *   floor(110,250 / tempo) of them, as at the default rate, and at rate R
 *   the tick that ends T of them after the start ends at output frame
 *   floor(T * R / 44,100). So a tick lasts the same time at every rate
 *   within one frame, and a pass too. Volume ramps last 128 frames at
 *   44,100 and round(128 * R / 44,100) frames at rate R; voices step by
 *   their frequency divided by R, the frequency limited to the lower of
 *   256 * 44,100 - 1 and 256 * R - 1 Hz, so that a step stays below 256
 *   frames. When the rate changes while the song plays, the rest of the
 *   tick being played is cut to as many frames at the new rate (rounded
 *   down) and the ticks after it are counted from its end.
 * XMLOOP_PARAM_INTERPOLATION: XMLOOP_INTERPOLATION_*, default LINEAR.
 *   Cubic and sinc, chosen for fidelity, also keep a volume ramp's exact
 *   gain where it crosses a loop's end or a block's: a fade over a short
 *   loop falls evenly to silence. None and linear round it to a whole
 *   volume unit there, as every earlier version did (their frames stay
 *   those), so on a short loop played fast a fade lags and then snaps.
 * XMLOOP_PARAM_STEREO_SEPARATION: 0 (mono) .. 200 percent, default 100:
 *   the half difference of left and right scaled by this, their mean kept.
 * XMLOOP_PARAM_GAIN_MILLIBEL: -6,000 .. +1,200 (hundredths of a decibel),
 *   default 0: both sides multiplied by 10^(gain / 2,000).
 * Separation and gain act on the mix before its conversion (and so on
 *   xmloop_render_float too), frame by frame; at 100 and 0 the mix is left
 *   untouched.
 */
#define XMLOOP_PARAM_SAMPLE_RATE 1
#define XMLOOP_PARAM_INTERPOLATION 2
#define XMLOOP_PARAM_STEREO_SEPARATION 3
#define XMLOOP_PARAM_GAIN_MILLIBEL 4

#define XMLOOP_SAMPLE_RATE_MIN 8000
#define XMLOOP_SAMPLE_RATE_MAX 192000
#define XMLOOP_STEREO_SEPARATION_MAX 200
#define XMLOOP_GAIN_MILLIBEL_MIN (-6000)
#define XMLOOP_GAIN_MILLIBEL_MAX 1200

#define XMLOOP_INTERPOLATION_NONE 0   /* the nearest frame before the position */
#define XMLOOP_INTERPOLATION_LINEAR 1 /* between the two frames around it (the default) */
#define XMLOOP_INTERPOLATION_CUBIC 2  /* a cubic through four frames */
#define XMLOOP_INTERPOLATION_SINC 3   /* band-limited: sixteen frames, filtered to the output's band */

XMLOOP_API int32_t xmloop_set_param(xmloop_song* song, int32_t param, int32_t value);
XMLOOP_API int32_t xmloop_get_param(const xmloop_song* song, int32_t param, int32_t* value);

/* Mutes (1) or unmutes (0) a channel. A muted channel is processed as
 * before (its effects, envelopes and positions run on) but is not heard.
 * Returns 0 for a channel outside 0..XMLOOP_MAX_CHANNELS-1. The query gives
 * 1 or 0, -1 for such a channel. */
XMLOOP_API int32_t xmloop_set_channel_muted(xmloop_song* song, int32_t channel, int32_t muted);
XMLOOP_API int32_t xmloop_get_channel_muted(const xmloop_song* song, int32_t channel);

/* How loud a channel sounds now: its voices' current gain, 0.0 (silent or
 * muted) to about 1.0, for a level display; -1.0 for a channel outside
 * 0..XMLOOP_MAX_CHANNELS-1. */
XMLOOP_API float xmloop_channel_level(const xmloop_song* song, int32_t channel);

/* ------------------------------------------------------------------------
 * Length and position
 * ---------------------------------------------------------------------- */

/* How many passes the song plays: -1 without end (the default); 0 the pass
 * being played, then the song ends; N the pass being played and N more.
 * A pass ends where the song comes back to a row it has already played in
 * that pass (its loop), so a song just opened with a count of 1 renders two
 * passes, then xmloop_render returns fewer frames and then 0. Setting a
 * count again once the song has ended lets it on into that many more.
 * Returns 0 for a count below -1. */
XMLOOP_API int32_t xmloop_set_repeat_count(xmloop_song* song, int32_t count);
XMLOOP_API int32_t xmloop_get_repeat_count(const xmloop_song* song);

/* The length of one pass of the selected subsong, from its start: in
 * seconds (the same at every rate) and in frames at the current rate. 0
 * when no end is found within two hours of audio (or the work that many
 * hours of the densest song would take; xmloop_duration_unknown_reason says
 * which): such a song plays on without end whatever the repeat count. */
XMLOOP_API double xmloop_duration_seconds(const xmloop_song* song);
XMLOOP_API uint64_t xmloop_duration_frames(const xmloop_song* song);

/* Where the song is: the order, pattern and row of the next frame to be
 * rendered, the frames rendered since the subsong's start (at the current
 * rate: counted as if the song had been rendered from its start, also after
 * a seek), the same in seconds, and the passes ended so far. */
typedef struct xmloop_position {
  uint32_t struct_size; /* sizeof(xmloop_position) */
  int32_t order;
  int32_t pattern;
  int32_t row;
  int32_t speed;    /* ticks per row now */
  int32_t tempo;    /* beats per minute now (from the tick's length) */
  int32_t subsong;  /* the selected subsong */
  uint32_t passes;  /* passes ended since the subsong's start */
  uint64_t frame;
  double seconds;
} xmloop_position;
XMLOOP_API int32_t xmloop_get_position(const xmloop_song* song, xmloop_position* position);

/* Plays the selected subsong again from its first frame, as just opened
 * (settings, mutes and the repeat count are kept). */
XMLOOP_API void xmloop_restart(xmloop_song* song);

/* Moves the song so that the frames rendered next are exactly those a
 * render of the selected subsong from its start, with the same settings,
 * gives from frame round(seconds * rate) on, half a frame rounded up (the
 * song is run unheard up to there, from the nearest state it kept on an
 * earlier seek). Returns 0, and the song does not move, for a negative
 * time, one past the end of the passes the repeat count allows (set before
 * or after the song got where it is), or a seek cancelled
 * (xmloop_set_cancel_callback); xmloop_song_reason says which. */
XMLOOP_API int32_t xmloop_set_position_seconds(xmloop_song* song, double seconds);

/* Moves the song to the first time its subsong's first pass reaches the
 * start of row `row` of order `order`, with the same exactness. Returns 0,
 * and the song does not move, when the pass never starts that row there
 * (an order of another subsong, a row a jump skips, a row beyond the
 * pattern). */
XMLOOP_API int32_t xmloop_set_position_order_row(xmloop_song* song, int32_t order, int32_t row);

/* ---- Subsongs ------------------------------------------------------------
 * A song's first subsong begins at order 0. An order that no earlier
 * subsong's first pass reaches begins the next one (the lowest such order
 * first), so every order belongs to one subsong. Selecting one restarts the
 * song at its first order; duration, position and seeking then refer to it.
 */
XMLOOP_API int32_t xmloop_subsong_count(const xmloop_song* song);
XMLOOP_API int32_t xmloop_select_subsong(xmloop_song* song, int32_t subsong); /* 0 beyond the count */
XMLOOP_API int32_t xmloop_selected_subsong(const xmloop_song* song);

typedef struct xmloop_subsong_info {
  uint32_t struct_size; /* sizeof(xmloop_subsong_info) */
  int32_t first_order;
  int32_t orders;          /* orders its first pass reaches */
  int32_t reserved;        /* 0 */
  double duration_seconds; /* 0: no end found */
} xmloop_subsong_info;
XMLOOP_API int32_t xmloop_get_subsong_info(const xmloop_song* song, int32_t subsong, xmloop_subsong_info* info);

/* ---- Long operations and their reasons --------------------------------
 * A seek runs the song unheard up to its target, from the nearest state of
 * the song it kept on earlier seeks (so a seek costs little once the song
 * was run through). On a long song without end a first seek far ahead can
 * still take long: xmloop_set_cancel_callback gives the song a function its
 * long operations call every few milliseconds of work, on their own thread;
 * when it returns nonzero the operation stops, the seek returns 0 and the
 * song stays where it was (XMLOOP_ERROR_CANCELLED, and xmloop_song_reason
 * says "cancelled"). To stop from a signal handler or another thread, let
 * the function read a flag they set (a volatile sig_atomic_t, or an atomic
 * int). NULL: never cancelled. Returns 1 (0 only for a NULL song). */
typedef int32_t (*xmloop_cancel_function)(void* user);
XMLOOP_API int32_t xmloop_set_cancel_callback(xmloop_song* song, xmloop_cancel_function cancelled, void* user);

/* Runs the selected subsong through once, unheard, keeping its states, so
 * that every later seek within its first pass (at this rate) costs a few
 * milliseconds at most; the song stays where it is. For a program that
 * seeks where a long wait would be heard (a player's audio thread): call it
 * once, elsewhere, after opening or selecting a subsong. It costs what a
 * seek to the pass's end costs. Returns 0 when the length is not known
 * (nothing to prepare) or when cancelled. */
XMLOOP_API int32_t xmloop_prepare_seeking(xmloop_song* song);

/* The same preparation in parts, for a thread that may not wait long (an
 * audio worklet's, a game's frame): runs at most `blocks` blocks of 884
 * frames of it, from where the last part stopped, and returns 1; the song
 * stays where it is. An unheard block costs a few microseconds on dense
 * songs. xmloop_prepared_frames says how far the preparation has come.
 * Returns 0 when the length is not known (nothing to prepare) or blocks is
 * below 1. */
XMLOOP_API int32_t xmloop_prepare_seeking_part(xmloop_song* song, int32_t blocks);

/* How far the selected subsong is prepared for seeking at this rate, in
 * frames from its start: a seek to a frame before it costs a few
 * milliseconds at most (whatever ran it there: a preparation or a seek);
 * once the whole pass is prepared, the pass's frames
 * (xmloop_duration_frames). 0 for NULL. */
XMLOOP_API uint64_t xmloop_prepared_frames(const xmloop_song* song);

/* Why the selected subsong's length is not known (xmloop_duration_seconds
 * is 0): which bound of the search for its end ran out, "no end found within
 * 2 hours of audio" or "no end found within the work the search may do";
 * "" when the length is known. */
XMLOOP_API const char* xmloop_duration_unknown_reason(const xmloop_song* song);

/* ------------------------------------------------------------------------
 * What the song holds
 * ---------------------------------------------------------------------- */

/* Names are UTF-8 (see Text above), NUL-terminated, without trailing
 * spaces, valid until the song is closed; "" when the song has none. */
XMLOOP_API const char* xmloop_title(const xmloop_song* song);
XMLOOP_API const char* xmloop_tracker(const xmloop_song* song);

/* The bytes a name is decoded from, as the file stores them (up to its
 * first NUL, trailing spaces dropped): *bytes points at them, valid until
 * the song is closed, and their count is returned; -1 (and *bytes NULL)
 * when there is no such name. instrument counts for XMLOOP_NAME_INSTRUMENT
 * and XMLOOP_NAME_SAMPLE, sample for XMLOOP_NAME_SAMPLE only. */
#define XMLOOP_NAME_TITLE 0
#define XMLOOP_NAME_TRACKER 1
#define XMLOOP_NAME_INSTRUMENT 2
#define XMLOOP_NAME_SAMPLE 3
XMLOOP_API int32_t xmloop_get_name_bytes(const xmloop_song* song, int32_t kind, int32_t instrument, int32_t sample,
                                         const uint8_t** bytes);

typedef struct xmloop_song_info {
  uint32_t struct_size;      /* sizeof(xmloop_song_info) */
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
  int32_t header_complete;   /* 0: the file ends within its header (nothing of the song is there) */
  uint64_t missing_bytes;    /* bytes the song needed beyond the end of the file */
  /* What a file that ends early loses, all -1, XMLOOP_CUT_NONE and 0 for a
   * whole file. The first pattern, the first instrument header (with its
   * sample headers) and the first instrument's sample data that the file
   * does not wholly hold: every later part is missing too, and an
   * instrument whose header is cut has its samples cut as well. */
  int32_t missing_at_least;            /* 1: missing_bytes is a lower bound (see below) */
  int32_t cut_in;                      /* XMLOOP_CUT_*: where the end of the file falls */
  int32_t first_incomplete_pattern;    /* stored pattern, from 0; -1: none */
  int32_t first_incomplete_instrument; /* instrument header, from 0; -1: none */
  int32_t first_incomplete_samples;    /* instrument's sample data, from 0; -1: none */
  int32_t format;                      /* XMLOOP_FORMAT_*: the file's format */
  char signature[8];                   /* a MOD's signature as the file has it ("M.K."), "" for an XM */
} xmloop_song_info;
/* format: an XM, or a MOD of the ProTracker family, whose 31 samples are
 * instruments of one sample each (their names the samples' names). */
#define XMLOOP_FORMAT_XM 0
#define XMLOOP_FORMAT_MOD 1
/* cut_in: the part of the song the end of the file falls in, the first one
 * the file does not wholly hold: none (the file is whole), the song's header,
 * the pattern first_incomplete_pattern, the header of the instrument
 * first_incomplete_instrument, the sample data of the instrument
 * first_incomplete_samples; or between two parts (the first incomplete part,
 * as those fields give it, lies wholly beyond the end).
 * missing_at_least: missing_bytes counts every byte the song's sizes and
 * counts ask for; where those sizes lie beyond the end themselves (after a
 * cut in a pattern, in an instrument's header or between instruments), each
 * part they describe counts the least it can be (a pattern its 9 header
 * bytes, an instrument its 29), and the count is a lower bound. */
#define XMLOOP_CUT_NONE 0
#define XMLOOP_CUT_HEADER 1
#define XMLOOP_CUT_PATTERN 2
#define XMLOOP_CUT_INSTRUMENT 3
#define XMLOOP_CUT_SAMPLES 4
#define XMLOOP_CUT_BETWEEN 5
XMLOOP_API int32_t xmloop_get_song_info(const xmloop_song* song, xmloop_song_info* info);

/* The pattern that order `order` plays; -1 beyond the song. */
XMLOOP_API int32_t xmloop_order_pattern(const xmloop_song* song, int32_t order);

/* Rows of a pattern (1..256), -1 for a pattern beyond pattern_count. */
XMLOOP_API int32_t xmloop_pattern_rows(const xmloop_song* song, int32_t pattern);

/* One cell of a pattern as stored: note 0 none, 1..96 C-0..B-7, 97 key off;
 * instrument 0 none, 1..128 as in the file; the volume column byte; the
 * effect and its parameter as stored (0..35 are the effects 0..9 and A..Z
 * of a tracker; a file may store others, which play as no effect). Returns
 * 0 outside the pattern. */
typedef struct xmloop_cell {
  uint32_t struct_size; /* sizeof(xmloop_cell) */
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t effect;
  uint8_t param;
  uint8_t reserved[3]; /* 0 */
} xmloop_cell;
XMLOOP_API int32_t xmloop_get_pattern_cell(const xmloop_song* song, int32_t pattern, int32_t row, int32_t channel,
                                           xmloop_cell* cell);

/* Instrument names (UTF-8) and sample counts; instrument and sample counted
 * from 0. "" or -1 beyond the song. */
XMLOOP_API const char* xmloop_instrument_name(const xmloop_song* song, int32_t instrument);
XMLOOP_API int32_t xmloop_instrument_samples(const xmloop_song* song, int32_t instrument);

#define XMLOOP_LOOP_NONE 0
#define XMLOOP_LOOP_FORWARD 1
#define XMLOOP_LOOP_PINGPONG 2

typedef struct xmloop_sample_info {
  uint32_t struct_size;  /* sizeof(xmloop_sample_info) */
  uint32_t length;       /* frames */
  uint32_t loop_start;   /* frames; 0 without a loop */
  uint32_t loop_length;  /* frames; length without a loop */
  int32_t loop_kind;     /* XMLOOP_LOOP_* */
  int32_t bits;          /* 8 or 16, as the file stores it */
  int32_t volume;        /* 0..64 */
  int32_t finetune;      /* -128..127, 1/128 semitone */
  int32_t panning;       /* 0..255 */
  int32_t relative_note; /* semitones */
  const char* name;      /* UTF-8, valid until the song is closed */
} xmloop_sample_info;
/* Returns 0 when there is no such sample. */
XMLOOP_API int32_t xmloop_get_sample_info(const xmloop_song* song, int32_t instrument, int32_t sample,
                                          xmloop_sample_info* info);

/* ------------------------------------------------------------------------
 * Players (library xmloop_player)
 *
 * A player plays one song at a time on an audio device, kept supplied by a
 * background thread: it renders the song into a ring of about two seconds
 * of frames that the device plays over and over, and renders each part of
 * the ring again as soon as the device has played it. Several players may
 * play at once, each on its own device. A player is made, given songs and
 * destroyed from one thread at a time; the calls that say so may be made
 * from any thread. Nothing of a player writes to the program's standard
 * streams: what its device has to say goes to its log (see
 * xmloop_player_set_log), silent until one is given.
 * ---------------------------------------------------------------------- */

typedef struct xmloop_player xmloop_player;

/* An audio device of the caller's own, as functions, each given user. The
 * player hands the device a ring of 16-bit stereo frames (left then right,
 * 4 bytes a frame) to play over and over without end, and asks it how many
 * bytes it has played; the device must not write to the ring, and must play
 * it in order: the player writes again only the parts of the ring the
 * device has played.
 *   open: prepares to play at frames_per_second; 1, or 0 when it cannot.
 *   start_looping: plays the ring of `bytes` bytes from its first byte,
 *     looping without end until stop; 1, or 0 when it cannot. The ring stays
 *     valid until stop returns.
 *   bytes_played: the bytes played since start_looping, counting on across
 *     the ring's repetitions, modulo 2^32. Called from the player's thread.
 *   hold: holds (1) or resumes (0) where it plays, bytes_played standing
 *     still while held; 1, or 0 when it cannot. May be NULL: it cannot.
 *   set_volume: plays each sample multiplied by volume / 65,536 from now on
 *     (65,536: as the ring holds it); open sets it back to 65,536. 1, or 0
 *     when it cannot. May be NULL: it cannot.
 *   stop: stops playing and lets go of the ring; the count of bytes played
 *     starts again from 0.
 *   close: closes what open opened (stopping first if it plays).
 *   last_error: why the last open or start_looping failed, for the player's
 *     reason; may be NULL, and may return NULL or "".
 * Every function but hold, set_volume and last_error is required; the
 * player takes those within struct_size (the functions a later header adds
 * are missing to a caller built before it). */
typedef struct xmloop_device {
  uint32_t struct_size; /* sizeof(xmloop_device) */
  int32_t (*open)(void* user, uint32_t frames_per_second);
  int32_t (*start_looping)(void* user, const int16_t* ring, uint32_t bytes);
  uint32_t (*bytes_played)(void* user);
  int32_t (*hold)(void* user, int32_t held);
  int32_t (*set_volume)(void* user, uint32_t volume);
  void (*stop)(void* user);
  void (*close)(void* user);
  const char* (*last_error)(void* user);
} xmloop_device;

/* Makes a player on the system's default audio output (device_name NULL or
 * "") or on the output device of that name (on Linux an SDL audio device
 * name, on Windows a wave-out device's product name). The device is opened
 * when a song plays, at that song's rate, and closed when it stops; a name
 * no device has is found then (xmloop_player_play returns 0 and the
 * player's error says why). Returns NULL, with the reason in reason (cut to
 * reason_size - 1 characters; reason may be NULL), when memory runs short. */
XMLOOP_API xmloop_player* xmloop_player_create(const char* device_name, char* reason, size_t reason_size);

/* Makes a player on the caller's device (see xmloop_device; the functions
 * are copied, user must outlive the player). NULL, with the reason, when a
 * required function is missing or memory runs short. */
XMLOOP_API xmloop_player* xmloop_player_create_with_device(const xmloop_device* device, void* user, char* reason,
                                                           size_t reason_size);

/* Stops the song that plays (and closes it), closes the device and releases
 * the player. NULL is accepted. Not for the default player. */
XMLOOP_API void xmloop_player_destroy(xmloop_player* player);

/* The player the process-wide calls below (xmloop_start_playback and its
 * friends) play on: the system's default audio output. Made on first use and
 * never destroyed; NULL only when the platform has no player. */
XMLOOP_API xmloop_player* xmloop_default_player(void);

/* The player's log: log is called with user, a level and one line of text
 * (without a line break) when the device or the sound system has something
 * to say, on the thread that made the call that caused it: ERROR, a song
 * the player could not play, in the words xmloop_player_error gives; DETAIL,
 * what the sound system said on the way (on a machine without a sound card,
 * often a screen of it). NULL (the default) says nothing anywhere. */
#define XMLOOP_LOG_ERROR 1
#define XMLOOP_LOG_DETAIL 2
typedef void (*xmloop_log_function)(void* user, int32_t level, const char* message);
XMLOOP_API void xmloop_player_set_log(xmloop_player* player, xmloop_log_function log, void* user);

/* Stops the song that plays, then plays this one at its own settings (rate,
 * interpolation, mutes, repeat count, position: the device is given exactly
 * the frames xmloop_render would give) and returns 1; about two seconds of
 * music are rendered before it returns. The player owns the song from then
 * on, also when the call fails: it is closed when playing stops, or at once
 * when the call fails. After the song's end (its repeat count) the device
 * plays silence. Returns 0 when the device cannot be opened or memory runs
 * short. NULL only stops. */
XMLOOP_API int32_t xmloop_player_play(xmloop_player* player, xmloop_song* song);

/* Stops the song and closes it: 1 when one was playing, 0 when nothing
 * played. */
XMLOOP_API int32_t xmloop_player_stop(xmloop_player* player);

/* Holds (1) or resumes (0) the song where it is: while held the device plays
 * nothing and nothing is rendered. Returns 0 when nothing plays or the device
 * cannot hold. */
XMLOOP_API int32_t xmloop_player_pause(xmloop_player* player, int32_t paused);

/* Moves the song that plays, exactly as xmloop_set_position_seconds and
 * xmloop_set_position_order_row move a song (and refuse a move, leaving the
 * song where it was): the device plays on meanwhile, and about 40 ms after
 * the call it plays exactly the frames a render of the song from there
 * gives. xmloop_player_frames_played counts on through a move, and a song
 * that had ended plays on from where it is moved to. Returns 0 when nothing
 * plays or the song cannot be moved there. */
XMLOOP_API int32_t xmloop_player_set_position_seconds(xmloop_player* player, double seconds);
XMLOOP_API int32_t xmloop_player_set_position_order_row(xmloop_player* player, int32_t order, int32_t row);

/* The volume the device plays at, in millibel: XMLOOP_PLAYBACK_VOLUME_MIN
 * (-60 dB) to 0 (the frames as rendered, the default), heard at once and
 * kept for the songs played after this one, as xmloop_set_playback_volume
 * says. Returns 1, or 0 (and nothing changes) when nothing plays, for a
 * value out of range, or when the device cannot. */
#define XMLOOP_PLAYBACK_VOLUME_MIN (-6000)
XMLOOP_API int32_t xmloop_player_set_volume(xmloop_player* player, int32_t millibel);

/* Frames the device has played since the song started playing (held time
 * not counted, moves not undone); 0 when nothing plays. Any thread may ask. */
XMLOOP_API uint64_t xmloop_player_frames_played(const xmloop_player* player);

/* 1 once the device has played the last frame the song gave before its end
 * (its repeat count); 0 before that, for a song that plays without end, and
 * when nothing plays. Any thread may ask. */
XMLOOP_API int32_t xmloop_player_ended(const xmloop_player* player);

/* What is being heard now, about two seconds behind rendering: the order,
 * the row and the song's frame (counted as xmloop_position's frame, at the
 * song's rate). Any pointer may be NULL. Returns 0 when nothing plays. Any
 * thread may ask. */
XMLOOP_API int32_t xmloop_player_heard_position(const xmloop_player* player, int32_t* order, int32_t* row, uint64_t* frame);

/* Why the last call on the player that could fail returned 0 ("" when it
 * did not), valid until the next call on it. Every player call takes a NULL
 * player and does nothing: 0, "no player" here. */
XMLOOP_API const char* xmloop_player_error(const xmloop_player* player);

/* ------------------------------------------------------------------------
 * The process-wide player (library xmloop_player): the calls of the first
 * version, kept as they were. They act on xmloop_default_player().
 * ---------------------------------------------------------------------- */

/* Stops the song that plays, then plays this one on the default audio
 * device at its own settings (rate, interpolation, mutes, repeat count,
 * position: the device is given exactly the frames xmloop_render would
 * give) and returns 1; about two seconds of music are rendered before it
 * returns. The player owns the song from then on, also when the call
 * fails: it is closed when playing stops, or at once when the call fails.
 * After the song's end (its repeat count) the device plays silence. Returns
 * 0 when the device cannot be opened or memory runs short;
 * xmloop_playback_error then says why. NULL only stops. */
XMLOOP_API int32_t xmloop_play_song(xmloop_song* song);

/* The source of a song, in the low byte of the flags (the higher bytes do
 * not count); any other value of that byte is refused. */
#define XMLOOP_SOURCE_RESOURCE 0u /* reference: resource number; second: instance */
#define XMLOOP_SOURCE_MEMORY 1u   /* reference: the bytes; second: their length */
#define XMLOOP_SOURCE_FILE 2u     /* reference: a file name; second: unused */

/* Stops the song that plays, then starts the referenced one in its endless
 * loop at the default settings and returns 1, as xmloop_play_song. Returns
 * 0 when reference is NULL (that only stops), for a source the flags do not
 * name, when the device cannot be opened or when the song is refused (a
 * file that cannot be read gives the system's reason); xmloop_playback_error
 * then says why.
 * The bytes of a memory song are read during the call only. */
XMLOOP_API int32_t xmloop_start_playback(const void* reference, uintptr_t second, uint32_t flags);

/* Holds (1) or resumes (0) the song that plays, where it is: while held the
 * device plays nothing and nothing is rendered. Returns 0 when nothing plays
 * or the device cannot hold. */
XMLOOP_API int32_t xmloop_pause_playback(int32_t paused);

/* Frames the device has played since the song started playing (held time
 * not counted); 0 when nothing plays. Any thread may ask. */
XMLOOP_API uint64_t xmloop_playback_frames(void);

/* 1 once the device has played the last frame the song gave before its end
 * (its repeat count: see xmloop_set_repeat_count); 0 before that, for a
 * song that plays without end, and when nothing plays. The player then
 * plays silence until it is stopped: a program that plays a number of
 * passes stops it here. Any thread may ask. */
XMLOOP_API int32_t xmloop_playback_ended(void);

/* The volume the device plays at, in millibel (hundredths of a decibel):
 * XMLOOP_PLAYBACK_VOLUME_MIN (-60 dB) to 0 (the frames as rendered, the
 * default). Unlike a song's XMLOOP_PARAM_GAIN_MILLIBEL, which acts on frames
 * rendered about two seconds before they are heard, it acts where the
 * device plays, so a change is heard at once, and it changes no rendered
 * frame: the device multiplies each sample by round(65,536 *
 * 10^(millibel / 2,000)) / 65,536, rounded to nearest (halves up), the
 * same on every machine (on Windows the system scales the stream itself).
 * The volume stays for the songs played after this one until it is set
 * again. Returns 1, or 0 (and nothing changes) when nothing plays, for a
 * value out of range, or when the device cannot. */
XMLOOP_API int32_t xmloop_set_playback_volume(int32_t millibel);

/* Stops the song and closes it: 1 when one was playing, 0 when nothing
 * played. */
XMLOOP_API int32_t xmloop_stop_playback(void);

/* Why the last xmloop_play_song or xmloop_start_playback returned 0 (""
 * when it did not). */
XMLOOP_API const char* xmloop_playback_error(void);

/* The order and row being heard now, about two seconds behind rendering;
 * any thread may ask while the song plays. Returns 0 when nothing plays. */
XMLOOP_API int32_t xmloop_playback_position(int32_t* order, int32_t* row);

#ifdef __cplusplus
}
#endif

#endif /* XMLOOP_XMLOOP_H */
