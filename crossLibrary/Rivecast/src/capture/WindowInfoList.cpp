/*
 * Turns the platform's list of shareable windows into fixed-size records for the host. Each call
 * lists the windows afresh into windowList and builds the records from it, so no call sees entries
 * of an earlier one.
 */
#include "capture/WindowInfoList.h"

#include "EngineLog.h"
#include "x11/Windows.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct ListedWindow {
    HWND window;
    std::u16string title;
    std::string className;
    bool hasIcon;
};

std::vector<ListedWindow> windowList;

} // namespace

void BuildWindowInfoList(std::vector<WindowInfo>* out)
{
    WriteLog("Start Build Window List.\n", 3);
    windowList.clear();
    for (auto& found : kestro::platform::ListShareableWindows())
        windowList.push_back({found.window, std::move(found.title), std::move(found.className), found.hasIcon});
    out->clear();
    for (const ListedWindow& entry : windowList) {
        WindowInfo record;
        // Zeroes padding and unused title units too, since CopyWindowInfoList passes the records
        // on as raw bytes.
        std::memset(&record, 0, sizeof record);
        record.window = entry.window;
        kestro::platform::CopyTitleUnits(entry.title, record.title, 255);
        record.icon = entry.hasIcon ? entry.window : 0;
        out->push_back(record);
    }
    WriteLog("Finish Build Window List.\n", 3);
}

int CopyWindowInfoList(WindowInfo* out, int max)
{
    WriteLog("\nClient Start Search Windows.", 3);
    std::vector<WindowInfo> records;
    BuildWindowInfoList(&records);
    // Tested after the build, so a call with no room still refreshes windowList.
    if (!out || max < 1)
        return 0;
    // With 12 windows and max 5, the first 5 are copied.
    const int count = std::min(max, static_cast<int>(records.size()));
    std::memcpy(out, records.data(), sizeof(WindowInfo) * static_cast<size_t>(count));
    return count;
}
