#include "app/MainWindow.h"

#include "xmloop/xmloop.h"

namespace xmloop::app {

namespace {

InstanceHandle programInstance = nullptr;

void InitialiseWindow(Dialog* dialog) {
  // Translucent first, so the window never shows opaque; without a
  // compositor it simply stays opaque.
  SetLayeredOpacity(dialog, kWindowOpacity);
  // The window appears only once this returns: the song is loaded and its
  // first two seconds are rendered. Its result is not looked at: without a
  // song or an audio device the window works the same, in silence.
  xmloop_start_playback(reinterpret_cast<const void*>(uintptr_t{kSongResourceId}),
                        reinterpret_cast<uintptr_t>(ProgramInstance()), XMLOOP_SOURCE_RESOURCE);
  SetSmallIcon(dialog, LoadIcon(ProgramInstance(), kWindowIconId));
  SetWindowText(dialog, kWindowTitle);
}

}  // namespace

void SetProgramInstance(InstanceHandle instance) { programInstance = instance; }
InstanceHandle ProgramInstance() { return programInstance; }

intptr_t MainDialogProcedure(Dialog* dialog, DialogMessage message, uintptr_t first, intptr_t) {
  switch (message) {
    case DialogMessage::InitDialog:
      InitialiseWindow(dialog);
      return 0;
    case DialogMessage::LeftButtonDown:
      // No caption to grab: a press anywhere on the banner or the strip
      // moves the window as a caption grab would.
      BeginCaptionMove(dialog);
      return 0;
    case DialogMessage::Command:
      // Only a button's plain click carries its bare id; Enter and Escape
      // (OK and Cancel) end up here unanswered.
      if (first == kInformationButtonId) {
        ShowInformationBox(nullptr, kInformationText, GetWindowText(dialog));
      } else if (first == kCloseButtonId) {
        ExitProcess(0);  // at once, the song still playing
      }
      return 0;
    case DialogMessage::Close:
      EndDialog(dialog, 0);
      return 0;
  }
  return 0;
}

}  // namespace xmloop::app
