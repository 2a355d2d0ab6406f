// What the interface promises every caller: structs served to an older,
// shorter layout; one answer for an index beyond the song, with its reason
// on the song; names as UTF-8 by one rule, their bytes beside.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "song/Names.h"
#include "tests/api/OlderCaller.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace {

using xmwriter::SongDesc;

SongDesc TwoInstrumentSong() {
  SongDesc song;
  song.channels = 2;
  song.orders = {0, 1};
  song.patterns.resize(2);
  song.patterns[0].At(0, 0, song.channels) = xmwriter::Cell{49, 1, 0, 0, 0};
  song.instruments.resize(2);
  for (xmwriter::InstrumentDesc& instrument : song.instruments) {
    instrument.samples.resize(1);
    instrument.samples[0].data.assign(300, 1000);
  }
  return song;
}

struct SongHandle {
  explicit SongHandle(const std::vector<uint8_t>& bytes)
      : song(xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0)) {}
  ~SongHandle() { xmloop_close(song); }
  xmloop_song* song;
};

TEST(Interface, ACallerOfAnOlderShorterHeaderIsServedWhatItsStructsHold) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(TwoInstrumentSong());
  const older_caller_expects expects{2, 2, 0, 300, 49};
  char failure[200] = "";
  EXPECT_EQ(older_caller_works(bytes.data(), bytes.size(), &expects, failure, sizeof failure), 1) << failure;
}

