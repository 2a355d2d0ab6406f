// Small songs for the player's tests, written by the XM writer, fed to the
// player as songs of the song interface, and their rendered frames to compare
// the player's ring with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/Player.h"

namespace xmloop::engine::test {

// A four-channel song of a few patterns with looped saw and square samples:
// every block differs from its neighbours once notes sound. variant changes
// the notes, so two variants give different audio.
std::vector<uint8_t> PlayerSong(int variant = 0);

// The first blockCount ring blocks of the song as xmloop_render gives them,
// 1,768 samples each, concatenated. Empty when the song does not open.
std::vector<int16_t> RenderedBlocks(const std::vector<uint8_t>& song, int blockCount);

// The song opened from its bytes, as the player's feed; a feed without a
// song when it does not open.
SongFeed FeedOf(const std::vector<uint8_t>& song);

// Writes bytes to a fresh file under the temporary directory; returns its path.
std::string WriteTempFile(const std::string& stem, const std::vector<uint8_t>& bytes);

}  // namespace xmloop::engine::test
