// Where songs come from: the files named, the songs in folders, the entries
// of playlists (.m3u, .m3u8, .pls).
#pragma once

#include <string>
#include <vector>

namespace xmloop::cli {

// The songs the arguments mean, in order: a file as it is ("-" too), a
// folder's songs sorted by name (its subfolders' too with `recursive`), a
// playlist's entries relative to its folder. Comments are passed over, and
// so is an entry the tool cannot play (a URL), with a line that says so.
// False with its one line printed when a folder or playlist cannot be read
// or holds no song.
bool ExpandInputs(const std::vector<std::string>& given, bool recursive, std::vector<std::string>* songs);

// Whether a file name is one of a playlist (by its extension, in any case).
bool IsPlaylistName(const std::string& path);

}  // namespace xmloop::cli
