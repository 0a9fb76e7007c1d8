// The list of shareable windows behind GetWindowsInfo. Used from the host thread.
#pragma once

#include "Rivecast.h"

#include <vector>

// Rebuilds the engine's window list and fills out with one record per shareable window,
// topmost first: title cut to 255 UTF-16 units, icon handle = the window when it has an icon.
void BuildWindowInfoList(std::vector<WindowInfo>* out);

// GetWindowsInfo's work once a session exists: builds the list and copies the first
// min(max, count) records into out; answers how many were copied.
int CopyWindowInfoList(WindowInfo* out, int max);
