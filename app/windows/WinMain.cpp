// xmloop for Windows: the translucent dialog of resource 100 that plays its
// embedded song (resource 123) in an endless loop until it is closed.

#include "app/MainWindow.h"
#include "xmloop/xmloop.h"

// After our headers: the system's headers turn many common names into
// macros.
#include <windows.h>
#include <commctrl.h>

namespace {

HINSTANCE programInstance = nullptr;

// Both ways out end the process with 0 while the song plays. The player is
// stopped first (its refill thread ended, the device reset and closed):
// under Wine 8 a process now and then dies of SIGSEGV when ExitProcess ends
// the sound driver's timer thread, which spends all the time a wave-out
// device plays inside one call into Wine's Unix side. Stopping takes a few
// milliseconds and leaves nothing playing to the process's teardown.
[[noreturn]] void EndProcess() {
  xmloop_stop_playback();
  ::ExitProcess(0);
}

void InitialiseWindow(HWND window) {
  using namespace xmloop::app;
  // Translucent first, so the window never shows opaque.
  SetLayeredWindowAttributes(window, 0, kWindowOpacity, LWA_ALPHA);
  // The window appears only once this returns: the song is loaded and its
  // first two seconds are rendered. Its result is not looked at: without a
  // song or an audio device the window works the same, in silence.
  xmloop_start_playback(reinterpret_cast<const void*>(uintptr_t{kSongResourceId}),
                        reinterpret_cast<uintptr_t>(programInstance), XMLOOP_SOURCE_RESOURCE);
  const HICON icon = LoadIconA(programInstance, MAKEINTRESOURCEA(kWindowIconId));
  SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SetWindowTextA(window, kWindowTitle);
}

INT_PTR CALLBACK MainDialogProcedure(HWND window, UINT message, WPARAM first, LPARAM) {
  using namespace xmloop::app;
  switch (message) {
    case WM_INITDIALOG:
      InitialiseWindow(window);
      return 0;
    case WM_LBUTTONDOWN:
      // No caption to grab: a press anywhere on the banner or the strip
      // moves the window as a caption grab would (SC_MOVE | HTCAPTION).
      ReleaseCapture();
      SendMessageA(window, WM_SYSCOMMAND, 0xF012, 0);
      return 0;
    case WM_COMMAND:
      // Only a button's plain click carries its bare id; Enter and Escape
      // (IDOK and IDCANCEL) end up here unanswered.
      if (first == kInformationButtonId) {
        char title[256] = {};
        GetWindowTextA(window, title, sizeof title);
        // No owner: the main window stays usable while the box is open.
        MessageBoxA(nullptr, kInformationText, title, MB_OK | MB_ICONINFORMATION);
      } else if (first == kCloseButtonId) {
        EndProcess();  // at once, without ending the dialog first
      }
      return 0;
    case WM_CLOSE:
      EndDialog(window, 0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  programInstance = GetModuleHandleA(nullptr);
  InitCommonControls();
  // The player plays on the default device until one of the ways out.
  DialogBoxParamA(programInstance, MAKEINTRESOURCEA(xmloop::app::kMainDialogId), nullptr, MainDialogProcedure, 0);
  EndProcess();
}
