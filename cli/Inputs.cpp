/*
 * Turns the paths given on the command line into one flat list of songs. ExpandInputs takes the
 * arguments in turn: FolderSongs walks a folder, PlaylistSongs reads a playlist line by line
 * through EntryOf, and other arguments go through as they are. Both append to the caller's list,
 * so the order of the arguments holds. The first failure ends the expansion, with songs of earlier
 * arguments still in the list.
 */
#include "cli/Inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/FileKind.h"
#include "cli/Messages.h"
#include "cli/Os.h"

namespace xmloop::cli {

namespace {

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The songs of a folder, sorted by name (by their whole paths, so that a
// subfolder's songs follow its name).
bool FolderSongs(const std::string& folder, bool recursive, std::vector<std::string>* songs) {
  std::vector<std::string> found;
  std::error_code error;
  const auto add = [&](const std::filesystem::directory_entry& entry) {
    // Kept apart from `error`, so that an entry whose type cannot be read is passed over instead
    // of ending the walk.
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && IsSongName(entry.path().string())) found.push_back(entry.path().string());
  };
  if (recursive) {
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      add(*it);
    }
  } else {
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      add(*it);
    }
  }
  // One unreadable subfolder fails the whole folder; nothing found so far reaches `songs`.
  if (error) {
    PrintFileError(folder, "cannot read the folder: " + error.message());
    return false;
  }
  if (found.empty()) {
    PrintFileError(folder, std::string("no ") + kSongNames + " songs in it" + (recursive ? " or its subfolders" : "") +
                               (recursive ? "" : " (--recursive for its subfolders)"));
    return false;
  }
  // Directory iteration has no set order. Only this folder's songs are sorted, so those of earlier
  // arguments keep their places.
  std::sort(found.begin(), found.end());
  songs->insert(songs->end(), found.begin(), found.end());
  return true;
}

std::string Trimmed(const std::string& line) {
  // "\r" counts as blank because playlists are read as binary, where a CRLF line keeps it.
  const size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

// The file a line of a playlist names, or "" for a line that names none
// (a comment, a blank line, a .pls line that is not a FileN=).
std::string EntryOf(const std::string& line, bool pls) {
  std::string entry = Trimmed(line);
  // Left in place, the mark would hide the '#' of a first line such as "#EXTM3U" and make it a
  // song.
  if (entry.rfind("\xEF\xBB\xBF", 0) == 0) entry.erase(0, 3);  // a byte order mark
  if (pls) {
    const size_t equals = entry.find('=');
    std::string key = entry.substr(0, equals);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "File1=a.xm" gives "a.xm", "Title1=A" gives "". The number after "file" is not read: entries
    // keep the order of their lines.
    if (equals == std::string::npos || key.rfind("file", 0) != 0) return "";
    return Trimmed(entry.substr(equals + 1));
  }
  return entry.empty() || entry[0] == '#' ? "" : entry;
}

bool PlaylistSongs(const std::string& playlist, std::vector<std::string>* songs) {
  std::ifstream in(playlist, std::ios::binary);
  if (!in) {
    PrintFileError(playlist, os::LastErrorText());
    return false;
  }
  const bool pls = LowerExtension(playlist) == ".pls";
  const std::filesystem::path folder = std::filesystem::path(playlist).parent_path();
  // The list may already hold songs of earlier arguments, so an empty playlist shows only by
  // comparing sizes.
  size_t before = songs->size();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string entry = EntryOf(line, pls);
    if (entry.empty()) continue;
    if (entry.find("://") != std::string::npos) {
      PrintFileError(playlist, "line " + std::to_string(number) + ": " + entry + " is passed over: xmloop plays files");
      continue;
    }
    const std::filesystem::path path(entry);
    // In "sets/a.m3u", "x.xm" becomes "sets/x.xm". Entries are not expanded in turn, even one
    // naming a folder or another playlist.
    songs->push_back(path.is_absolute() || folder.empty() ? entry : (folder / path).string());
  }
  // The loop ends alike at the end of the file and on a read error; only the latter sets bad().
  if (in.bad()) {
    PrintFileError(playlist, "cannot read the playlist: " + os::LastErrorText());
    return false;
  }
  if (songs->size() == before) {
    PrintFileError(playlist, "the playlist names no song");
    return false;
  }
  return true;
}

}  // namespace

bool IsPlaylistName(const std::string& path) {
  const std::string extension = LowerExtension(path);
  return extension == ".m3u" || extension == ".m3u8" || extension == ".pls";
}

bool ExpandInputs(const std::vector<std::string>& given, bool recursive, std::vector<std::string>* songs) {
  for (const std::string& input : given) {
    if (input != "-" && os::KindOfPath(input) == os::PathKind::Directory) {
      if (!FolderSongs(input, recursive, songs)) return false;
    } else if (input != "-" && IsPlaylistName(input) && os::KindOfPath(input) != os::PathKind::Missing) {
      if (!PlaylistSongs(input, songs)) return false;
    } else {
      // A playlist name that does not exist also lands here, as a song.
      songs->push_back(input);
    }
  }
  return true;
}

}  // namespace xmloop::cli
