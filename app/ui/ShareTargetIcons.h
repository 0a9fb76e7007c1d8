// The icon of a listed window: its _NET_WM_ICON, else the picture for windows without one.
#pragma once

#include <QIcon>

// handle: the X window; hasIcon: the engine found an icon for it.
QIcon WindowIcon(unsigned long long handle, bool hasIcon);
