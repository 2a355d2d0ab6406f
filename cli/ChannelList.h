// Channel lists of --mute and --solo: "3,5-7", channels counted from 1 as
// trackers show them.
#pragma once

#include <cstdint>
#include <string>

#include "xmloop/xmloop.h"

namespace xmloop::cli {

static_assert(XMLOOP_MAX_CHANNELS <= 32, "a channel list holds a song's channels in 32 bits");

struct ChannelList {
  uint32_t channels = 0;  // bit c: channel c + 1, for the channels a song can have
  int highest = 0;        // the highest channel number named, from 1 (it may be beyond any song)
};

// False with a reason when the text is not a list of channel numbers and
// ranges separated by commas.
bool ParseChannelList(const std::string& text, ChannelList* list, std::string* reason);

}  // namespace xmloop::cli
