// The window's template as the program embeds it, the reader's refusals,
// and the conversion of dialog units to pixels.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/DialogTemplate.h"
#include "tests/support/Corpus.h"

namespace xmloop::platform {

using namespace ::xmloop::engine;  // the engine's names, as inside it
namespace {

// Feeds dialog templates to the reader and checks the outcome: the program's own template field by
// field and then in pixels, small texts that must be accepted, and faulty ones that must be
// refused with an exact reason. WindowTemplate loads the real template for the first group, while
// Parse passes literal texts for the others. The unit tests in between check the rounding and the
// base units that the pixel sizes rest on.
bool Parse(const std::string& text, DialogTemplate* result, std::string* error) {
  return ParseDialogTemplate(reinterpret_cast<const uint8_t*>(text.data()), text.size(), result, error);
}

// Reads the template from the source tree, so an edit to that file shows here at once. Failures
// are recorded with EXPECT because a function returning a value cannot use the fatal kind.
DialogTemplate WindowTemplate() {
  const std::vector<uint8_t> bytes = test::ReadFileBytes(XMLOOP_SOURCE_DIR "/app/xmloop.dlg");
  EXPECT_FALSE(bytes.empty());
  DialogTemplate result{};
  std::string error;
  EXPECT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), &result, &error)) << error;
  return result;
}

// Checks the fields one by one, so that a failure shows which of the four is off.
void ExpectRect(const DialogRect& rect, int32_t x, int32_t y, int32_t width, int32_t height) {
  EXPECT_EQ(rect.x, x);
  EXPECT_EQ(rect.y, y);
  EXPECT_EQ(rect.width, width);
  EXPECT_EQ(rect.height, height);
}

TEST(WindowTemplate, DescribesTheWindowAndItsFourControls) {
  const DialogTemplate window = WindowTemplate();
  ExpectRect(window.rect, 22, 17, 314, 215);
  EXPECT_EQ(window.style, kStylePopup | kStyleVisible | kStyleCenter | kStyleModalFrame);
  EXPECT_EQ(window.exStyle, kExStyleLayered);
  EXPECT_EQ(window.fontFace, "Tahoma");
  EXPECT_EQ(window.fontPoints, 8);
  EXPECT_EQ(window.fontWeight, 400);
  EXPECT_EQ(window.charset, "cyrillic");

  // Fatal, because the code below indexes the four controls. They are expected in a fixed order:
  // banner, frame, information, close.
  ASSERT_EQ(window.controls.size(), 4u);
  const ControlTemplate& banner = window.controls[0];
  EXPECT_EQ(banner.kind, ControlKind::Static);
  EXPECT_EQ(banner.id, kNoControlId);
  EXPECT_EQ(banner.style, kStyleBitmap | kStyleCenterImage | kStyleBorder);  // no notify: presses reach the window
  EXPECT_EQ(banner.image, 98);
  ExpectRect(banner.rect, 0, 0, 314, 136);

  const ControlTemplate& frame = window.controls[1];
  EXPECT_EQ(frame.kind, ControlKind::GroupBox);
  EXPECT_EQ(frame.id, kNoControlId);
  EXPECT_EQ(frame.text, "");
  ExpectRect(frame.rect, 0, 130, 314, 85);

  const ControlTemplate& information = window.controls[2];
  EXPECT_EQ(information.kind, ControlKind::Button);
  EXPECT_EQ(information.id, 1002);
  EXPECT_EQ(information.text, "?");
  EXPECT_EQ(information.style, kStyleTabStop);  // not a default button: Enter clicks nothing
  EXPECT_EQ(information.exStyle, kExStyleClientEdge);
  ExpectRect(information.rect, 230, 195, 24, 15);

  const ControlTemplate& close = window.controls[3];
  EXPECT_EQ(close.kind, ControlKind::Button);
  EXPECT_EQ(close.id, 1003);
  EXPECT_EQ(close.text, "Close");
  EXPECT_EQ(close.style, kStyleTabStop);
  EXPECT_EQ(close.exStyle, kExStyleClientEdge);
  ExpectRect(close.rect, 258, 195, 50, 15);
}

