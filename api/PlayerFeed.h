// The song interface's songs as the ring player's feed, and the songs the
// player's start flags name: what the public player calls hand the player.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/Player.h"
#include "xmloop/xmloop.h"

namespace xmloop {

// A feed that renders the song through xmloop_render, at the song's own
// settings, and closes it when the player lets it go.
SongFeed FeedOf(xmloop_song* song);

enum class SongSource { Resource, Memory, File, Unknown };

// Only the low byte of the flags counts: 0 selects the resource, 1 memory,
// 2 a file; any other value no source.
SongSource SourceOfFlags(uint32_t flags);

// Opens the song a start names: the bytes at reference (second: their
// length), the raw-data resource numbered reference in the instance second,
// or the file named reference. Null with a reason otherwise.
xmloop_song* OpenReferencedSong(const void* reference, uintptr_t second, uint32_t flags, char* reason,
                                size_t reasonSize);

}  // namespace xmloop
