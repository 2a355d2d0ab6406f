// How the song calls of the public interface answer: a refusal leaves its
// code and reason on the song; a struct is written only as far as the
// caller's struct_size reaches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "song/Song.h"
#include "xmloop/xmloop.h"

namespace xmloop {

// The status of a refused call, its reason recorded on the song.
inline int32_t Refuse(const xmloop_song& song, int32_t code, const char* reason) {
  RecordRefusal(song, code, reason);
  return 0;
}

// Whether the caller's struct can take anything: its struct_size covers at
// least struct_size itself.
template <typename Struct>
bool CanFill(const xmloop_song& song, const Struct* out) {
  if (out == nullptr) return Refuse(song, XMLOOP_ERROR_ARGUMENT, "no struct to fill") != 0;
  if (out->struct_size < sizeof out->struct_size) {
    return Refuse(song, XMLOOP_ERROR_ARGUMENT, "the struct's struct_size is smaller than struct_size itself") != 0;
  }
  return true;
}

// Gives the caller the fields its struct has: the first struct_size bytes
// of the filled struct, struct_size kept as the caller set it.
template <typename Struct>
int32_t Deliver(Struct filled, Struct* out) {
  filled.struct_size = out->struct_size;
  std::memcpy(out, &filled, std::min<size_t>(out->struct_size, sizeof filled));
  return 1;
}

}  // namespace xmloop