TEST(WindowTemplate, InPixelsForTahomaEightPoint) {
  // Tahoma 8 point on a 96 dpi screen: 6 x 13 pixels per character.
  const DialogTemplate window = WindowTemplate();
  const BaseUnits base{6, 13};
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height: 314 * 6 / 4 = 471 and 215 * 13 / 8 = 349.375, rounded to 349.
  const PixelRect client = MapDialogRect(window.rect, base);
  EXPECT_EQ(client.width, 471);
  EXPECT_EQ(client.height, 349);  // 349.375
  const PixelRect banner = MapDialogRect(window.controls[0].rect, base);
  EXPECT_EQ(banner.width, 471);
  EXPECT_EQ(banner.height, 221);  // 221: the 233-pixel picture is cut by its centring
  const PixelRect information = MapDialogRect(window.controls[2].rect, base);
  EXPECT_EQ(information.x, 345);
  // Positions round on their own: 195 * 13 / 8 = 316.875 becomes 317, while the height, 15 * 13 /
  // 8 = 24.375, becomes 24.
  EXPECT_EQ(information.y, 317);  // 316.875 rounds up
  EXPECT_EQ(information.width, 36);
  EXPECT_EQ(information.height, 24);  // 24.375
  const PixelRect close = MapDialogRect(window.controls[3].rect, base);
  EXPECT_EQ(close.x, 387);
  EXPECT_EQ(close.width, 75);
}

TEST(DialogUnits, ScaleRoundsHalvesAwayFromZero) {
  struct Case {
    int32_t value, numerator, denominator, expected;
  };
  const Case cases[] = {
      {314, 7, 4, 550},  // 549.5
      {314, 6, 4, 471},
      {215, 13, 8, 349},
      {3, 1, 2, 2},      // 1.5
      {-3, 1, 2, -2},    // -1.5
      {-314, 7, 4, -550},
      {0, 7, 4, 0},
      {32767, 100, 4, 819175},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MultiplyDivide(c.value, c.numerator, c.denominator), c.expected)
        << c.value << " * " << c.numerator << " / " << c.denominator;
}

// The width is that of all 52 letters, so dividing by 26 gives the width of a pair; adding 1 and
// halving rounds to a single letter. For 338 that is 13, then 14 / 2 = 7. The height passes
// through unchanged.
TEST(DialogUnits, BaseUnitsFromTheAlphabetsWidth) {
  EXPECT_EQ(BaseUnitsFromAlphabet(286, 13).x, 6);  // 11 per letter pair: (11 + 1) / 2
  EXPECT_EQ(BaseUnitsFromAlphabet(311, 13).x, 6);  // 11.96 truncates to 11
  EXPECT_EQ(BaseUnitsFromAlphabet(338, 13).x, 7);  // 13 rounds up
  EXPECT_EQ(BaseUnitsFromAlphabet(338, 13).y, 13);
  EXPECT_EQ(std::string(kBaseUnitAlphabet).size(), 52u);
}

TEST(DialogTemplateReader, AcceptsCommentsQuotesAndCrLf) {
  DialogTemplate result{};
  std::string error;
  // Covers CR LF line ends, a comment, a blank line and quotes escaped inside a quoted text. The
  // literal is escaped twice, so the reader sees a backslash before each inner quote.
  ASSERT_TRUE(Parse("# a comment\r\n"
                    "dialog 1 2 30 40 font=\"Deja Vu\" points=9\r\n"
                    "\r\n"
                    "button 7 1 1 10 10 text=\"say \\\"hi\\\"\"\r\n"
                    "static - 0 0 5 5\r\n",
                    &result, &error))
      << error;
  EXPECT_EQ(result.fontFace, "Deja Vu");
  EXPECT_EQ(result.fontPoints, 9);
  EXPECT_EQ(result.fontWeight, 400);  // the default when the template says nothing
  ASSERT_EQ(result.controls.size(), 2u);
  EXPECT_EQ(result.controls[0].text, "say \"hi\"");
  EXPECT_EQ(result.controls[1].id, kNoControlId);
}

