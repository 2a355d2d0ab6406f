// The song interface's songs as the ring player's feed, the songs the
// player's start flags name, and the default player: what the public player
// calls hand the ring player.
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

// The ring player of the default player (xmloop_default_player), for the
// tests and tools of this tree. Its device is the system's default output
// unless one is set here: a device set stays the caller's and is used from
// the next song on; null sets the default back.
Player& ProcessPlayer();

}  // namespace xmloop
