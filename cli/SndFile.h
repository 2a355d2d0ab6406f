// libsndfile, loaded the first time a format of its own is written (FLAC,
// Ogg, Opus, MP3): the library and the dozen codecs it brings cost every
// process that loads them a good part of a millisecond, more than a short
// song's whole render to WAV or raw frames, which need none of them.
#pragma once

#include <sndfile.h>

namespace xmloop::cli {

// The calls of libsndfile that the writer makes.
struct SndFileCalls {
  decltype(&sf_open_virtual) openVirtual;
  decltype(&sf_close) close;
  decltype(&sf_set_string) setString;
  decltype(&sf_writef_short) writefShort;
  decltype(&sf_writef_int) writefInt;
  decltype(&sf_writef_float) writefFloat;
  decltype(&sf_error) error;
  decltype(&sf_strerror) strerror;
  decltype(&sf_error_number) errorNumber;
};

// The library's calls, loaded on the first use; null when the system does
// not have it.
const SndFileCalls* SndFile();

}  // namespace xmloop::cli