// Every query under an index gives the same answer beyond the song: -1 for
// a number, "" for a name, 0 (nothing filled) for a struct; and each leaves
// XMLOOP_ERROR_RANGE and a reason on its song.
TEST(Interface, AnIndexBeyondTheSongHasOneAnswerAndAReason) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(TwoInstrumentSong());
  SongHandle handle(bytes);
  xmloop_song* song = handle.song;
  ASSERT_NE(song, nullptr);
  xmloop_cell cell{};
  cell.struct_size = sizeof cell;
  xmloop_sample_info sample{};
  sample.struct_size = sizeof sample;
  xmloop_subsong_info subsong{};
  subsong.struct_size = sizeof subsong;
  const uint8_t* raw = nullptr;
  int32_t value = 0;
  const struct {
    const char* call;
    std::function<bool()> refused;  // true when the call gave its out-of-range answer
  } cases[] = {
      {"order_pattern", [&] { return xmloop_order_pattern(song, 2) == -1; }},
      {"order_pattern -1", [&] { return xmloop_order_pattern(song, -1) == -1; }},
      {"pattern_rows", [&] { return xmloop_pattern_rows(song, 2) == -1; }},
      {"instrument_samples", [&] { return xmloop_instrument_samples(song, 2) == -1; }},
      {"get_channel_muted", [&] { return xmloop_get_channel_muted(song, XMLOOP_MAX_CHANNELS) == -1; }},
      {"channel_level", [&] { return xmloop_channel_level(song, -1) == -1.0f; }},
      {"instrument_name", [&] { return std::string(xmloop_instrument_name(song, 2)).empty(); }},
      {"get_name_bytes", [&] { return xmloop_get_name_bytes(song, XMLOOP_NAME_SAMPLE, 0, 1, &raw) == -1 && !raw; }},
      {"get_name_bytes kind", [&] { return xmloop_get_name_bytes(song, 4, 0, 0, &raw) == -1; }},
      {"get_pattern_cell row", [&] { return xmloop_get_pattern_cell(song, 0, 64, 0, &cell) == 0; }},
      {"get_pattern_cell channel", [&] { return xmloop_get_pattern_cell(song, 0, 0, 2, &cell) == 0; }},
      {"get_sample_info", [&] { return xmloop_get_sample_info(song, 1, 1, &sample) == 0; }},
      {"get_subsong_info", [&] { return xmloop_get_subsong_info(song, 1, &subsong) == 0; }},
      {"get_param", [&] { return xmloop_get_param(song, 0, &value) == 0; }},
      {"set_param", [&] { return xmloop_set_param(song, XMLOOP_PARAM_SAMPLE_RATE, 7999) == 0; }},
      {"set_channel_muted", [&] { return xmloop_set_channel_muted(song, 32, 1) == 0; }},
      {"set_repeat_count", [&] { return xmloop_set_repeat_count(song, -2) == 0; }},
      {"select_subsong", [&] { return xmloop_select_subsong(song, 1) == 0; }},
      {"set_position_order_row", [&] { return xmloop_set_position_order_row(song, 2, 0) == 0; }},
      {"set_position_seconds", [&] { return xmloop_set_position_seconds(song, -0.5) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // A success in between leaves the last refusal as it was; the refusal
    // of this call replaces it.
    ASSERT_EQ(xmloop_get_name_bytes(song, XMLOOP_NAME_TITLE, 0, 0, nullptr), -1);
    ASSERT_EQ(xmloop_song_error(song), XMLOOP_ERROR_ARGUMENT);
    ASSERT_EQ(xmloop_order_pattern(song, 0), 0);
    const std::string before = xmloop_song_reason(song);
    EXPECT_TRUE(c.refused());
    EXPECT_EQ(xmloop_song_error(song), XMLOOP_ERROR_RANGE);
    EXPECT_NE(std::string(xmloop_song_reason(song)), before) << xmloop_song_reason(song);
  }
  // A position never reached is not out of range: it is not found.
  SongDesc jumping = TwoInstrumentSong();
  jumping.patterns[0].At(0, 1, jumping.channels) = xmwriter::Cell{0, 0, 0, 0x0D, 0x10};  // D10: order 1, row 10
  const std::vector<uint8_t> jumpBytes = xmwriter::WriteXm(jumping);
  SongHandle jumps(jumpBytes);
  EXPECT_EQ(xmloop_set_position_order_row(jumps.song, 1, 0), 0);
  EXPECT_EQ(xmloop_song_error(jumps.song), XMLOOP_ERROR_NOT_FOUND);
  EXPECT_EQ(xmloop_set_position_order_row(jumps.song, 1, 10), 1);
}

// The one rule, case by case: valid UTF-8 as it stands (only a sequence
// cut by the end of a full field dropped), anything else as code page 437.
TEST(Interface, NamesAreDecodedByOneRule) {
  const struct {
    const char* bytes;
    size_t field;
    const char* text;
  } cases[] = {
      {"plain ASCII", 22, "plain ASCII"},
      {"Caf\xC3\xA9 \xC2\xBD", 22, "Caf\xC3\xA9 \xC2\xBD"},       // UTF-8: as it stands
      {"Caf\x82 \xAB", 22, "Caf\xC3\xA9 \xC2\xBD"},               // code page 437: the same text
      {"\x80\x9B\xFF", 22, "\xC3\x87\xC2\xA2\xC2\xA0"},           // never a C1 control
      {"\xB0\xB1\xDB", 22, "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x88"},  // shades and a block
      {"x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3", 20,
       "x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},  // cut at the field's end
      {"ab\xC3", 22, "ab\xE2\x94\x9C"},       // cut short of the field's end: not UTF-8
      {"\xC0\xAF", 22, "\xE2\x94\x94\xC2\xBB"},  // an overlong form is not UTF-8
      {"\xED\xA0\x80", 22, "\xCF\x86\xC3\xA1\xC3\x87"},  // nor a surrogate
      {"", 22, ""},
  };
  for (const auto& c : cases) {
    const size_t length = std::strlen(c.bytes);
    std::vector<char> out(xmloop::DecodedNameSize(length), 'X');
    const size_t written = xmloop::DecodeName(c.bytes, length, c.field, out.data());
    EXPECT_EQ(std::string(out.data()), c.text) << c.bytes;
    EXPECT_EQ(written, std::strlen(c.text)) << c.bytes;
  }
}

TEST(Interface, EveryNameIsGivenAsUtf8AndAsItsStoredBytes) {
  SongDesc described = TwoInstrumentSong();
  described.name = "Caf\x82 \xAB";
  described.instruments[0].name = "na\xC3\xAFve";
  described.instruments[1].samples[0].name = "\x9B[2J";
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(described);
  SongHandle handle(bytes);
  ASSERT_NE(handle.song, nullptr);
  EXPECT_STREQ(xmloop_title(handle.song), "Caf\xC3\xA9 \xC2\xBD");
  EXPECT_STREQ(xmloop_instrument_name(handle.song, 0), "na\xC3\xAFve");
  xmloop_sample_info sample{};
  sample.struct_size = sizeof sample;
  ASSERT_EQ(xmloop_get_sample_info(handle.song, 1, 0, &sample), 1);
  EXPECT_STREQ(sample.name, "\xC2\xA2[2J");
  const struct {
    int32_t kind, instrument, sample;
    std::string stored;
  } names[] = {
      {XMLOOP_NAME_TITLE, 0, 0, "Caf\x82 \xAB"},
      {XMLOOP_NAME_TRACKER, 0, 0, "xmloop xmwriter"},
      {XMLOOP_NAME_INSTRUMENT, 0, 0, "na\xC3\xAFve"},
      {XMLOOP_NAME_SAMPLE, 1, 0, "\x9B[2J"},
  };
  for (const auto& n : names) {
    const uint8_t* raw = nullptr;
    const int32_t count = xmloop_get_name_bytes(handle.song, n.kind, n.instrument, n.sample, &raw);
    ASSERT_GE(count, 0) << n.stored;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), static_cast<size_t>(count)), n.stored);
  }
}

}  // namespace
