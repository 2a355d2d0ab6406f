/*
 * Reads a dialog template from its text form and converts dialog units to pixels.
 * ParseDialogTemplate cuts the text into lines, LineParser splits each into words, and the dialog
 * or control parser fills in the fields; the first error stops the parse with a reason, and the
 * result is written only on success. The dialog line must come before the controls, whose order is
 * kept. MapDialogRect then scales rectangles by the base units that BaseUnitsFromAlphabet derives
 * from a measured font.
 */
#include "platform/gtk/DialogTemplate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace xmloop::platform {

const char kBaseUnitAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

namespace {

// The text, line by line:
//   # comment
//   dialog X Y W H style=... exstyle=... font="Face" points=N weight=N charset=NAME
//   static|groupbox|button ID X Y W H style=... exstyle=... text="..." image=N
// ID is a number or "-" for none; style lists are comma-separated words.

struct NamedBit {
  const char* name;
  uint32_t bit;
};

constexpr NamedBit kStyleNames[] = {
    {"popup", kStylePopup},           {"visible", kStyleVisible},
    {"center", kStyleCenter},         {"modalframe", kStyleModalFrame},
    {"caption", kStyleCaption},       {"sysmenu", kStyleSystemMenu},
    {"tabstop", kStyleTabStop},       {"border", kStyleBorder},
    {"bitmap", kStyleBitmap},         {"centerimage", kStyleCenterImage},
    {"notify", kStyleNotify},         {"defpushbutton", kStyleDefaultButton},
};

constexpr NamedBit kExStyleNames[] = {
    {"layered", kExStyleLayered},
    {"clientedge", kExStyleClientEdge},
};

// Carries a line's number into its error text. It refers to the line without copying it, so the
// line must outlive the parser.
class LineParser {
 public:
  LineParser(const std::string& line, int number) : line_(line), number_(number) {}

  // Splits the line into words at blanks outside quotes; a word keeps its
  // quotes and escapes for Unquote. In a quoted part a backslash keeps the
  // next character as it is.
  bool Split(std::vector<std::string>* words) {
    size_t i = 0;
    while (i < line_.size()) {
      while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
      if (i >= line_.size()) break;
      std::string word;
      bool quoted = false;
      // A quote may open in the middle of a word: text="a b" image=3 gives two words, the first
      // with its blank and quotes.
      while (i < line_.size() && (quoted || (line_[i] != ' ' && line_[i] != '\t'))) {
        const char c = line_[i++];
        word += c;
        if (c == '"') {
          quoted = !quoted;
        } else if (quoted && c == '\\' && i < line_.size()) {
          // Takes the escaped character along unread, so that \" does not close the quoted part.
          word += line_[i++];
        }
      }
      if (quoted) return Fail("a quoted text is not closed");
      words->push_back(word);
    }
    return true;
  }

