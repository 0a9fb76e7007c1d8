/*
 * Reads monitors and display sources from the platform and converts them to edge rectangles.
 * Single-screen lookups go through MonitorRect, while ListSourceRects serves callers that need the
 * whole layout. Applying and restoring a topology are tied together by one flag, so that only a
 * change made here is undone.
 */
#include "display/DisplayMonitors.h"

#include "EngineLog.h"
#include "display/DisplayTopology.h"
#include "display/Monitors.h"

#include <atomic>

namespace {

using kestro::platform::MonitorInfo;

// Set while an extend topology that the engine applied is in effect.
std::atomic<bool> g_engineExtended{false};

RECT ToRect(const kestro::platform::DisplayArea& r)
{
    // Size becomes exclusive edges: x 1920 with width 1280 gives left 1920, right 3200.
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

} // namespace

int ScreenRect(int which, RECT* rect)
{
    const int count = static_cast<int>(kestro::platform::ListMonitors().size());
    // Asking for the extended screen with one monitor falls to the primary; the returned count
    // lets the caller tell.
    if (which == 1 && count >= 2) {
        WriteLog("Get Screen ext.\n", 1);
        *rect = MonitorRect(true);
    } else {
        WriteLog("Get Screen pri.\n", 1);
        *rect = MonitorRect(false);
    }
    return count;
}

int ScreenRectByType(int shareType, RECT* rect)
{
    if (shareType != 0 && shareType != 1)
        return shareType - 1;
    return ScreenRect(shareType, rect);
}

RECT MonitorRect(bool extended)
{
    const std::vector<MonitorInfo> monitors = kestro::platform::ListMonitors();
    int number = 0;
    for (const MonitorInfo& monitor : monitors) {
        ++number;
        WriteLogFormat(1, "[Get screen check] No.%d,%d * %d,flag:%d.\n ", number, monitor.rect.width,
                       monitor.rect.height, monitor.primary ? 1 : 0);
        if (extended && monitor.primary)
            WriteLog("Not Found ext,Check it.\n", 1);
        // True for a non-primary monitor when extended is wanted and for the primary when it is
        // not.
        if (extended != monitor.primary) {
            WriteLogFormat(1, "[HDC] Size : r->(%d * %d),p->(%d * %d).\n", monitor.rect.width,
                           monitor.rect.height, monitor.widthMm, monitor.heightMm);
            return ToRect(monitor.rect);
        }
    }
    // Finds something only when extended was asked for and every monitor is primary; a failed
    // search for the primary goes on to the screen size.
    for (const MonitorInfo& monitor : monitors)
        if (monitor.primary)
            return RECT{0, 0, monitor.rect.width, monitor.rect.height};
    return ToRect(kestro::platform::ScreenSize());
}

void ListSourceRects(std::vector<RECT>* rects)
{
    rects->clear();
    const auto topology = kestro::platform::CurrentDisplayTopology();
    for (const auto& source : topology->SourceRects())
        rects->push_back(ToRect(source));
    // The list never comes back empty, so callers may read its first element.
    if (rects->empty()) {
        rects->push_back(ToRect(kestro::platform::ScreenSize()));
        return;
    }
    // Two paths showing one source (a clone) still count as two displays.
    if (rects->size() == 1 && topology->PathCount() >= 2)
        rects->push_back(rects->front());
}

bool IsExtendedTopology()
{
    return kestro::platform::CurrentDisplayTopology()->IsExtended();
}

bool ApplyExtendTopology()
{
    const bool accepted = kestro::platform::CurrentDisplayTopology()->ApplyExtend();
    // A refused request leaves the flag as it was, so an earlier accepted extend can still be
    // undone.
    if (accepted)
        g_engineExtended = true;
    return accepted;
}

void RestoreInternalTopology()
{
    // The exchange reads and clears in one step, so one accepted extend is undone once, even with
    // two callers.
    if (g_engineExtended.exchange(false))
        kestro::platform::CurrentDisplayTopology()->ApplyInternal();
}
