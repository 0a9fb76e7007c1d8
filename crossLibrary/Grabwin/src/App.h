// The library's one capture owner: the display connection (made on the first start and kept,
// like a capture device) and the current session.
//
// Threads: host threads call in. Starts and stops run one at a time; the session pointer is
// guarded on its own, so a resize answer given from inside a callback never waits for a stop
// that is joining the capture thread.
#pragma once

#include "WindowCaptureSession.h"
#include "x11/X11Connection.h"

#include <memory>
#include <mutex>

class App {
public:
    static App& Instance();
    App() = default;
    ~App();

    // Replaces a running capture; false (logged) when no capture could start.
    bool StartCaptureForWindow(kestro::platform::WindowId window);
    void StopCapture();
    void ChangeFrameSize();

private:
    bool CreateCaptureDevice();
    std::shared_ptr<WindowCaptureSession> TakeSession();

    std::unique_ptr<kestro::platform::X11Connection> device;
    std::mutex lifecycleMutex;
    std::mutex sessionLock;
    std::shared_ptr<WindowCaptureSession> session;
};