  // Returns false so that callers can fail and return in one statement.
  bool Fail(const std::string& what) {
    error_ = "line " + std::to_string(number_) + ": " + what;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  const std::string& line_;
  int number_;
  std::string error_;
};

// Leaves the value untouched on failure. Low and high are both allowed.
bool ParseInteger(const std::string& word, int32_t low, int32_t high, int32_t* value) {
  // An empty word would otherwise pass as 0, since strtol stops at once on the terminator.
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(word.c_str(), &end, 10);
  // errno catches numbers too large for long, and the end check catches trailing characters such
  // as the x of 12x as well as a lone minus sign.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// A quoted value without its quotes and escapes; "" is the empty text.
bool Unquote(const std::string& value, std::string* text) {
  if (value.size() < 2 || value.front() != '"') return false;
  text->clear();
  for (size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    // The closing quote must be the last character, so "ab"c is refused.
    if (c == '"') return i + 1 == value.size();
    // Steps past the backslash, so the character after it is added as it is, even a quote or
    // another backslash.
    if (c == '\\' && ++i == value.size()) return false;
    *text += value[i];
  }
  return false;
}

// Replaces the bits rather than adding to them, so a repeated style field overrides the earlier
// one.
template <size_t N>
bool ParseBits(const std::string& list, const NamedBit (&names)[N], uint32_t* bits, std::string* unknown) {
  *bits = 0;
  size_t start = 0;
  // The bound includes the size so that an empty last name is seen: "popup," yields "popup" and
  // then "", which is unknown and refused.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string name = list.substr(start, comma - start);
    bool found = false;
    for (const NamedBit& entry : names) {
      if (name == entry.name) {
        *bits |= entry.bit;
        found = true;
      }
    }
    if (!found) {
      *unknown = name;
      return false;
    }
    start = comma + 1;
  }
  return true;
}

// Dialog units of a 16-bit template field.
constexpr int32_t kUnitLimit = 32767;

// Takes four words from first on. Positions may be negative, sizes may not. The count is checked
// before any word is read.
bool ParseRect(const std::vector<std::string>& words, size_t first, DialogRect* rect) {
  return words.size() >= first + 4 && ParseInteger(words[first], -kUnitLimit, kUnitLimit, &rect->x) &&
         ParseInteger(words[first + 1], -kUnitLimit, kUnitLimit, &rect->y) &&
         ParseInteger(words[first + 2], 0, kUnitLimit, &rect->width) &&
         ParseInteger(words[first + 3], 0, kUnitLimit, &rect->height);
}

// A key=value field; the style and extended-style fields, which the dialog
// and its controls share, are parsed here (*handled is then set). False with
// the parser's reason on a malformed field.
bool ParseStyleField(LineParser& parser, const std::string& word, uint32_t* style, uint32_t* exStyle,
                     std::string* key, std::string* value, bool* handled) {
  // Splits at the first equals sign, so one inside a value stays: text="a=b" has the key text.
  const size_t equals = word.find('=');
  if (equals == std::string::npos) return parser.Fail("\"" + word + "\" is not key=value");
  *key = word.substr(0, equals);
  *value = word.substr(equals + 1);
  std::string unknown;
  *handled = true;
  if (*key == "style") {
    if (!ParseBits(*value, kStyleNames, style, &unknown)) return parser.Fail("unknown style \"" + unknown + "\"");
  } else if (*key == "exstyle") {
    if (!ParseBits(*value, kExStyleNames, exStyle, &unknown))
      return parser.Fail("unknown extended style \"" + unknown + "\"");
  } else {
    *handled = false;
  }
  return true;
}

bool ParseDialogLine(LineParser& parser, const std::vector<std::string>& words, DialogTemplate* dialog) {
  if (!ParseRect(words, 1, &dialog->rect))
    return parser.Fail("the dialog needs x, y, width and height in dialog units");
  bool haveFont = false;
  // Words 1 to 4 were the rectangle. Points and weight keep the caller's defaults when the line
  // leaves them out.
  for (size_t i = 5; i < words.size(); ++i) {
    std::string key;
    std::string value;
    bool handled = false;
    if (!ParseStyleField(parser, words[i], &dialog->style, &dialog->exStyle, &key, &value, &handled))
      return false;
    if (handled) continue;
    if (key == "font") {
      if (!Unquote(value, &dialog->fontFace) || dialog->fontFace.empty())
        return parser.Fail("the font needs a quoted face name");
      haveFont = true;
    } else if (key == "points") {
      if (!ParseInteger(value, 1, 72, &dialog->fontPoints)) return parser.Fail("points must be 1 to 72");
    } else if (key == "weight") {
      if (!ParseInteger(value, 1, 1000, &dialog->fontWeight)) return parser.Fail("weight must be 1 to 1000");
    } else if (key == "charset") {
      // Taken without a check; LanguageOfCharset falls back to the locale's language for names it
      // does not list.
      dialog->charset = value;
    } else {
      return parser.Fail("unknown dialog field \"" + key + "\"");
    }
  }
  if (!haveFont) return parser.Fail("the dialog names no font");
  return true;
}

bool ParseControlLine(LineParser& parser, const std::vector<std::string>& words, ControlKind kind,
                      ControlTemplate* control) {
  *control = ControlTemplate{kind, kNoControlId, 0, 0, {0, 0, 0, 0}, "", 0};
  if (words.size() < 6) return parser.Fail("a control needs an id, x, y, width and height");
  // A "-" leaves the id at kNoControlId, set above.
  if (words[1] != "-" && !ParseInteger(words[1], 0, 65535, &control->id))
    return parser.Fail("the control id must be 0 to 65535 or -");
  if (!ParseRect(words, 2, &control->rect))
    return parser.Fail("the control needs x, y, width and height in dialog units");
  for (size_t i = 6; i < words.size(); ++i) {
    std::string key;
    std::string value;
    bool handled = false;
    if (!ParseStyleField(parser, words[i], &control->style, &control->exStyle, &key, &value, &handled))
      return false;
    if (handled) continue;
    if (key == "text") {
      if (!Unquote(value, &control->text)) return parser.Fail("the text must be quoted");
    } else if (key == "image") {
      int32_t image = 0;
      if (!ParseInteger(value, 1, 65535, &image)) return parser.Fail("the image must be a resource number");
      control->image = static_cast<uint16_t>(image);
    } else {
      return parser.Fail("unknown control field \"" + key + "\"");
    }
  }
  // Checked after the loop because style and image may come in either order. Image numbers start
  // at 1, so 0 means that none was given.
  if ((control->style & kStyleBitmap) && control->image == 0)
    return parser.Fail("a bitmap control names no image");
  return true;
}

}  // namespace

bool ParseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* result, std::string* error) {
  // The defaults for fields a dialog line may omit: 8 points and weight 400. The font face has
  // none and must be named.
  DialogTemplate dialog{{0, 0, 0, 0}, 0, 0, "", 8, 400, "", {}};
  bool haveDialog = false;
  // Null data is read as an empty text, which ends in the error for a missing dialog line.
  const std::string text(reinterpret_cast<const char*>(data), data ? size : 0);
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines count too, so that the number in a reason matches the text.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Number parsing works on C strings and would stop at a NUL, hiding whatever followed it.
    if (line.find('\0') != std::string::npos) {
      *error = "line " + std::to_string(number) + ": a NUL byte in the text";
      return false;
    }
    LineParser parser(line, number);
    std::vector<std::string> words;
    if (!parser.Split(&words)) {
      *error = parser.error();
      return false;
    }
    // Words from Split hold at least one character, so looking at the first is valid.
    if (words.empty() || words[0][0] == '#') continue;

    bool ok = true;
    if (words[0] == "dialog") {
      ok = haveDialog ? parser.Fail("a second dialog line") : ParseDialogLine(parser, words, &dialog);
      haveDialog = true;
    } else {
      ControlKind kind;
      if (words[0] == "static") {
        kind = ControlKind::Static;
      } else if (words[0] == "groupbox") {
        kind = ControlKind::GroupBox;
      } else if (words[0] == "button") {
        kind = ControlKind::Button;
      } else {
        *error = "line " + std::to_string(number) + ": unknown line kind \"" + words[0] + "\"";
        return false;
      }
      // Also makes a template that starts with a control fail at that line rather than at the end.
      if (!haveDialog) {
        ok = parser.Fail("a control before the dialog line");
      } else {
        ControlTemplate control;
        ok = ParseControlLine(parser, words, kind, &control);
        if (ok) dialog.controls.push_back(control);
      }
    }
    if (!ok) {
      *error = parser.error();
      return false;
    }
  }
  if (!haveDialog) {
    *error = "no dialog line";
    return false;
  }
  *result = dialog;
  return true;
}

// Rounds to the nearest whole number, halves away from zero: 3 * 6 / 4 = 4.5 gives (18 + 2) / 4 =
// 5, and -3 gives -5. The product is formed in 64 bits so it cannot overflow; the denominator must
// be positive.
int32_t MultiplyDivide(int32_t value, int32_t numerator, int32_t denominator) {
  const int64_t product = int64_t{value} * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// With base units 7 and 15, a width of 50 becomes (350 + 2) / 4 = 88 pixels and a height of 14
// becomes (210 + 4) / 8 = 26.
PixelRect MapDialogRect(const DialogRect& rect, BaseUnits base) {
  return PixelRect{MultiplyDivide(rect.x, base.x, 4), MultiplyDivide(rect.y, base.y, 8),
                   MultiplyDivide(rect.width, base.x, 4), MultiplyDivide(rect.height, base.y, 8)};
}

// The average width of the 52 letters, rounded: a width of 338 gives 338 / 26 = 13, then (13 + 1)
// / 2 = 7 for an average of 6.5.
BaseUnits BaseUnitsFromAlphabet(int32_t alphabetWidth, int32_t fontHeight) {
  return BaseUnits{(alphabetWidth / 26 + 1) / 2, fontHeight};
}

}  // namespace xmloop::platform
