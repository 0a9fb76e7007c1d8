/*
 * Provides a second display for an extended share and takes it away afterwards. Start loads the
 * monitor library, creates a device on version 10.0 and plugs it in; without a device it extends
 * the desktop over the displays present. It then records which rectangle to share. Stop reverses
 * these steps, and the object's lock keeps the two from overlapping.
 */
#include "display/WindowsVirtualScreen.h"

#include "EngineLog.h"
#include "Virtmon.h"
#include "display/DisplayMonitors.h"
#include "display/DisplayTopology.h"
#include "version/VersionCheck.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

namespace {

// Guards the library handle and the four entry points; Start and Stop take it while holding the
// object's own lock.
std::mutex g_libraryLock;
constexpr const char* kLibraryName = "libVirtmon.so";
void* g_library = nullptr; // stays loaded once found
CreateVirtmonFn g_createVirtmon = nullptr;
PlugInMonitorFn g_plugInMonitor = nullptr;
PlugOutMonitorFn g_plugOutMonitor = nullptr;
DestroyVirtmonFn g_destroyVirtmon = nullptr;

// Loading by name looks in the program's own directory too, as the system loader does for
// programs on the system the engine was written for.
std::string ProgramDirectory()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    const std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.find_last_of('/'));
}

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

WindowsVirtualScreen* WindowsVirtualScreen::Instance()
{
    // Created on first use and not deleted here; null if the allocation fails.
    static WindowsVirtualScreen* instance = new (std::nothrow) WindowsVirtualScreen;
    return instance;
}

void WindowsVirtualScreen::SetStartedByEngine(bool started)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    startedByEngine = started;
}

bool WindowsVirtualScreen::StartedByEngine()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return startedByEngine;
}

int WindowsVirtualScreen::ChosenIndex()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return chosenIndex;
}

RECT WindowsVirtualScreen::ChosenRect()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return chosenRect;
}

void WindowsVirtualScreen::Start(int)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Set before PlugIn and FillRects, which both test it: PlugIn gives up at 0 and FillRects
    // picks the second display only at 1.
    active = 1;
    {
        std::lock_guard<std::mutex> library(g_libraryLock);
        if (!g_library)
            g_library = dlopen(kLibraryName, RTLD_NOW);
        if (!g_library)
            g_library = dlopen((ProgramDirectory() + "/" + kLibraryName).c_str(), RTLD_NOW);
        if (!g_library) {
            WriteLog("Canot find Virtmon.dll\n", 3);
        } else {
            WriteLog("[Virtmon] Get Dll Methond.\n", 3);
            g_createVirtmon = reinterpret_cast<CreateVirtmonFn>(dlsym(g_library, "CreateVirtmon"));
            g_plugInMonitor = reinterpret_cast<PlugInMonitorFn>(dlsym(g_library, "PlugInMonitor"));
            g_plugOutMonitor = reinterpret_cast<PlugOutMonitorFn>(dlsym(g_library, "PlugOutMonitor"));
            g_destroyVirtmon = reinterpret_cast<DestroyVirtmonFn>(dlsym(g_library, "DestroyVirtmon"));
            // A device left by an earlier Start is kept: forgetting it would leak it plugged in.
            if (kestro::platform::IsWindowsVersion10() && !virtmonHandle && g_createVirtmon && g_destroyVirtmon) {
                // Created only when the destroy function was found as well, so Stop has the means
                // to release it.
                virtmonHandle = g_createVirtmon();
                WriteLog(virtmonHandle ? "[DeviceHandle ] Yes.\n" : "[DeviceHandle ] None.\n", 3);
            }
        }
    }
    WriteLog("[Virtual Screen] Start.\n", 1);
    PlugIn();

    // The fallback without a device; a desktop that is already extended is left alone, and Stop
    // then has nothing to restore.
    if (!virtmonHandle && active == 1 && !IsExtendedTopology()) {
        if (ApplyExtendTopology()) {
            extendAppliedHere = true;
            // Only a display that the extend turned on gets the smaller mode.
            if (IsExtendedTopology())
                kestro::platform::CurrentDisplayTopology()->SetExtendedSourceSize(1366, 768);
        }
    }
    FillRects();
}

