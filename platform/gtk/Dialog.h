// Our small dialog manager on GTK 3: it builds a window from a dialog
// template resource, converts its dialog units to pixels for the dialog
// font, runs it until the dialog procedure ends it, and hands the procedure
// the few messages the window program handles. The window system's own types
// stay inside Dialog.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gtk/DialogTemplate.h"
#include "platform/Resources.h"

namespace xmloop::platform {

using namespace ::xmloop::engine;  // the engine's names, as inside it

struct Dialog;  // a window built from a template
struct Icon;    // an icon image loaded from a resource

enum class DialogMessage {
  InitDialog,      // built and hidden; second: the initialisation parameter
  LeftButtonDown,  // a left press that is not on a button; second: x | y << 16 (client pixels)
  Command,         // first: the control id (a button's click), or one of the key commands below
  Close,           // a close request from the window manager (Alt+F4, its close button)
};

// What Enter and Escape ask for: no button is a default one, so Enter asks
// for the command of "OK" and Escape for that of "Cancel", whether or not the
// dialog has such buttons.
constexpr uintptr_t kCommandOk = 1;
constexpr uintptr_t kCommandCancel = 2;

// Returns 0 for every message: there is no other treatment to ask for.
using DialogProcedure = intptr_t (*)(Dialog* dialog, DialogMessage message, uintptr_t first, intptr_t second);

// Connects to the display; false when there is none. Call once, first.
bool InitWindowSystem();

// Builds dialog templateId of the instance, sends InitDialog, shows the
// window when the template asks for it, and runs until EndDialog. Returns the
// EndDialog result, or -1 with a reason when the window cannot be built.
intptr_t DialogBoxParam(InstanceHandle instance, uint16_t templateId, Dialog* owner, DialogProcedure procedure,
                        intptr_t initParam, std::string* error);

// Ends the dialog's loop once the current message is handled.
void EndDialog(Dialog* dialog, intptr_t result);

// The constant opacity of a layered window, 0 to 255; false (and the window
// stays opaque) when the template does not make it layered.
bool SetLayeredOpacity(Dialog* dialog, uint8_t alpha);

// Null when the instance has no such icon or its image cannot be read.
// Icons live as long as the process.
Icon* LoadIcon(InstanceHandle instance, uint16_t id);
// The window's small icon (the one a window list shows); null leaves it.
void SetSmallIcon(Dialog* dialog, Icon* icon);

void SetWindowText(Dialog* dialog, const std::string& text);
std::string GetWindowText(Dialog* dialog);

// Moves the window as if its caption had been grabbed by the press being
// handled: the window manager follows the pointer until the button is up.
void BeginCaptionMove(Dialog* dialog);

// An information box: the text, the caption as its title, an information
// icon and an OK button. With no owner it is a window of its own: it returns
// at once, and every window of the program stays usable while it is open.
void ShowInformationBox(Dialog* owner, const std::string& text, const std::string& caption);

// Ends the process at once with the code, whatever else runs: buffered
// output is flushed, nothing else is torn down.
[[noreturn]] void ExitProcess(int code);

// The pixels of a template as this machine draws it, for the end-to-end
// test: the font found for the template's face, its base units, the window's
// client size, each control's rectangle and where a bitmap control's image
// lands (window coordinates; the image is centred and may be cut).
struct ControlLayout {
  int32_t id;
  ControlKind kind;
  PixelRect rect;
  PixelRect image;  // zero size for controls without an image
};

struct DialogLayout {
  std::string fontFamily;
  BaseUnits base;
  int32_t width, height;
  std::vector<ControlLayout> controls;
};

bool ComputeDialogLayout(InstanceHandle instance, uint16_t templateId, DialogLayout* layout, std::string* error);

}  // namespace xmloop::platform
