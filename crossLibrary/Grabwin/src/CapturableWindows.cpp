/*
 * Rebuilds the list of capturable windows under one lock and turns each entry into a fixed-size
 * record for the host.
 */
#include "CapturableWindows.h"

#include "x11/Windows.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex g_listLock;
std::vector<CapturableWindow> g_windows;

} // namespace

std::vector<WindowInfo> RunningWindowsInfo()
{
    std::lock_guard lock(g_listLock);
    g_windows.clear();
    for (auto& found : kestro::platform::ListShareableWindows())
        g_windows.push_back({found.window, std::move(found.title), std::move(found.className), found.hasIcon});
    std::vector<WindowInfo> records;
    records.reserve(g_windows.size());
    for (const CapturableWindow& entry : g_windows) {
        WindowInfo record;
        // Zeroing the whole record also clears the title units that the copy leaves untouched;
        // with 255 as its limit, the 256th stays 0.
        std::memset(&record, 0, sizeof record);
        record.window = entry.window;
        kestro::platform::CopyTitleUnits(entry.title, record.title, 255);
        record.icon = entry.hasIcon ? entry.window : 0;
        records.push_back(record);
    }
    return records;
}
