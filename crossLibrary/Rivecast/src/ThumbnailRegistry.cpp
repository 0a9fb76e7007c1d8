/*
 * Keeps the window bindings in a plain list searched by source window, with at most one entry for
 * each source. No lock guards the list. Ids count up from 1, and Clear leaves the counter alone,
 * so a later binding does not start at 1 again.
 */
#include "ThumbnailRegistry.h"

#include "EngineLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

ThumbnailRegistry& ThumbnailRegistry::Instance()
{
    static ThumbnailRegistry registry;
    return registry;
}

bool ThumbnailRegistry::Register(HWND source, HWND destination, HWND placement, RECT destRect)
{
    // The duplicate check comes first: a source already bound is refused without a log line, and
    // its old entry stays unchanged.
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [source](const Entry& e) { return e.source == source; });
    if (found != entries.end())
        return false;

    Entry entry{0, placement, 0, destRect, true};
    // Refused before an id is drawn, so a bad call uses up no number.
    if (source == 0 || destination == 0) {
        char line[64];
        WriteDebugOutput("Invalid Arg..\n");
        std::snprintf(line, sizeof line, "Error For Register : %d\n", -EINVAL);
        WriteDebugOutput(line);
        return false;
    }
    entry.thumbnailId = nextThumbnailId++;

    char line[96];
    std::snprintf(line, sizeof line, "%d,%d,%d,%d.\n", destRect.left, destRect.top, destRect.right, destRect.bottom);
    WriteDebugOutput(line);
    entry.source = source;
    WriteDebugOutput("Bind Thumbnail Succ.\n");
    entries.push_back(entry);
    return true;
}

bool ThumbnailRegistry::Unregister(HWND source)
{
    WriteLog("UnRegister Window ...\n", 1);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [source](const Entry& e) { return e.source == source; });
    if (found == entries.end()) {
        WriteLog("Not Found UnRegister Window...\n", 1);
        return false;
    }
    WriteLog("Found UnRegister Window...\n", 1);
    // Read before the erase, which invalidates found.
    const bool hadThumbnail = found->thumbnailId != 0;
    WriteDebugOutput(hadThumbnail ? "Unregister Thumb Succ.\n" : "Not Exist Thumb ID.\n");
    entries.erase(found);
    return hadThumbnail;
}

int ThumbnailRegistry::Clear()
{
    entries.clear();
    return 0;
}