// Builds the string with an explicit length, since a plain conversion from a C string would stop
// at the NUL. The size less one drops just the terminator. A digit after the \0 would be read as
// part of the octal escape, so a letter follows it.
std::string WithNul() {
  static const char line[] = "button 1 0 0 10 10 text=\"a\0b\"\n";
  return std::string(line, sizeof line - 1);
}

TEST(DialogTemplateReader, RefusesWhatItCannotBuild) {
  const std::string dialog = "dialog 0 0 100 100 font=\"Sans\"\n";
  struct Case {
    std::string text;
    std::string reason;
  };
  // The reasons are compared word for word, line number included. Where a text has two faults, the
  // expected reason fixes which check comes first: the dialog line with three numbers also lacks a
  // font, yet the numbers are reported.
  const Case cases[] = {
      {"", "no dialog line"},
      {"# only a comment\n", "no dialog line"},
      {"button 1 0 0 10 10\n" + dialog, "line 1: a control before the dialog line"},
      {"dialog 0 0 100 100\n", "line 1: the dialog names no font"},
      {"dialog 0 0 100\n", "line 1: the dialog needs x, y, width and height in dialog units"},
      {"dialog 0 0 -5 100 font=\"Sans\"\n", "line 1: the dialog needs x, y, width and height in dialog units"},
      {"dialog 0 0 100 100 font=\"Sans\" style=popup,wavy\n", "line 1: unknown style \"wavy\""},
      {"dialog 0 0 100 100 font=\"Sans\" exstyle=layered,\n", "line 1: unknown extended style \"\""},
      {"dialog 0 0 100 100 font=Sans\n", "line 1: the font needs a quoted face name"},
      {"dialog 0 0 100 100 font=\"Sans\" points=0\n", "line 1: points must be 1 to 72"},
      {dialog + dialog, "line 2: a second dialog line"},
      {dialog + "slider 1 0 0 10 10\n", "line 2: unknown line kind \"slider\""},
      {dialog + "button 70000 0 0 10 10\n", "line 2: the control id must be 0 to 65535 or -"},
      {dialog + "button 1 0 0 10\n", "line 2: a control needs an id, x, y, width and height"},
      {dialog + "button 1 0 0 10 99999\n", "line 2: the control needs x, y, width and height in dialog units"},
      {dialog + "button 1 0 0 10 10 text=\"open\n", "line 2: a quoted text is not closed"},
      {dialog + "button 1 0 0 10 10 text=bare\n", "line 2: the text must be quoted"},
      {dialog + "button 1 0 0 10 10 colour=red\n", "line 2: unknown control field \"colour\""},
      {dialog + "button 1 0 0 10 10 loose\n", "line 2: \"loose\" is not key=value"},
      {dialog + "static - 0 0 10 10 style=bitmap\n", "line 2: a bitmap control names no image"},
      {dialog + "static - 0 0 10 10 style=bitmap image=0\n", "line 2: the image must be a resource number"},
      {dialog + WithNul(), "line 2: a NUL byte in the text"},
  };
  for (const Case& c : cases) {
    DialogTemplate result{};
    // A marker no accepted template could leave behind, as points must be 1 to 72. If it is still
    // 99 after the refusal, the reader did not write a half-read template into the result.
    result.fontPoints = 99;
    std::string error;
    EXPECT_FALSE(Parse(c.text, &result, &error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
    EXPECT_EQ(result.fontPoints, 99) << "a refused template leaves the result as it was";
  }
}

}  // namespace
}  // namespace xmloop::platform
