// The capture of one window: its composite capture (the "frame pool"), the capture thread that
// delivers pictures, and the resize handshake with the host. A size change is not followed at
// once: frames are dropped until the new size has held for half a second, then the host is
// asked and the thread waits (at most 5 s at a time) for its answer, UIChangeFrameSize, which
// re-creates the pool at the new size.
//
// Threads: the owner (App) starts, resizes and closes from host threads; the capture thread
// alone uses the X connection once it runs, so a re-creation asked by the host is carried out
// by the thread at its next turn. sessionMutex guards the size state and the waits, and is
// never held while a host callback runs.
#pragma once

#include "x11/WindowCapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct CaptureSize {
    int width = 0;
    int height = 0;
    bool operator!=(const CaptureSize& other) const { return width != other.width || height != other.height; }
};

class WindowCaptureSession {
public:
    // Opens the capture of window on the device's connection; Closed() answers whether that failed.
    WindowCaptureSession(Display* device, kestro::platform::WindowId window);
    ~WindowCaptureSession();
    WindowCaptureSession(const WindowCaptureSession&) = delete;
    WindowCaptureSession& operator=(const WindowCaptureSession&) = delete;

    bool Closed() const { return closed.load(); }
    void StartCapture();
    // Ends the thread (joined), then releases the capture once. Not on the capture thread.
    void Close();
    // The host's answer to a resize request, or a re-creation at the present size.
    void ResizeFrame();

private:
    void CaptureThread();
    // Waits up to duration, or until the session stops or (when answered is set) the host answers.
    void Pause(std::chrono::milliseconds duration, bool untilAnswered);
    void Deliver();
    void Wake();

    kestro::platform::WindowId item;
    kestro::platform::CompositeWindowCapture framePool;
    CaptureSize lastContentSize;
    Display* device;
    std::atomic<bool> closed{false};
    std::atomic<bool> running{false};
    std::mutex sessionMutex;
    std::condition_variable resizeAnswered;
    std::thread captureThread;
    CaptureSize poolSize;
    std::atomic<bool> resizeRequested{false};
    bool recreatePool = false; // under sessionMutex
    int wakeFd = -1;           // eventfd: wakes the thread's wait on the connection
    std::mutex closeMutex;
};