void WindowsVirtualScreen::PlugIn()
{
    if (!virtmonHandle) {
        WriteLog(" s_hDeviceHandle==NULL\n", 3);
        return;
    }
    // A second Start without a Stop ends here once the monitor is confirmed; after an unconfirmed
    // attempt it tries again.
    if (active == 0 || pluggedIn == 1) {
        WriteLog(" s_hDeviceHandle!=NULL\n", 3);
        return;
    }
    PlugInMonitorFn plugIn;
    {
        std::lock_guard<std::mutex> library(g_libraryLock);
        plugIn = g_plugInMonitor;
    }
    // Zero from the library means success.
    if (plugIn && plugIn(virtmonHandle) == 0) {
        Pause(800);
        if (ApplyExtendTopology())
            extendAppliedHere = true;
        Pause(800);
        std::vector<RECT> rects;
        // The new display takes time to appear, so the layout is read up to ten times with 500 ms
        // after each miss. With the two 800 ms pauses that is 6.6 s of waiting at most, all under
        // the object's lock.
        for (int i = 0; i < 10; ++i) {
            ListSourceRects(&rects);
            if (rects.size() > 1) {
                pluggedIn = 1;
                break;
            }
            Pause(500);
        }
    }
    WriteLog(pluggedIn == 1 ? "PlugInMonitor OK\n" : "PlugInMonitor Err\n", 3);
}

void WindowsVirtualScreen::FillRects()
{
    if (!monitorRects)
        monitorRects = new std::vector<RECT>;
    ListSourceRects(monitorRects);
    // ListSourceRects yields at least one rectangle, so index 0 exists; index 1 needs a second one
    // and a running share.
    chosenIndex = monitorRects->size() >= 2 && active == 1 ? 1 : 0;
    chosenRect = (*monitorRects)[chosenIndex];
}

void WindowsVirtualScreen::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    active = 0;
    WriteLog("[Virtual Screen] Stop.\n", 1);
    PlugOutMonitorFn plugOut;
    DestroyVirtmonFn destroy;
    {
        // The pointers are copied out so that the slow calls and waits below do not hold the
        // library lock.
        std::lock_guard<std::mutex> library(g_libraryLock);
        plugOut = g_plugOutMonitor;
        destroy = g_destroyVirtmon;
    }
    // Only a device this object created is plugged out and destroyed, and only once.
    if (virtmonHandle && pluggedIn != 0 && plugOut && plugOut(virtmonHandle) == 0) {
        // Also reached with pluggedIn at -1, when a device exists but its display was never
        // confirmed. Waits up to 5 s for the layout to fall below two displays.
        std::vector<RECT> rects;
        for (int i = 0; i < 10; ++i) {
            ListSourceRects(&rects);
            if (rects.size() < 2) {
                pluggedIn = 0;
                break;
            }
            Pause(500);
        }
    }
    // FillRects allocates the list again on the next Start.
    delete monitorRects;
    monitorRects = nullptr;
    if (virtmonHandle && destroy) {
        // Destroying plugs out as well: a later Start plugs in afresh.
        destroy(virtmonHandle);
        // Back to the initial value, so PlugIn does not take the next device for one already
        // plugged in.
        pluggedIn = -1;
    }
    virtmonHandle = nullptr;
    startedByEngine = false;
    // Marks chosenRect as no longer valid; the rectangle itself keeps its old value.
    chosenIndex = 0;
    // The engine's own topology change does not outlive its share.
    if (extendAppliedHere) {
        // Runs after the device is gone and covers both paths, since PlugIn and the fallback set
        // the same flag.
        extendAppliedHere = false;
        RestoreInternalTopology();
    }
}
