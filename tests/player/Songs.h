// Small songs for the player's tests, written by the XM writer, and the
// offline renderer's blocks of them to compare the player's ring with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmloop::test {

// A four-channel song of a few patterns with looped saw and square samples:
// every block differs from its neighbours once notes sound. variant changes
// the notes, so two variants give different audio.
std::vector<uint8_t> PlayerSong(int variant = 0);

// The first blockCount blocks of the song from the offline renderer, 1,768
// samples each, concatenated. Empty when the song does not load.
std::vector<int16_t> OfflineBlocks(const std::vector<uint8_t>& song, int blockCount);

// Writes bytes to a fresh file under the temporary directory; returns its path.
std::string WriteTempFile(const std::string& stem, const std::vector<uint8_t>& bytes);

}  // namespace xmloop::test
