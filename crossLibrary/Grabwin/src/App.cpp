/*
 * Starts, replaces and stops the one running capture and passes resize answers to it. A start
 * opens the display connection if none is kept, closes the old session and only then builds a new
 * one. Starts and stops hold lifecycleMutex throughout, while sessionLock covers just the moments
 * the pointer is read or swapped.
 */
#include "App.h"

#include "GrabwinCallbacks.h"

// Made when the library loads, destroyed (its session closed) when it unloads.
App g_app;

App& App::Instance()
{
    return g_app;
}

App::~App()
{
    StopCapture();
}

bool App::CreateCaptureDevice()
{
    auto connection = std::make_unique<kestro::platform::X11Connection>();
    if (!*connection) {
        GrabwinLog("Capture device failed: no display.\n");
        return false;
    }
    if (!kestro::platform::CompositeWindowCapture::Supported(connection->Get())) {
        GrabwinLog("Capture device failed: the display lacks Composite, Damage or MIT-SHM.\n");
        return false;
    }
    // Kept only once the checks pass, so after a failure the next start tries again.
    device = std::move(connection);
    return true;
}

// Empties the member under the lock, so the caller can join the session's thread with sessionLock
// free; a callback on that thread may need it in ChangeFrameSize.
std::shared_ptr<WindowCaptureSession> App::TakeSession()
{
    std::lock_guard lock(sessionLock);
    return std::move(session);
}

bool App::StartCaptureForWindow(kestro::platform::WindowId window)
{
    std::lock_guard lifecycle(lifecycleMutex);
    if (!device && !CreateCaptureDevice())
        return false;
    // The old thread must be gone before the connection serves a new window. A start that fails
    // after this leaves no capture running.
    if (auto old = TakeSession())
        old->Close();
    if (!kestro::platform::WindowExists(window)) {
        GrabwinLog("Capture item failed: window %u does not exist.\n", window);
        return false;
    }
    auto fresh = std::make_shared<WindowCaptureSession>(device->Get(), window);
    if (fresh->Closed()) {
        GrabwinLog("Capture session failed: window %u cannot be captured (object closed).\n", window);
        return false;
    }
    fresh->StartCapture();
    std::lock_guard lock(sessionLock);
    session = std::move(fresh);
    return true;
}

void App::StopCapture()
{
    std::lock_guard lifecycle(lifecycleMutex);
    if (auto old = TakeSession())
        old->Close();
}

void App::ChangeFrameSize()
{
    std::shared_ptr<WindowCaptureSession> current;
    {
        std::lock_guard lock(sessionLock);
        // The copy keeps the session alive if a stop takes it meanwhile.
        current = session;
    }
    if (!current)
        return;
    GrabwinLog(" [UI] Resize One Frame...\n");
    current->ResizeFrame();
}
