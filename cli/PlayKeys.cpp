/*
 * Turns key codes into play actions and builds the text shown about them. One constant table
 * drives both the key lookup and the printed key list, so a key added there reaches both. The
 * other two functions are independent of the table: one writes a channel mask as numbers, the
 * other fits a status line to a width. Nothing here keeps state between calls.
 */
#include "cli/PlayKeys.h"

#include <iterator>

#include "cli/Messages.h"
#include "cli/Os.h"

namespace xmloop::cli {

namespace {

struct KeyEntry {
  int key;
  Action action;
  const char* name;  // "" : listed with the entry before
  const char* what;
};

// Row order is the order of the printed list, and a row with an empty name must follow the row
// whose text covers it. Channel amounts count from 0, so '1' gives 0 and '0' gives 9.
constexpr KeyEntry kKeys[] = {
    {' ', {ActionKind::Pause, 0}, "space", "pause and resume"},
    {'q', {ActionKind::Quit, 0}, "q", "quit"},
    {'Q', {ActionKind::Quit, 0}, "", ""},
    {os::keys::kRight, {ActionKind::Order, 1}, "right, left", "the next or previous order (from the one heard)"},
    {os::keys::kLeft, {ActionKind::Order, -1}, "", ""},
    {'.', {ActionKind::Time, 5}, ". ,  up down", "5 seconds forward or back"},
    {',', {ActionKind::Time, -5}, "", ""},
    {os::keys::kUp, {ActionKind::Time, 5}, "", ""},
    {os::keys::kDown, {ActionKind::Time, -5}, "", ""},
    {'>', {ActionKind::Time, 30}, "> <  page keys", "30 seconds forward or back"},
    {'<', {ActionKind::Time, -30}, "", ""},
    {os::keys::kPageUp, {ActionKind::Time, 30}, "", ""},
    {os::keys::kPageDown, {ActionKind::Time, -30}, "", ""},
    {'n', {ActionKind::NextSong, 0}, "n, p", "the next or previous song"},
    {'p', {ActionKind::PreviousSong, 0}, "", ""},
    {']', {ActionKind::NextSubsong, 0}, "], [", "the next or previous subsong"},
    {'[', {ActionKind::PreviousSubsong, 0}, "", ""},
    {'+', {ActionKind::Volume, 1}, "+, -", "louder or quieter by 3 dB (heard at once)"},
    {'=', {ActionKind::Volume, 1}, "", ""},  // '+' without the shift key on many keyboards
    {'-', {ActionKind::Volume, -1}, "", ""},
    {'_', {ActionKind::Volume, -1}, "", ""},
    {'1', {ActionKind::Channel, 0}, "1-9, 0", "mute or unmute channel 1 to 10"},
    {'2', {ActionKind::Channel, 1}, "", ""},
    {'3', {ActionKind::Channel, 2}, "", ""},
    {'4', {ActionKind::Channel, 3}, "", ""},
    {'5', {ActionKind::Channel, 4}, "", ""},
    {'6', {ActionKind::Channel, 5}, "", ""},
    {'7', {ActionKind::Channel, 6}, "", ""},
    {'8', {ActionKind::Channel, 7}, "", ""},
    {'9', {ActionKind::Channel, 8}, "", ""},
    {'0', {ActionKind::Channel, 9}, "", ""},
    {'c', {ActionKind::ChannelBank, 0}, "c", "the digits reach the next ten channels (11 to 20, ...)"},
    {'l', {ActionKind::Loop, 0}, "l", "loop this song without end, or end it after its passes again"},
    {'?', {ActionKind::Keys, 0}, "?", "this list"},
};

}  // namespace

// The first row with the key wins, so a second row for the same key would never be reached.
// Letters match by case: 'Q' has its own row, while 'N' does nothing.
Action ActionOf(int key) {
  for (const KeyEntry& entry : kKeys) {
    if (entry.key == key) return entry.action;
  }
  return {};
}

std::string KeyList() {
  std::string list;
  for (const KeyEntry& entry : kKeys) {
    if (entry.name[0] == '\0') continue;
    std::string name = std::string("  ") + entry.name;
    // Pads the name so the descriptions line up, but would also cut one longer than 16 characters
    // after the indent.
    name.resize(18, ' ');
    list += name + entry.what + "\n";
  }
  return list;
}

// Mask 0x14 has bits 2 and 4 set and gives "3,5"; mask 0 gives an empty string.
std::string MutedList(uint32_t mask) {
  std::string list;
  for (int c = 0; c < 32; ++c) {
    if (((mask >> c) & 1) != 0) list += (list.empty() ? "" : ",") + std::to_string(c + 1);
  }
  return list;
}

// With a head 30 wide, fields of 10, 8 and 8 and a width of 40, three fields need 12 + 12 + 10 +
// 10 = 44, so the last goes; the two left take 22 and the head is cut to 18.
std::string FitStatus(const std::string& head, const std::vector<std::string>& fields, int width) {
  const size_t room = width > 0 ? static_cast<size_t>(width) : 0;
  constexpr size_t kGap = 2;
  // At least this much of the song stays in view while fields go.
  constexpr size_t kShortestHead = 12;
  size_t kept = fields.size();
  const auto length = [&](size_t count, size_t headWidth) {
    size_t total = headWidth;
    for (size_t i = 0; i < count; ++i) total += kGap + ShownWidth(fields[i]);
    return total;
  };
  const size_t headWidth = ShownWidth(head);
  while (kept > 1 && length(kept, std::min(headWidth, kShortestHead)) > room) --kept;
  const size_t fieldsWidth = length(kept, 0);
  // The sizes are unsigned, so subtracting without this test would wrap to a huge room.
  const size_t headRoom = fieldsWidth < room ? room - fieldsWidth : 0;
  std::string line = CutToWidth(head, headRoom);
  for (size_t i = 0; i < kept; ++i) line += std::string(kGap, ' ') + fields[i];
  // The first field is never dropped, so it alone may be wider than the room.
  return CutToWidth(line, room);
}

}  // namespace xmloop::cli
