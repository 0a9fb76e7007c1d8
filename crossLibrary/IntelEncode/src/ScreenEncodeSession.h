// One share: a thread that grabs the screen at the frame rate, encodes it and pushes each
// access unit into the caller's queue until stopped, the queue stops or encoding fails.
#pragma once

#include "H264Encoder.h"
#include "IntelEncodeDLL.h"

#include <atomic>
#include <memory>
#include <thread>

struct ShareParameters {
    bool cursor = true;
    bool extended = false;
    int mode = 0;
    void* queue = nullptr;
    int width = 0;
    int height = 0;
    int frameRate = 30;
    int kilobytesPerSecond = 0;
};

// After packets packets, report status and stop encoding (a test setting).
struct InjectedFault {
    int packets = -1;
    int status = 0;
};

// Status handed to the error callback.
enum EncodeFailure { CaptureFailed = 1, EncoderFailed = 2 };

class ScreenEncodeSession : public std::enable_shared_from_this<ScreenEncodeSession> {
public:
    ScreenEncodeSession(const BackendChoice& backend, const ShareParameters& parameters,
                        IntelEncodeErrorCallback onError, InjectedFault fault);
    ~ScreenEncodeSession();
    ScreenEncodeSession(const ScreenEncodeSession&) = delete;
    ScreenEncodeSession& operator=(const ScreenEncodeSession&) = delete;

    bool Start();
    // Returns once the thread no longer touches the queue. Called on the thread itself (from
    // inside the error callback), it lets the thread end on its own.
    void Stop();

private:
    void Run();
    // Waits until the time or a stop; false on stop.
    bool WaitUntil(int64_t dueMicroseconds);
    void Fail(int status);

    BackendChoice backend;
    ShareParameters parameters;
    IntelEncodeErrorCallback onError;
    InjectedFault fault;
    int stopFd = -1;
    std::thread thread;
};

// Frames captured since the library was loaded.
int CapturedFrames();
// Bytes of packets made since the library was loaded.
int64_t EncodedBytes();
