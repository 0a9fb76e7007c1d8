// The program's own update folder, "Kestro/updates" in the user's data folder (mode 0700).
// Packages, unpack folders and the installer copies that are started live only here, so
// nothing the update road writes or removes lies outside it.
#pragma once

#include <QString>

namespace UpdateFolder {

// The folder's path, created (0700) when missing; empty when it cannot be made safe
// (not a directory of ours, or a symbolic link).
QString Path();

// True when path lies strictly inside the update folder, through real folders only.
bool IsInside(const QString& path);

// Removes a file, link or folder tree at path without following symbolic links.
// True when nothing is left there.
bool RemoveTree(const QString& path);

// Removes whatever is at path (inside the update folder) and makes it an empty 0700 folder.
bool MakeFreshDir(const QString& path);

// A new, empty 0700 folder with a unique name inside the update folder; empty on failure.
QString MakeRunDir();

// Removes the run folders left by earlier installer starts.
void RemoveRunDirs();

} // namespace UpdateFolder
