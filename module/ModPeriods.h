// ProTracker's periods of its three octaves at finetune 0, C-1 (856) to B-3
// (113), and where they lie among the model's notes: the note indices 36 to
// 71 (C-3 to B-5), whose Amiga periods in the XM engine's table are four
// times these.
#pragma once

#include <cstdint>

namespace xmloop {

constexpr int32_t kProTrackerNotes = 36;
constexpr int32_t kProTrackerFirstNote = 36;  // note index of C-1
constexpr int32_t kProTrackerLastNote = kProTrackerFirstNote + kProTrackerNotes - 1;
constexpr int32_t kAmigaPeriodScale = 4;  // the model's Amiga periods per ProTracker period unit
inline constexpr uint16_t kProTrackerPeriods[kProTrackerNotes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

}  // namespace xmloop
