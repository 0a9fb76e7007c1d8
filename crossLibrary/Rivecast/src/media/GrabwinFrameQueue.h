// Window frames from Grabwin on their way to the producer: one ring of MSStruct records
// (capacity 15, at most 4 waiting) with one mutex and two condition variables, "data" (a frame
// was queued) and "space" (a frame was taken). Made when the engine library loads.
//
// Threads: Grabwin's capture thread queues (OnGrabwinRgbFrame), the producer takes; the
// session's threads switch GrabwinActive. Every wait is bounded and looks at its condition
// again when it wakes.
#pragma once

#include "media/FrameQueue.h"
#include "media/MSStruct.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class GrabwinFrameQueue {
public:
    static constexpr size_t kBound = 4;

    static GrabwinFrameQueue& Instance();
    GrabwinFrameQueue() = default;
    ~GrabwinFrameQueue();

    // Frames from Grabwin are wanted (or no longer); wakes both sides either way.
    void SetActive(bool active);
    bool Active() const { return active.load(); }
    // Frees every record waiting (those of a share that ended).
    void Drain();
    size_t Count() const { return queue.Count(); }

    void OnFrame(const unsigned char* bgra, int pitch, int width, int height);
    // The next record, waiting up to timeout; null when none came, frames are not wanted, or
    // keepWaiting answered false. The caller frees the record with FreeGrabwinFrame.
    MSStruct* Take(std::chrono::milliseconds timeout, const std::function<bool()>& keepWaiting);
    // Wakes both sides, so that a waiter looks at its condition again.
    void WakeAll();

private:
    void DrainLocked();

    FrameQueue<MSStruct> queue{15};
    std::mutex mutex;
    std::condition_variable data;
    std::condition_variable space;
    std::atomic<bool> active{false};
};

void FreeGrabwinFrame(MSStruct* record);

// Grabwin's frame callback: queues a copy cut to multiples of 16, waiting at most 1 s for space.
extern "C" void OnGrabwinRgbFrame(const unsigned char* bgra, int pitch, int width, int height);
