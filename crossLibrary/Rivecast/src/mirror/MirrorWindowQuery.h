// The few facts about windows the pipeline reads, in its own types (platform/x11/Windows.h).
#pragma once

#include "display/Rect.h"
#include "mirror/MirrorBase.h"

// The root window of the default screen (the "desktop window").
MirrorWindow DesktopWindow();
// False when window is 0, not a window, or gone.
bool GetWindowRectIfAny(MirrorWindow window, RECT* rect);
bool MirrorWindowExists(MirrorWindow window);
bool MirrorWindowMinimised(MirrorWindow window);
bool MirrorWindowVisible(MirrorWindow window);
// True for a window that is not a top-level window of its screen.
bool MirrorWindowHasParent(MirrorWindow window);
// Restores, raises and focuses a shared window; never waits for the window's owner.
void BringMirrorWindowForward(MirrorWindow window);
// The pointer's position on the screen; false without a display.
bool PointerPosition(int* x, int* y);
// The primary (which 0) or extended (which 1) screen rectangle; answers the monitor count.
int ScreenRectViaVirtualScreen(int which, RECT* rect);
