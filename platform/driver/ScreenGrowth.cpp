/*
 * Enlarges the X screen through RandR and keeps a text record from which the change can be undone.
 * GrowScreen fills a ScreenChange with the sizes before and after, and the format and write
 * functions put it in a file. UndoRecordedScreenChange runs the way back: it parses the file,
 * deletes the named monitors, lets RestoreScreen set the old size and removes the file. A width of
 * 0 in a ScreenChange means there is no size to go back to.
 */
#include "driver/ScreenGrowth.h"

#include "display/Monitors.h"
#include "display/VirtualDisplayProtocol.h"
#include "x11/X11Connection.h"
#include "xdg/StateRecord.h"

#include <X11/extensions/Xrandr.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestro::platform {

namespace {

// XRRSetScreenSize returns nothing; a refusal comes back as an X error, so the trap supplies the
// result.
bool SetScreenSize(Display* display, int width, int height, int widthMm, int heightMm)
{
    X11ErrorTrap trap(display);
    XRRSetScreenSize(display, DefaultRootWindow(display), width, height, widthMm, heightMm);
    return trap.Check() == 0;
}

} // namespace

GrowResult GrowScreen(int width, int height, ScreenChange* change)
{
    const DisplayArea now = ScreenSize();
    // Taking the larger value per side means growing never shrinks the other one: 3840x1024 asked
    // of a 1920x1080 screen gives 3840x1080.
    const int wantedWidth = std::max(width, now.width);
    const int wantedHeight = std::max(height, now.height);
    if (now.width <= 0)
        return GrowResult::CannotGrow;
    if (wantedWidth == now.width && wantedHeight == now.height)
        return GrowResult::Unchanged;
    SharedX11Display connection;
    Display* display = connection.Get();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The size range request and XRRSetScreenSize need RandR 1.2.
    if (!display || !XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 2))
        return GrowResult::CannotGrow;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    {
        X11ErrorTrap trap(display);
        if (!XRRGetScreenSizeRange(display, DefaultRootWindow(display), &minWidth, &minHeight, &maxWidth, &maxHeight) ||
            trap.Check() != 0)
            return GrowResult::CannotGrow;
    }
    if (wantedWidth > maxWidth || wantedHeight > maxHeight)
        return GrowResult::CannotGrow;
    // The density from Xlib's own record of the screen, which may predate a resize.
    const int screen = DefaultScreen(display);
    const double mmPerPixelX = static_cast<double>(DisplayWidthMM(display, screen)) / DisplayWidth(display, screen);
    const double mmPerPixelY = static_cast<double>(DisplayHeightMM(display, screen)) / DisplayHeight(display, screen);
    // Filled apart from the caller's change, which stays untouched unless the result is Grown. The
    // final assignment also empties its monitor list, so names belong in it only afterwards.
    ScreenChange grown;
    grown.width = now.width;
    grown.height = now.height;
    // Adding 0.5 rounds to the nearest millimetre, as the cast truncates. With 508 mm for 1920
    // pixels, a width of 3840 becomes 1016 mm.
    grown.widthMm = static_cast<int>(now.width * mmPerPixelX + 0.5);
    grown.heightMm = static_cast<int>(now.height * mmPerPixelY + 0.5);
    grown.grownWidth = wantedWidth;
    grown.grownHeight = wantedHeight;
    if (!SetScreenSize(display, wantedWidth, wantedHeight, static_cast<int>(wantedWidth * mmPerPixelX + 0.5),
                       static_cast<int>(wantedHeight * mmPerPixelY + 0.5)))
        return GrowResult::CannotGrow;
    const DisplayArea after = ScreenSize();
    if (after.width != wantedWidth || after.height != wantedHeight)
        return GrowResult::CannotGrow;
    *change = grown;
    return GrowResult::Grown;
}

void RestoreScreen(const ScreenChange& change)
{
    const DisplayArea now = ScreenSize();
    // A screen grown to 3840x1080 and since set to 2560x1440 by someone else keeps that size.
    if (change.width <= 0 || now.width != change.grownWidth || now.height != change.grownHeight)
        return;
    SharedX11Display connection;
    if (Display* display = connection.Get())
        SetScreenSize(display, change.width, change.height, change.widthMm, change.heightMm);
}

std::string ScreenChangeRecordPath()
{
    return StateRecordPath("display-driver-" + vdd::DisplayKey() + ".state");
}

bool WriteScreenChange(const std::string& path, const ScreenChange& change)
{
    if (path.empty())
        return false;
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::string parent = folder.substr(0, folder.find_last_of('/'));
    // Results are ignored because the folders usually exist; a real failure shows when the file
    // can't be written.
    mkdir(parent.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    // Written beside the target and renamed over it, so a crash midway leaves the previous record
    // whole.
    const std::string temporary = path + ".new";
    {
        std::ofstream record(temporary, std::ios::trunc);
        record << FormatScreenChange(change);
        // Flushing brings out write errors, such as a full disk, before the old record is
        // replaced.
        if (!record.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string FormatScreenChange(const ScreenChange& change)
{
    std::ostringstream text;
    text << "size " << change.width << ' ' << change.height << ' ' << change.widthMm << ' ' << change.heightMm
         << "\ngrown " << change.grownWidth << ' ' << change.grownHeight << '\n';
    for (const std::string& name : change.monitors)
        text << "monitor " << name << '\n';
    return text.str();
}

ScreenChange ParseScreenChange(const std::string& text)
{
    ScreenChange read;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // A monitor name is the rest of its line after the 8 characters of "monitor ", so it may
        // contain spaces but is never empty.
        if (key == "size")
            fields >> read.width >> read.height >> read.widthMm >> read.heightMm;
        else if (key == "grown")
            fields >> read.grownWidth >> read.grownHeight;
        else if (key == "monitor" && line.size() > 8 && line.compare(0, 8, "monitor ") == 0)
            read.monitors.push_back(line.substr(8));
    }
    // A size no screen has is no size to go back to.
    const auto plausible = [](int side) { return side > 0 && side <= kMaxScreenSide; };
    // One bad side voids all six numbers: "grown 40000 1080" also discards a valid "size" line.
    // The monitor names stay, so they can still be deleted.
    if (!plausible(read.width) || !plausible(read.height) || !plausible(read.grownWidth) ||
        !plausible(read.grownHeight) || read.widthMm < 0 || read.heightMm < 0)
        read.width = read.height = read.widthMm = read.heightMm = read.grownWidth = read.grownHeight = 0;
    return read;
}

// False leaves change untouched; a file that opens but holds nonsense still gives true, with zero
// sizes.
bool ReadScreenChange(const std::string& path, ScreenChange* change)
{
    std::ifstream record(path);
    if (!record)
        return false;
    std::ostringstream text;
    text << record.rdbuf();
    *change = ParseScreenChange(text.str());
    return true;
}

bool UndoRecordedScreenChange(const std::string& path)
{
    ScreenChange change;
    if (path.empty() || !ReadScreenChange(path, &change))
        return false;
    // Monitors go first, while the screen still has the size they were added on.
    for (const std::string& name : change.monitors)
        DeleteMonitor(name);
    RestoreScreen(change);
    // Removed last, so that an undo cut short is repeated from the same record.
    std::remove(path.c_str());
    return true;
}

} // namespace kestro::platform
