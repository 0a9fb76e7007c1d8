// The C exports. Failures inside are caught here and logged; none is reported by a result.
#include "App.h"
#include "CapturableWindows.h"
#include "GrabwinCallbacks.h"

#include <exception>

namespace {

// Runs the work of an export and turns any exception into a log line, since none may pass into a C
// host.
template <typename F>
void Guarded(const char* name, F&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        GrabwinLog("%s failed: %s.\n", name, e.what());
    } catch (...) {
        GrabwinLog("%s failed.\n", name);
    }
}

} // namespace

extern "C" {

// Does nothing: the first start opens the display connection itself.
void InitialCaptureParam(void)
{
}

void StartMicroSoftCapture(GrabwinWindow window)
{
    // The bool result is dropped here, so the host learns of a failed start through the log alone.
    Guarded("StartMicroSoftCapture", [window] { App::Instance().StartCaptureForWindow(window); });
}

void StopGrabwin(void)
{
    Guarded("StopGrabwin", [] { App::Instance().StopCapture(); });
}

// Passing null registers nothing and answers the callback kept, which is null before the first
// registration.
RgbFrameCallback SetRgbFrameCallBackFunction(RgbFrameCallback callback)
{
    return StoreFrameCallback(callback);
}

RequestUIChangeFrameSizeCallback SetRequestUIChangeFrameSizeCallback(RequestUIChangeFrameSizeCallback callback)
{
    return StoreResizeRequestCallback(callback);
}

GrabwinLogCallback SetGrabwinLog(GrabwinLogCallback callback)
{
    return StoreLogCallback(callback);
}

void UIChangeFrameSize(void)
{
    Guarded("UIChangeFrameSize", [] { App::Instance().ChangeFrameSize(); });
}

void GetRunningWindowsInfo(std::vector<WindowInfo>* windows)
{
    if (!windows)
        return;
    // The assignment comes after the list is complete, so an exception while building it leaves
    // the caller's array as it was.
    Guarded("GetRunningWindowsInfo", [windows] { *windows = RunningWindowsInfo(); });
}

} // extern "C"
