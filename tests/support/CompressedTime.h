// Compressed time for the tests that play through SDL's dummy and disk
// drivers (CompressedTime.c).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// From now on every sleep and wait of the program takes 1/scale of its time;
// 1 gives real time back.
void xmloop_test_compress_time(long scale);

#ifdef __cplusplus
}
#endif
