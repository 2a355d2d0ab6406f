// The public structs' layout is part of the interface: programs built
// against one 1.0 library keep working with the next, and bindings that
// cannot read the header (the page's JavaScript, Python's ctypes) place
// their fields by these numbers. A change here is an incompatible release.
// P is a pointer's size: 8 on 64-bit systems, 4 on 32-bit and WebAssembly.
#include <cstddef>

#include "xmloop/xmloop.h"

namespace {

// Only the structs that hold pointers use P in their numbers, xmloop_sample_info and xmloop_io.
// The others are pinned to the same offsets on 32-bit and 64-bit targets. P follows the target
// being compiled, so each build checks its own layout and stops with an error when a number
// differs.
constexpr size_t P = sizeof(void*);

static_assert(sizeof(xmloop_position) == 48);
static_assert(offsetof(xmloop_position, order) == 0);
static_assert(offsetof(xmloop_position, pattern) == 4);
static_assert(offsetof(xmloop_position, row) == 8);
static_assert(offsetof(xmloop_position, speed) == 12);
static_assert(offsetof(xmloop_position, tempo) == 16);
static_assert(offsetof(xmloop_position, subsong) == 20);
static_assert(offsetof(xmloop_position, passes) == 24);
// Fills bytes 28 to 31, so that frame starts at 32 whether the platform aligns 8-byte numbers to 8
// or, as 32-bit x86 Linux does inside structs, to 4. Without it frame would move to 28 there.
static_assert(offsetof(xmloop_position, reserved) == 28);
static_assert(offsetof(xmloop_position, frame) == 32);
static_assert(offsetof(xmloop_position, seconds) == 40);

static_assert(sizeof(xmloop_song_info) == 88);
static_assert(offsetof(xmloop_song_info, channels) == 0);
static_assert(offsetof(xmloop_song_info, song_length) == 4);
static_assert(offsetof(xmloop_song_info, restart_position) == 8);
static_assert(offsetof(xmloop_song_info, patterns) == 12);
static_assert(offsetof(xmloop_song_info, pattern_count) == 16);
static_assert(offsetof(xmloop_song_info, instruments) == 20);
static_assert(offsetof(xmloop_song_info, samples) == 24);
static_assert(offsetof(xmloop_song_info, linear) == 28);
static_assert(offsetof(xmloop_song_info, speed) == 32);
static_assert(offsetof(xmloop_song_info, tempo) == 36);
// The ten 4-byte fields before it end at 40, a multiple of 8, so this 8-byte field needs no
// padding in front of it.
static_assert(offsetof(xmloop_song_info, missing_bytes) == 40);
static_assert(offsetof(xmloop_song_info, header_complete) == 48);
static_assert(offsetof(xmloop_song_info, missing_at_least) == 52);
static_assert(offsetof(xmloop_song_info, cut_in) == 56);
static_assert(offsetof(xmloop_song_info, first_incomplete_pattern) == 60);
static_assert(offsetof(xmloop_song_info, first_incomplete_instrument) == 64);
static_assert(offsetof(xmloop_song_info, first_incomplete_samples) == 68);
static_assert(offsetof(xmloop_song_info, format) == 72);
static_assert(offsetof(xmloop_song_info, signature) == 76);
// The last four bytes bring the struct from 84 to 88, a multiple of 8, so no target adds padding
// at the end.
static_assert(offsetof(xmloop_song_info, reserved) == 84);

// Five single bytes without padding: in an array, cell n starts at byte 5 * n.
static_assert(sizeof(xmloop_cell) == 5);
static_assert(offsetof(xmloop_cell, note) == 0);
static_assert(offsetof(xmloop_cell, instrument) == 1);
static_assert(offsetof(xmloop_cell, volume) == 2);
static_assert(offsetof(xmloop_cell, effect) == 3);
static_assert(offsetof(xmloop_cell, param) == 4);

// Nine 4-byte fields follow the name pointer, which makes P + 36 bytes. With P = 4 that is 40
// exactly; with P = 8 it is 44, rounded up to 48 so that the pointer stays aligned in an array.
static_assert(sizeof(xmloop_sample_info) == (P == 8 ? 48 : 40));
static_assert(offsetof(xmloop_sample_info, name) == 0);
static_assert(offsetof(xmloop_sample_info, length) == P);
static_assert(offsetof(xmloop_sample_info, loop_start) == P + 4);
static_assert(offsetof(xmloop_sample_info, loop_length) == P + 8);
static_assert(offsetof(xmloop_sample_info, loop_kind) == P + 12);
static_assert(offsetof(xmloop_sample_info, bits) == P + 16);
static_assert(offsetof(xmloop_sample_info, volume) == P + 20);
static_assert(offsetof(xmloop_sample_info, finetune) == P + 24);
static_assert(offsetof(xmloop_sample_info, panning) == P + 28);
static_assert(offsetof(xmloop_sample_info, relative_note) == P + 32);

static_assert(sizeof(xmloop_subsong_info) == 16);
static_assert(offsetof(xmloop_subsong_info, first_order) == 0);
static_assert(offsetof(xmloop_subsong_info, orders) == 4);
static_assert(offsetof(xmloop_subsong_info, duration_seconds) == 8);

// Three pointers in a row, so tell is at 16 on a 64-bit system and at 8 on a 32-bit one.
static_assert(sizeof(xmloop_io) == 3 * P);
static_assert(offsetof(xmloop_io, read) == 0);
static_assert(offsetof(xmloop_io, seek) == P);
static_assert(offsetof(xmloop_io, tell) == 2 * P);

}  // namespace
