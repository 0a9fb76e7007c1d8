// X11 helpers for the main program's tests (kept apart: Xlib's macros clash with GoogleTest).
#pragma once

namespace kestro::test {

// Mapped top-level windows with this title (no window manager: the root's children); -1 without
// a display.
int MappedWindowsTitled(const char* title);

// Asks each mapped top-level window with this title to close (WM_DELETE_WINDOW), as a window
// manager's close button does; the number asked.
int CloseWindowsTitled(const char* title);

// Moves the pointer with XTest to root coordinates; false without a display or XTest.
bool MovePointer(int x, int y);

} // namespace kestro::test
