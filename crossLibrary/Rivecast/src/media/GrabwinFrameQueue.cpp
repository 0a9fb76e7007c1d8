/*
 * Copies captured BGRA pictures into heap records and passes them from a capture callback to a
 * consumer that waits with a time limit. OnFrame crops, copies and queues under the mutex, then
 * signals data; Take removes a record under the same mutex, then signals space. Turning the queue
 * inactive makes both sides give up, but records already queued stay until Drain or the destructor
 * frees them.
 */
#include "media/GrabwinFrameQueue.h"

#include "media/WindowMirrorFrameDealer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Larger than any screen this system captures: a record past it is not a window picture.
constexpr int kMaxSide = 16384;

// Rounds down to a multiple of 16: 1080 becomes 1072, and a side below 16 becomes 0, which OnFrame
// drops.
int CutTo16(int value)
{
    return value - value % 16;
}

} // namespace

// Made when the engine loads, before Grabwin is loaded, so it outlives Grabwin's capture at exit.
GrabwinFrameQueue g_grabwinFrames;

GrabwinFrameQueue& GrabwinFrameQueue::Instance()
{
    return g_grabwinFrames;
}

GrabwinFrameQueue::~GrabwinFrameQueue()
{
    DrainLocked();
}

void FreeGrabwinFrame(MSStruct* record)
{
    WindowMirrorFrameDealer dealer;
    dealer.Destroy(&record);
}

void GrabwinFrameQueue::SetActive(bool wanted)
{
    {
        // The flag is atomic, yet it changes under the mutex so that a waiter cannot test the old
        // value and then miss the wake-up.
        std::lock_guard lock(mutex);
        active = wanted;
    }
    WakeAll();
}

void GrabwinFrameQueue::WakeAll()
{
    data.notify_all();
    space.notify_all();
}

void GrabwinFrameQueue::Drain()
{
    {
        std::lock_guard lock(mutex);
        DrainLocked();
    }
    space.notify_all();
}

void GrabwinFrameQueue::DrainLocked()
{
    MSStruct* record = nullptr;
    while (queue.Count() != 0 && queue.TryDequeue(record))
        FreeGrabwinFrame(record);
}

void GrabwinFrameQueue::OnFrame(const unsigned char* bgra, int pitch, int width, int height)
{
    // The library's record is checked before any copy.
    if (!bgra || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<long>(pitch) < static_cast<long>(width) * 4)
        return;
    std::unique_lock lock(mutex);
    if (!active)
        return;
    // When the queue is still full after the wait, the new frame is dropped and the queued ones
    // stay.
    if (queue.Count() >= kBound) {
        data.notify_one();
        const bool roomMade = space.wait_for(lock, std::chrono::seconds(1),
                                             [this] { return !active || queue.Count() < kBound; });
        if (!roomMade)
            return;
    }
    if (!active)
        return;
    const int w16 = CutTo16(width);
    const int h16 = CutTo16(height);
    if (w16 == 0 || h16 == 0)
        return;
    auto* record = static_cast<MSStruct*>(std::calloc(1, sizeof(MSStruct)));
    if (!record)
        return;
    const size_t row = static_cast<size_t>(w16) * 4;
    const size_t bytes = row * static_cast<size_t>(h16);
    record->pixels = static_cast<unsigned char*>(std::malloc(bytes));
    if (!record->pixels) {
        std::free(record);
        return;
    }
    // Rows are copied singly because the source pitch may exceed the packed row: width 1366 is cut
    // to 1360, so a row is 5440 bytes while pitch is at least 5464.
    for (int y = 0; y < h16; ++y)
        std::memcpy(record->pixels + row * y, bgra + static_cast<size_t>(pitch) * y, row);
    // The largest picture, 16384 by 16384, takes 1073741824 bytes, which still fits in int32_t.
    record->size = static_cast<int32_t>(bytes);
    record->width = w16;
    record->height = h16;
    if (!queue.TryEnqueue(record)) {
        FreeGrabwinFrame(record);
        return;
    }
    data.notify_one();
}

MSStruct* GrabwinFrameQueue::Take(std::chrono::milliseconds timeout, const std::function<bool()>& keepWaiting)
{
    std::unique_lock lock(mutex);
    if (!active)
        return nullptr;
    if (queue.Count() == 0) {
        space.notify_one();
        // keepWaiting runs with the mutex held, so it must not call SetActive, Drain or Take on
        // this queue.
        data.wait_for(lock, timeout, [&] { return !active || queue.Count() > 0 || !keepWaiting(); });
    }
    MSStruct* record = nullptr;
    if (!active || !queue.TryDequeue(record))
        return nullptr;
    lock.unlock();
    space.notify_one();
    return record;
}

extern "C" void OnGrabwinRgbFrame(const unsigned char* bgra, int pitch, int width, int height)
{
    GrabwinFrameQueue::Instance().OnFrame(bgra, pitch, width, height);
}
