// The window's description: the dialog and its controls with their ids,
// styles and rectangles in dialog units, kept as a small text of our own
// (app/xmloop.dlg, embedded as dialog resource 100) and parsed at start. The
// rectangles become pixels through the dialog font's base units, as a dialog
// manager converts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xmloop::platform {

// Window and control styles the template may name. A style that is absent is
// off: the window has no caption and no system menu because the template
// does not ask for them.
enum Style : uint32_t {
  kStylePopup = 1u << 0,
  kStyleVisible = 1u << 1,
  kStyleCenter = 1u << 2,       // centred on the screen, whatever x and y say
  kStyleModalFrame = 1u << 3,
  kStyleCaption = 1u << 4,
  kStyleSystemMenu = 1u << 5,
  kStyleTabStop = 1u << 6,
  kStyleBorder = 1u << 7,       // a thin line around the control
  kStyleBitmap = 1u << 8,       // a static control that shows a bitmap resource
  kStyleCenterImage = 1u << 9,  // the bitmap is centred, not stretched
  kStyleNotify = 1u << 10,      // a static control that reports presses itself
  kStyleDefaultButton = 1u << 11,
};

enum ExStyle : uint32_t {
  kExStyleLayered = 1u << 0,     // drawn with a constant opacity
  kExStyleClientEdge = 1u << 1,  // a sunken edge around the control
};

enum class ControlKind { Static, GroupBox, Button };

constexpr int32_t kNoControlId = -1;

struct DialogRect {
  int32_t x, y, width, height;
};

struct PixelRect {
  int32_t x, y, width, height;
};

struct ControlTemplate {
  ControlKind kind;
  int32_t id;  // kNoControlId for controls nobody addresses
  uint32_t style;
  uint32_t exStyle;
  DialogRect rect;
  std::string text;
  uint16_t image;  // bitmap resource of a static picture; 0 for none
};

struct DialogTemplate {
  DialogRect rect;
  uint32_t style;
  uint32_t exStyle;
  std::string fontFace;
  int32_t fontPoints;
  int32_t fontWeight;    // 400 normal, 700 bold
  std::string charset;   // "cyrillic", "western", ...: the script the font must cover
  std::vector<ControlTemplate> controls;  // first on top, and first in tab order
};

// False with a one-line reason (naming the line) when the text is not a
// well-formed template.
bool ParseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* result, std::string* error);

// The average character width and the height of the dialog font, in pixels.
struct BaseUnits {
  int32_t x, y;
};

// value * numerator / denominator rounded to the nearest integer, halves away
// from zero: the scaling a dialog manager applies to every coordinate.
int32_t MultiplyDivide(int32_t value, int32_t numerator, int32_t denominator);

// Dialog units to pixels: a horizontal unit is a quarter of the average
// character width, a vertical one an eighth of the character height. The
// position and the size are scaled apart, as the controls are created.
PixelRect MapDialogRect(const DialogRect& rect, BaseUnits base);

// The base units from the pixel width of the 52 letters "A..Za..z" and the
// font's height, rounding the average width as a dialog manager does.
BaseUnits BaseUnitsFromAlphabet(int32_t alphabetWidth, int32_t fontHeight);

// The letters whose width gives the average character width.
extern const char kBaseUnitAlphabet[];

}  // namespace xmloop::platform
