/*
 * Queues encoded video units and sends them in order from one thread, so the encoder's thread does
 * not wait for the network. Push copies a unit into a bounded queue; Loop takes it out and retries
 * until it is sent, given up or outdated. After a loss the queue is emptied and units are refused
 * until a key frame arrives. Begin and End raise the generation, which marks a unit still being
 * sent as belonging to an earlier run.
 */
#include "session/VideoSender.h"

#include "EngineLog.h"

namespace {

// Any nonzero result of send is a failure; this one has its own retry pause and ends the attempts
// at once for a unit that does not open a key frame.
constexpr int kNotSent = 9;

// Reads the H.264 unit type from the low five bits after a 4- or 3-byte start code: 00 00 00 01 67
// gives 0x67 & 0x1f = 7. Without a start code and a byte behind it the result is -1.
int NalType(const unsigned char* data, int length)
{
    if (length > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)
        return data[4] & 0x1f;
    if (length > 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        return data[3] & 0x1f;
    return -1;
}

} // namespace

VideoSender::VideoSender(Send send, RequestKeyFrame requestKeyFrame)
    : VideoSender(std::move(send), std::move(requestKeyFrame), Limits{})
{
}

VideoSender::VideoSender(Send send, RequestKeyFrame requestKeyFrame, Limits limits)
    : send(std::move(send))
    , requestKeyFrame(std::move(requestKeyFrame))
    , limits(limits)
{
    // Started in the body, when all members are constructed, because Loop uses them at once.
    thread = std::thread([this] { Loop(); });
}

VideoSender::~VideoSender()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        ++generation;
        changed.notify_all();
    }
    thread.join();
}

bool VideoSender::StartsKeyFrame(const unsigned char* data, int length)
{
    // A key frame comes as parameter sets and an IDR slice; any of them may open it.
    const int type = NalType(data, length);
    return type == 5 || type == 7 || type == 8;
}

void VideoSender::Begin()
{
    std::lock_guard<std::mutex> guard(lock);
    ++generation;
    queue.clear();
    queuedBytes = 0;
    waitingForKey = false;
    accepting = true;
    counters = {};
    changed.notify_all();
}

// Does not wait for a unit that is being sent; the new generation only stops its retries. WaitIdle
// waits for it.
void VideoSender::End()
{
    std::lock_guard<std::mutex> guard(lock);
    ++generation;
    accepting = false;
    counters.dropped += queue.size();
    queue.clear();
    queuedBytes = 0;
    changed.notify_all();
}

bool VideoSender::Push(const unsigned char* data, int length, int timestamp)
{
    if (!data || length <= 0)
        return false;
    bool askForKey = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!accepting) {
            ++counters.dropped;
            return false;
        }
        const bool key = StartsKeyFrame(data, length);
        if (waitingForKey && !key) {
            ++counters.dropped;
            return false;
        }
        const auto now = Clock::now();
        // Any one limit is enough, and the new unit is lost too, even a key frame. With a limit of
        // 3 units and 3 waiting, a fourth Push adds 4 to dropped and 1 to keyRequests. Later units
        // without a key frame are refused above without another request.
        if (queue.size() >= limits.units || queuedBytes + static_cast<size_t>(length) > limits.bytes
            || (!queue.empty() && now - queue.front().queuedAt > limits.maxAge)) {
            ++counters.dropped;
            LostLocked();
            askForKey = true;
        } else {
            waitingForKey = false;
            queue.push_back({std::vector<unsigned char>(data, data + length), timestamp, generation, now});
            queuedBytes += static_cast<size_t>(length);
            changed.notify_all();
        }
    }
    // Called after the lock is released, so the callback may call back into this object without
    // deadlock.
    if (askForKey) {
        WriteLog("[Video] Frame dropped, key frame requested.\n", 1);
        requestKeyFrame();
    }
    return !askForKey;
}

// The caller holds the lock and has already counted the lost unit itself; only the units waiting
// behind it are added here.
void VideoSender::LostLocked()
{
    waitingForKey = true;
    ++counters.keyRequests;
    // What waits behind the lost unit refers to it: only a new key frame helps.
    counters.dropped += queue.size();
    queue.clear();
    queuedBytes = 0;
}

// Returns false when the unit must be given up. A Push also signals changed, but the condition
// keeps that from cutting the pause short.
bool VideoSender::PauseLocked(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds pause, uint64_t unitGeneration)
{
    changed.wait_for(guard, pause, [&] { return stopping || generation != unitGeneration; });
    return !stopping && generation == unitGeneration;
}

void VideoSender::Loop()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        Unit unit = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= unit.bytes.size();
        sending = true;
        // Counted from leaving the queue and tested only after a failed send, so each unit gets at
        // least one attempt. With a 100 ms deadline, 40 ms pauses and instant failures, attempts
        // fall at 0, 40, 80 and 120 ms.
        const auto deadline = Clock::now() + limits.deadline;
        bool delivered = false;
        for (;;) {
            guard.unlock();
            const int r = send(unit.bytes.data(), static_cast<int>(unit.bytes.size()), unit.timestamp);
            guard.lock();
            if (r == 0) {
                delivered = true;
                break;
            }
            if (generation != unit.generation || stopping || Clock::now() >= deadline)
                break;
            // Not sent: the connection is down or new, and the receiver's picture can only start
            // again from a key frame; waiting with any other unit is of no use.
            if (r == kNotSent && !StartsKeyFrame(unit.bytes.data(), static_cast<int>(unit.bytes.size())))
                break;
            ++counters.retries;
            if (!PauseLocked(guard, r == kNotSent ? limits.notSentPause : limits.failurePause, unit.generation))
                break;
        }
        sending = false;
        if (delivered) {
            // A unit given up because of a new generation or the shutdown takes neither branch, so
            // an old run's failure cannot empty the new run's queue.
            ++counters.sent;
        } else if (generation == unit.generation && !stopping) {
            ++counters.dropped;
            LostLocked();
            guard.unlock();
            WriteLog("[Video] Frame not sent in time, key frame requested.\n", 1);
            requestKeyFrame();
            guard.lock();
        }
        // Wakes WaitIdle, which needs both an empty queue and sending cleared, as the unit being
        // sent is no longer in the queue.
        changed.notify_all();
    }
}

VideoSender::Counters VideoSender::Statistics() const
{
    std::lock_guard<std::mutex> guard(lock);
    return counters;
}

bool VideoSender::WaitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [&] { return queue.empty() && !sending; });
}
