// The screen a real X server gives is exactly as large as its outputs: a monitor beside them
// needs a larger screen. What the driver changes is recorded in a file, so that the next driver
// undoes it after a crash.
#pragma once

#include <string>
#include <vector>

namespace kestro::platform {

struct ScreenChange {
    // The size the screen had before, in pixels and millimetres.
    int width = 0;
    int height = 0;
    int widthMm = 0;
    int heightMm = 0;
    // The size it was given.
    int grownWidth = 0;
    int grownHeight = 0;
    // The monitors added.
    std::vector<std::string> monitors;
};

enum class GrowResult { Unchanged, Grown, CannotGrow };

// Makes the screen at least width x height, within the server's size range, keeping its pixel
// density. Grown fills change with the sizes before and after.
GrowResult GrowScreen(int width, int height, ScreenChange* change);
// Gives the screen its size back, unless someone has resized it since.
void RestoreScreen(const ScreenChange& change);

// The record of the current display's change: $XDG_STATE_HOME/kestro/display-driver-<display>.state
// (~/.local/state without XDG_STATE_HOME); empty when there is no home either.
std::string ScreenChangeRecordPath();
// The record's text: "size W H WMM HMM", "grown W H" and one "monitor NAME" line per monitor.
// Parsing drops sizes outside 1..kMaxScreenSide (a record with none only names monitors).
constexpr int kMaxScreenSide = 32767;
std::string FormatScreenChange(const ScreenChange& change);
ScreenChange ParseScreenChange(const std::string& text);
bool WriteScreenChange(const std::string& path, const ScreenChange& change);
bool ReadScreenChange(const std::string& path, ScreenChange* change);
// Deletes the monitors and restores the size a record names, then removes it; false without one.
bool UndoRecordedScreenChange(const std::string& path);

} // namespace kestro::platform
