/*
 * Reads channel text such as "3,5-7" into a bit mask and the highest number named. The text is cut
 * at commas and each trimmed item gives one number or a range, merged by OR, so order, overlaps
 * and duplicates make no difference. The first item that does not parse ends the work with a
 * reason, and the list may then hold the items before it.
 */
#include "cli/ChannelList.h"

#include <cctype>

namespace xmloop::cli {

namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Up to four digits: any channel beyond the song's count is refused once
// the song is loaded, with the count in the message.
bool ParseNumber(const std::string& text, int* number) {
  // Four digits cap the value at 9999, far from overflow. Empty text fails here, which refuses
  // "3,,5", "5-" and a trailing comma.
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *number = value;
  return true;
}

}  // namespace

bool ParseChannelList(const std::string& text, ChannelList* list, std::string* reason) {
  *list = ChannelList{};
  if (Trim(text).empty()) {
    *reason = "the channel list is empty";
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    const size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    bool parsed;
    if (dash == std::string::npos) {
      parsed = ParseNumber(item, &first);
      last = first;
    } else {
      parsed = ParseNumber(Trim(item.substr(0, dash)), &first) && ParseNumber(Trim(item.substr(dash + 1)), &last);
    }
    if (!parsed) {
      *reason = "\"" + item + "\" is not a channel or a range of channels (e.g. 3,5-7)";
      return false;
    }
    if (first == 0 || last == 0) {
      *reason = "channels are counted from 1";
      return false;
    }
    if (last < first) {
      *reason = "the range " + item + " runs backward";
      return false;
    }
    // The cap keeps the shift below 32. "3,5-7" sets bits 2, 4, 5 and 6: 0x74.
    for (int c = first; c <= last && c <= XMLOOP_MAX_CHANNELS; ++c) list->channels |= uint32_t{1} << (c - 1);
    // Not capped, so "5-9999" gives 9999.
    if (last > list->highest) list->highest = last;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace xmloop::cli
