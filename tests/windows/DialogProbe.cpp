// Prints where the window program's dialog puts things, for the Wine test
// to compare with the X window and to find the buttons: it creates dialog
// 100 from the executable named on the command line, hidden, as the dialog
// manager lays it out there (font metrics decide the pixels).
//   xmloop-dialog-probe.exe PATH\xmloop.exe
// One line: "window W H client-offset X Y base BX BY button ID X Y W H ..."
// with the buttons' rectangles in client coordinates.
#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace {

INT_PTR CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xmloop-dialog-probe PROGRAM.exe\n");
    return 2;
  }
  const HMODULE program = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (program == nullptr) {
    std::fprintf(stderr, "xmloop-dialog-probe: cannot open %s\n", argv[1]);
    return 1;
  }
  // The template as the program holds it, without WS_VISIBLE so that
  // nothing appears: a copy, since resources are read-only.
  const HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(5));
  const DWORD size = found != nullptr ? SizeofResource(program, found) : 0;
  const void* bytes = found != nullptr ? LockResource(LoadResource(program, found)) : nullptr;
  if (bytes == nullptr || size < 16) {
    std::fprintf(stderr, "xmloop-dialog-probe: no dialog 100 in %s\n", argv[1]);
    return 1;
  }
  static unsigned char copy[4096];
  if (size > sizeof copy) return 1;
  CopyMemory(copy, bytes, size);
  // DIALOGEX: version 1, signature 0xFFFF, help id, extended style, style.
  DWORD style;
  CopyMemory(&style, copy + 12, sizeof style);
  style &= ~static_cast<DWORD>(WS_VISIBLE);
  CopyMemory(copy + 12, &style, sizeof style);

  const HWND dialog = CreateDialogIndirectParamA(program, reinterpret_cast<LPCDLGTEMPLATEA>(copy), nullptr, Ignore, 0);
  if (dialog == nullptr) {
    std::fprintf(stderr, "xmloop-dialog-probe: the dialog cannot be created\n");
    return 1;
  }
  RECT window;
  GetWindowRect(dialog, &window);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  RECT units{0, 0, 4, 8};
  MapDialogRect(dialog, &units);
  std::printf("window %ld %ld client-offset %ld %ld base %ld %ld", window.right - window.left,
              window.bottom - window.top, origin.x - window.left, origin.y - window.top, units.right, units.bottom);
  for (int id : {1002, 1003}) {
    RECT button;
    GetWindowRect(GetDlgItem(dialog, id), &button);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&button), 2);
    std::printf(" button %d %ld %ld %ld %ld", id, button.left, button.top, button.right - button.left,
                button.bottom - button.top);
  }
  std::printf("\n");
  DestroyWindow(dialog);
  return 0;
}
