// The platform-neutral half of the capture pipeline: share settings, the thread life cycle
// (producer, consumer, window-size watcher, restart) and the two frame pools.
//
// Threads: Start, Stop and the setters run on the session's control thread (or on the
// restart thread); ProducerThread, ConsumerThread and WatchSharedWindow run on threads of
// their own. Start and Stop are serialised. The pipeline's state (stopped, running, paused,
// restarting) lives under one mutex with one condition variable; every wait, both sides' looks
// at the pools included, is a predicate wait on it, so no wake-up is lost. The watcher asks
// for a restart; the restart thread, which Stop joins, carries it out.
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
    bool IsPlaying() const;
    // Waits while the share runs paused, until play, stop, or abandon() answers true after a
    // Wake. True when the share runs and plays.
    bool WaitWhilePaused(const std::function<bool()>& abandon);
    // Makes every waiter look at its condition again.
    void Wake();
    // The next frame the consumer encodes becomes a key frame (any thread).
    void RequestKeyFrame() { keyFrameRequested = true; }
    void SetWatcherEnabled(bool enabled) { watcherEnabled = enabled; }

    // The process-wide copy of the first packet callback.
    static PacketCallback GlobalPacketCallback();

protected:
    struct EncoderParameters {
        int width = 0, height = 0, frameRate = 0, gop = 0, bitRate = 0;
    };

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

    // The pipeline's threads go on (running, paused or about to restart).
    bool Running() const;
    EncoderParameters Encoding() const;
    UserVideoParameters* UserParameters() const { return userParameters; }
    // The share was to be extended, but no second monitor came.
    void ShareThePrimaryScreenInstead() { shareType = RIVECAST_SHARE_PRIMARY; }
    bool SoftwarePath() const { return softwarePath.load(); }
    bool ForceGdi() const { return forceGdi.load(); }
    void SetForceGdi(bool force) { forceGdi = force; }
    bool TakeKeyFrameRequest() { return keyFrameRequested.exchange(false); }
    PacketCallback Packets() const;
    DisplaySizeCallback DisplaySizes() const;
    // Only between Start and Stop, on the pipeline's threads (or the owner's).
    FramePool<AVFrame>& FreePool() { return *freePool; }
    FramePool<AVFrame>& ReadyPool() { return *readyPool; }
    size_t FreeFrameCount() const { return freePool ? freePool->Count() : 0; }
    size_t ReadyFrameCount() const { return readyPool ? readyPool->Count() : 0; }

    // Waits until the time passes or the share stops; false when it stopped.
    bool WaitWhileRunning(std::chrono::steady_clock::duration duration);
    bool WaitWhileRunningUntil(std::chrono::steady_clock::time_point until);
    // The producer's wait for a free frame and the consumer's for a ready one (each wakes the
    // other side first); false when the share stopped.
    bool WaitForFreeFrame();
    bool WaitForReadyFrame();
    // A paused consumer keeps its frame until play or stop.
    void WaitUntilPlaying();
    // Wakes the other side after a change to one of its pools.
    void NotifyFreeFrame();
    void NotifyFrameReady();

private:
    enum class PipelineState { Stopped, Running, Paused, Restarting };

    void StartLocked();
    void StopLocked();
    void SetState(PipelineState next);
    bool WaitForFrameIn(const FramePool<AVFrame>& pool);
    // Running, or Paused when a pause was asked for; answers the share's generation.
    uint64_t EnterRunningState();
    // Posted by the watcher; carried out by the restart thread.
    void RequestRestart(uint64_t generation);
    void CarryOutRestarts(uint64_t generation);

    std::atomic<int32_t> encodeWidth{0};
    std::atomic<int32_t> encodeHeight{0};
    std::atomic<int32_t> frameRate{0};
    std::atomic<int32_t> bitRate{0};
    std::atomic<int32_t> gop{0};
    std::atomic<int32_t> shareType{RIVECAST_SHARE_PRIMARY};
    std::atomic<MirrorWindow> targetWindow{0};
    std::atomic<bool> watcherEnabled{true};
    UserVideoParameters* userParameters = nullptr;
    std::atomic<bool> forceGdi{false};
    std::atomic<bool> softwarePath{true};
    std::atomic<bool> keyFrameRequested{false};

    // The state, written under stateMutex, read anywhere.
    mutable std::mutex stateMutex;
    std::condition_variable stateChanged;
    std::atomic<PipelineState> state{PipelineState::Stopped};
    // Play or pause as last asked, kept across a stop: a share started paused starts Paused.
    bool playWanted = true;
    // Counts Stop calls, so a restart asked for before a Stop does not start the share again.
    // Written under stateMutex.
    std::atomic<uint64_t> shareGeneration{0};
    std::unique_ptr<std::thread> restartThread;

    std::unique_ptr<std::thread> producerThread;
    std::unique_ptr<std::thread> consumerThread;
    std::unique_ptr<std::thread> watcherThread;
    std::unique_ptr<FramePool<AVFrame>> freePool;
    std::unique_ptr<FramePool<AVFrame>> readyPool;
    // Guards the two callbacks, which the consumer copies when it starts.
    mutable std::mutex callbackMutex;
    PacketCallback packetCallback;
    DisplaySizeCallback displaySizeCallback;
    // Start, Stop and a restart run one at a time.
    std::mutex lifecycleMutex;
};
