/*
 * Finds the song files on disk and turns them into test parameters. Each list starts from its
 * folder, resolved to a canonical path or "" when there is no such directory, then walks it
 * recursively, filters by extension and sorts. The OrNone forms put one empty path into an empty
 * list, and SongTestName gives that entry a name of its own.
 */
#include "tests/support/Corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace xmloop::engine::test {

std::string CorpusDir() {
  std::error_code ec;
  const std::filesystem::path dir(XMLOOP_CORPUS_DIR);
  // With an error_code a missing folder gives false instead of an exception.
  if (!std::filesystem::is_directory(dir, ec)) return "";
  return std::filesystem::canonical(dir, ec).string();
}

std::vector<std::string> CorpusSongs() {
  std::vector<std::string> songs;
  const std::string dir = CorpusDir();
  if (dir.empty()) return songs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // The extension is compared with its case, so a file ending in .XM is left out.
    if (entry.is_regular_file() && entry.path().extension() == ".xm") songs.push_back(entry.path().string());
  }
  // The directory walk promises no order; sorting keeps the tests in the same order from run to
  // run.
  std::sort(songs.begin(), songs.end());
  return songs;
}

std::string ModCorpusDir() {
  std::error_code ec;
  const std::filesystem::path dir(std::string(XMLOOP_SHARED_DIR) + "/corpus-mod");
  if (!std::filesystem::is_directory(dir, ec)) return "";
  return std::filesystem::canonical(dir, ec).string();
}

std::vector<std::string> ModCorpusSongs() {
  std::vector<std::string> songs;
  const std::string dir = ModCorpusDir();
  if (dir.empty()) return songs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".mod") songs.push_back(entry.path().string());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

namespace {

std::vector<std::string> OrNone(std::vector<std::string> songs) {
  if (songs.empty()) songs.push_back("");
  return songs;
}

}  // namespace

std::vector<std::string> CorpusSongsOrNone() { return OrNone(CorpusSongs()); }
std::vector<std::string> ModCorpusSongsOrNone() { return OrNone(ModCorpusSongs()); }

std::string SongTestName(const ::testing::TestParamInfo<std::string>& info) {
  if (info.param.empty()) return "none";
  // The folder too: two songs of one name in two folders stay two tests.
  const std::filesystem::path path(info.param);
  std::string name = path.parent_path().filename().string() + "_" + path.filename().string();
  for (char& c : name) {
    // The cast matters for bytes above 127, since isalnum is undefined for negative values. A path
    // ending in set/a-b.xm becomes set_a_b_xm.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

bool CorpusRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace xmloop::engine::test
