// The platform-neutral half of the capture pipeline: share settings, the thread life cycle
// (producer, consumer, window-size watcher, restart) and the two frame pools.
//
// Threads: Start, Stop and the setters run on the session's control thread (or on the
// restart thread); ProducerThread, ConsumerThread and WatchSharedWindow run on threads of
// their own. Start and Stop are serialised. Both sides wait on one mutex with predicates, so
// no wake-up is lost between a look at a pool and the wait.
#pragma once

#include "display/Rect.h"
#include "media/FramePool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

class OpenH264Encoder;

// X window id; 1 stands for the extended screen, the root window for the primary screen.
using MirrorWindow = uint32_t;

// The session's video parameters as the user set them (-1 when not set).
class UserVideoParameters {
public:
    virtual int UserWidth() const = 0;
    virtual int UserHeight() const = 0;
    virtual int UserBitRate() const = 0;

protected:
    ~UserVideoParameters() = default;
};

// Receives every encoded NAL unit (Annex B, with its start code); may block the encoder.
using PacketCallback = std::function<void(const unsigned char* data, int length)>;
// Told the encode size whenever the encoder is (re)created for a new frame size.
using DisplaySizeCallback = std::function<void(int width, int height)>;

class MirrorBase {
public:
    MirrorBase();
    virtual ~MirrorBase();
    MirrorBase(const MirrorBase&) = delete;
    MirrorBase& operator=(const MirrorBase&) = delete;

    void SetEncoderParameters(int width, int height, float frameRate, int gop, int bitRate);
    void SetShareType(int type);
    void SetTargetWindow(MirrorWindow window);
    void SetUserParameterSource(UserVideoParameters* session);
    // Kept only while no callback is stored; the first one also serves the hardware path.
    void SetPacketCallback(PacketCallback callback);
    void SetDisplaySizeCallback(DisplaySizeCallback callback);
    int GetShareType() const { return shareType.load(); }
    MirrorWindow GetTargetWindow() const { return targetWindow.load(); }

    void Start();
    // Must not run on a pipeline thread; returns after every thread it started has ended.
    void Stop();
    virtual bool IsRunning() = 0;

    // Pause and play: a paused consumer keeps its frame until play or stop.
    void SetPlaying(bool play);
    bool IsPlaying() const { return playing.load(); }
    // The next frame the consumer encodes becomes a key frame (any thread).
    void RequestKeyFrame() { keyFrameRequested = true; }
    void SetWatcherEnabled(bool enabled) { watcherEnabled = enabled; }

    // The process-wide copy of the first packet callback.
    static PacketCallback GlobalPacketCallback();

protected:
    virtual void ProducerThread() = 0;
    virtual void ConsumerThread() = 0;
    virtual void CreateFramePools() {}
    virtual void ReleaseFramePools() {}
    virtual bool NeedsSoftwareEncoder() = 0;
    // True when the hardware path runs (or already ran) for this share.
    virtual bool StartIntelEncoder() = 0;
    virtual bool StopIntelEncoder() = 0;

    // generation is the share's Stop count when it started: a later Stop cancels its restart.
    void WatchSharedWindow(uint64_t generation);
    // For the destructor of the derived class, after its Stop.
    void JoinRestartThread();
    void RestartMirror(uint64_t generation);

    // Waits on stateChanged until the time passes or the share stops; false when it stopped.
    bool WaitWhileRunning(std::chrono::steady_clock::duration duration);
    // Wakes the other side after a change to one of its pools.
    void NotifyFreeFrame();
    void NotifyFrameReady();

    std::atomic<bool> running{false};
    RECT captureRect{};
    // One mutex for both sides' waits (and the other waits of the share).
    std::mutex pipelineMutex;
    std::condition_variable freeFrameAvailable;
    std::condition_variable frameReady;
    std::condition_variable stateChanged;
    std::unique_ptr<OpenH264Encoder> encoder;
    std::atomic<int32_t> encodeWidth{0};
    std::atomic<int32_t> encodeHeight{0};
    std::atomic<int32_t> frameRate{0};
    std::atomic<int32_t> bitRate{0};
    std::atomic<int32_t> gop{0};
    std::atomic<int32_t> shareType{RIVECAST_SHARE_PRIMARY};
    std::atomic<MirrorWindow> targetWindow{0};
    std::unique_ptr<std::thread> producerThread;
    std::unique_ptr<std::thread> consumerThread;
    std::unique_ptr<std::thread> watcherThread;
    std::atomic<bool> watcherEnabled{true};
    UserVideoParameters* userParameters = nullptr;
    PacketCallback packetCallback;
    DisplaySizeCallback displaySizeCallback;
    std::unique_ptr<FramePool<AVFrame>> freePool;
    std::unique_ptr<FramePool<AVFrame>> readyPool;
    std::atomic<bool> forceGdi{false};
    std::atomic<bool> softwarePath{true};
    std::atomic<bool> playing{true};
    std::atomic<bool> keyFrameRequested{false};
    // Guards the two callbacks, which the consumer copies when it starts.
    std::mutex callbackMutex;

private:
    void StartLocked();
    void StopLocked();

    // Start and Stop run one at a time; a restart runs both under one hold.
    std::mutex lifecycleMutex;
    // Counts Stop calls, so a restart decided before a Stop does not start the share again.
    // Raised before the Stop takes the lifecycle lock, so a waiting restart can see it.
    std::atomic<uint64_t> shareGeneration{0};
    std::mutex restartMutex;
    std::unique_ptr<std::thread> restartThread;
};
