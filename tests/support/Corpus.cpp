#include "tests/support/Corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace xmloop::test {

std::string CorpusDir() {
  std::error_code ec;
  const std::filesystem::path dir(XMLOOP_CORPUS_DIR);
  if (!std::filesystem::is_directory(dir, ec)) return "";
  return std::filesystem::canonical(dir, ec).string();
}

std::vector<std::string> CorpusSongs() {
  std::vector<std::string> songs;
  const std::string dir = CorpusDir();
  if (dir.empty()) return songs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xm") songs.push_back(entry.path().string());
  }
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

bool CorpusRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace xmloop::test
