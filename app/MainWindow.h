// The program's one window: the dialog procedure that starts the embedded
// song when the window opens and answers the two buttons and a close request.
#pragma once

#include <cstdint>

#include "platform/gtk/Dialog.h"
#include "platform/Resources.h"

namespace xmloop::app {

using namespace ::xmloop::engine;  // the engine's names, as inside it
using namespace ::xmloop::platform;  // the dialog manager: the window program's system

// The program's resources.
constexpr uint16_t kMainDialogId = 100;
constexpr uint16_t kBannerBitmapId = 98;
constexpr uint16_t kWindowIconId = 99;
constexpr uint16_t kSongResourceId = 123;

// The buttons' identifiers in the dialog template.
constexpr uintptr_t kInformationButtonId = 1002;
constexpr uintptr_t kCloseButtonId = 1003;

// The window's constant opacity, out of 255.
constexpr uint8_t kWindowOpacity = 204;

extern const char kWindowTitle[];
extern const char kInformationText[];

// The instance handle of our own executable, taken once at start: it names
// the table that holds the window's icon and the song.
void SetProgramInstance(InstanceHandle instance);
InstanceHandle ProgramInstance();

intptr_t MainDialogProcedure(Dialog* dialog, DialogMessage message, uintptr_t first, intptr_t second);

}  // namespace xmloop::app
