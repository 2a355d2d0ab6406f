// The keys of play and what each does, in one table: the help's list of
// keys and the status line's fields come from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmloop::cli {

enum class ActionKind {
  None, Pause, Quit, NextSong, PreviousSong, NextSubsong, PreviousSubsong,
  Order,        // amount: orders forward (negative: back)
  Time,         // amount: seconds forward (negative: back)
  Volume,       // amount: steps louder (negative: quieter)
  Channel,      // amount: the channel of the bank, from 0
  ChannelBank,  // the digits reach the next ten channels
  Loop,         // this song without end, or back to its passes
  Keys,         // the list of keys
};

struct Action {
  ActionKind kind = ActionKind::None;
  int amount = 0;
};

// What a key (os::KeyReader's code) does; ActionKind::None for a key that
// does nothing.
Action ActionOf(int key);

// The keys, one line each ("  space      pause and resume").
std::string KeyList();

// "3,5,12": the channels of a mask (bit c: channel c + 1).
std::string MutedList(uint32_t mask);

// "head  field  field": as many fields as fit in `width` characters,
// dropped from the last; the head (the song) cut to fit when even the first
// field leaves it too little room.
std::string FitStatus(const std::string& head, const std::vector<std::string>& fields, int width);

}  // namespace xmloop::cli
