// The engine's view of the displays: primary and extended screen rectangles, the source
// rectangles of the current display configuration, and the topology switches.
#pragma once

#include "display/Rect.h"

#include <vector>

// which = 1 with at least two monitors: the extended screen's rectangle, else the primary's.
// Answers the number of monitors.
int ScreenRect(int which, RECT* rect);
// Share types 0 and 1 as ScreenRect; any other type answers type - 1 and leaves rect alone.
int ScreenRectByType(int shareType, RECT* rect);
// The first monitor that is the primary (extended false) or not the primary (extended true);
// the primary screen's size at (0, 0) when none matches.
RECT MonitorRect(bool extended);
// One rectangle per source of the current configuration.
void ListSourceRects(std::vector<RECT>* rects);
// At least two active sources showing different pictures.
bool IsExtendedTopology();
// Undoes an extend topology that the engine applied itself; the user's own layout stays.
void RestoreInternalTopology();
// Applies the extend topology; true when the request was accepted.
bool ApplyExtendTopology();
