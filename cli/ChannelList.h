// Channel lists of --mute and --solo: "3,5-7", channels counted from 1 as
// trackers show them.
#pragma once

#include <cstdint>
#include <string>

namespace xmloop::cli {

struct ChannelList {
  uint64_t channels = 0;  // bit c: channel c + 1; only bits below 32 can be in a song
  int highest = 0;        // the highest channel number named, from 1
};

// False with a reason when the text is not a list of channel numbers and
// ranges separated by commas.
bool ParseChannelList(const std::string& text, ChannelList* list, std::string* reason);

}  // namespace xmloop::cli
