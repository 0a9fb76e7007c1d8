// Sends the encoded video of a share on a thread of its own, so that a receiver that reads
// slowly or not at all never holds the encoder: the encoder hands each unit over and goes on.
//
// A unit that cannot be sent is tried again (after 100 ms for "not sent", after a short pause
// for any other failure) until its own deadline passes, then given up; a unit "not sent" that
// opens no key frame is given up at once (the connection is down or new, and only a key frame
// helps its receiver). Units that find the queue
// full, or its oldest unit waiting too long, are dropped with what waits. After any loss the units up to the next key frame are dropped too, and a key
// frame is asked of the encoder, so that the receiver's picture recovers instead of showing
// references it never got.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class VideoSender {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one unit: 0 sent, 9 not sent, anything else a failure.
    using Send = std::function<int(const unsigned char* data, int length, int timestamp)>;
    using RequestKeyFrame = std::function<void()>;

    struct Limits {
        size_t units = 32;
        size_t bytes = 4u << 20;
        // A picture this late is of no use on a live screen.
        std::chrono::milliseconds maxAge{1000};
        std::chrono::milliseconds deadline{3000};
        std::chrono::milliseconds notSentPause{100};
        std::chrono::milliseconds failurePause{10};
    };

    // Statistics of the current share (reset by Begin).
    struct Counters {
        uint64_t sent = 0;
        uint64_t retries = 0;
        uint64_t dropped = 0;     // units lost: queue full, deadline, or waiting for a key frame
        uint64_t keyRequests = 0;
    };

    VideoSender(Send send, RequestKeyFrame requestKeyFrame);
    VideoSender(Send send, RequestKeyFrame requestKeyFrame, Limits limits);
    ~VideoSender();
    VideoSender(const VideoSender&) = delete;
    VideoSender& operator=(const VideoSender&) = delete;

    // A share starts: anything left from an earlier one is forgotten.
    void Begin();
    // The share ends: queued units are dropped and a unit being retried is given up at once.
    // Never waits for a send in progress.
    void End();
    // Queues a copy of one Annex B unit; false when it was dropped.
    bool Push(const unsigned char* data, int length, int timestamp);
    Counters Statistics() const;
    // Waits until the queue is empty and no send is in progress (for tests and measurements).
    bool WaitIdle(std::chrono::milliseconds timeout) const;

private:
    struct Unit {
        std::vector<unsigned char> bytes;
        int timestamp;
        uint64_t generation;
        Clock::time_point queuedAt;
    };
    static bool StartsKeyFrame(const unsigned char* data, int length);
    void Loop();
    // With lock held: a unit was lost; drop until the next key frame and ask for one.
    void LostLocked();
    // Sleeps for pause unless the unit's share ended; false when it ended.
    bool PauseLocked(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds pause, uint64_t generation);

    const Send send;
    const RequestKeyFrame requestKeyFrame;
    const Limits limits;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::deque<Unit> queue;
    size_t queuedBytes = 0;
    bool waitingForKey = false;
    // Between Begin and End: a unit the encoder hands over after the share's end is not sent
    // (its stamp may come from the share's clock after it was reset).
    bool accepting = false;
    bool sending = false;
    bool stopping = false;
    uint64_t generation = 0;
    Counters counters;
    std::thread thread;
};
