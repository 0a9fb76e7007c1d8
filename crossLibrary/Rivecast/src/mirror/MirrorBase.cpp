/*
 * Runs a screen share either on the Intel hardware encoder or on a software pipeline of a producer
 * and a consumer thread with a free and a ready frame pool. Start, Stop and restarts serialise on
 * lifecycleMutex, while pipelineMutex covers changes to the flags and pools that waiting threads
 * look at. An optional watcher thread polls the shared window and, when its size changes, spawns a
 * restart thread that stops and starts the share again. Stop raises shareGeneration, which tells a
 * late restart that its share has ended.
 */
#include "mirror/MirrorBase.h"

#include "EngineLog.h"
#include "media/VideoAVFrameDealer.h"
#include "mirror/MirrorWindowQuery.h"
#include "media/OpenH264Encoder.h"

#include <pthread.h>

namespace {

std::mutex globalCallbackMutex;
PacketCallback globalPacketCallback;

} // namespace

MirrorBase::MirrorBase() = default;

MirrorBase::~MirrorBase() = default;

void MirrorBase::JoinRestartThread()
{
    std::unique_ptr<std::thread> restart;
    {
        // The pointer is moved out under the lock but joined after its release: the restart thread
        // may be joining the watcher, which takes restartMutex itself, so holding it here could
        // deadlock.
        std::lock_guard lock(restartMutex);
        restart = std::move(restartThread);
    }
    if (restart && restart->joinable())
        restart->join();
}

void MirrorBase::SetEncoderParameters(int width, int height, float rate, int groupSeconds, int bits)
{
    encodeWidth = width;
    encodeHeight = height;
    // The fraction is cut off, so 29.97 is kept as 29.
    frameRate = static_cast<int32_t>(rate);
    gop = groupSeconds;
    bitRate = bits;
}

void MirrorBase::SetShareType(int type)
{
    shareType = type;
    if (type == RIVECAST_SHARE_PRIMARY)
        targetWindow = DesktopWindow();
    else if (type == RIVECAST_SHARE_EXTENDED)
        targetWindow = 1;
}

void MirrorBase::SetTargetWindow(MirrorWindow window)
{
    targetWindow = window;
}

void MirrorBase::SetUserParameterSource(UserVideoParameters* session)
{
    userParameters = session;
}

// The first callback set wins, both for this object and process-wide; later calls replace neither.
void MirrorBase::SetPacketCallback(PacketCallback callback)
{
    {
        std::lock_guard lock(callbackMutex);
        if (!packetCallback)
            packetCallback = callback;
    }
    std::lock_guard lock(globalCallbackMutex);
    if (!globalPacketCallback)
        globalPacketCallback = std::move(callback);
}

void MirrorBase::SetDisplaySizeCallback(DisplaySizeCallback callback)
{
    std::lock_guard lock(callbackMutex);
    displaySizeCallback = std::move(callback);
}

PacketCallback MirrorBase::GlobalPacketCallback()
{
    std::lock_guard lock(globalCallbackMutex);
    return globalPacketCallback;
}

void MirrorBase::Start()
{
    std::lock_guard lock(lifecycleMutex);
    StartLocked();
}

void MirrorBase::Stop()
{
    // Raised before the lock is taken, so a RestartMirror still polling for the lock sees the
    // change and leaves. Raised after it, the joins in StopLocked could wait on that thread
    // forever.
    ++shareGeneration;
    std::lock_guard lock(lifecycleMutex);
    StopLocked();
}

void MirrorBase::StartLocked()
{
    softwarePath = NeedsSoftwareEncoder();
    // A hardware path that cannot start leaves the share to the software path, not to nothing.
    if (!softwarePath && shareType != RIVECAST_SHARE_WINDOW && StartIntelEncoder())
        return;
    // A failed hardware start arrives here with softwarePath false; it has to become true because
    // StopLocked picks its teardown by it.
    forceGdi = false;
    softwarePath = true;
    if (!freePool)
        freePool = std::make_unique<FramePool<AVFrame>>(FramePoolKind::Free, new VideoAVFrameDealer, true);
    if (!readyPool)
        readyPool = std::make_unique<FramePool<AVFrame>>(FramePoolKind::Ready, new VideoAVFrameDealer, true);
    // Frames left by the last share go now, before a producer can queue new ones. A start
    // while sharing keeps them: they are the share's own frames and would not come back.
    if (!producerThread && !consumerThread)
        readyPool->Drain();
    CreateFramePools();
    {
        // Set before the threads are created: the watcher loops on running and would end at once
        // if it still read false.
        std::lock_guard waits(pipelineMutex);
        running = true;
    }
    const MirrorWindow window = targetWindow;
    if (shareType == RIVECAST_SHARE_WINDOW && window != 0)
        BringMirrorWindowForward(window);
    if (watcherEnabled && !watcherThread)
        watcherThread = std::make_unique<std::thread>(&MirrorBase::WatchSharedWindow, this,
                                                     shareGeneration.load());
    if (!consumerThread) {
        WriteLog("[CT] Start.", 1);
        consumerThread = std::make_unique<std::thread>(&MirrorBase::ConsumerThread, this);
        // Named, so per-thread CPU figures (top -H, the benchmark) tell the stages apart.
        pthread_setname_np(consumerThread->native_handle(), "mirror-encode");
    }
    if (!producerThread) {
        WriteLog("[PT] Start.", 1);
        producerThread = std::make_unique<std::thread>(&MirrorBase::ProducerThread, this);
        pthread_setname_np(producerThread->native_handle(), "mirror-grab");
    }
}

void MirrorBase::StopLocked()
{
    if (!softwarePath) {
        WriteLog("[Intel] Stop.\n", 1);
        StopIntelEncoder();
        return;
    }
    {
        // Cleared under the mutex so that a waiter cannot test the flag, miss the notification and
        // then sleep. The pools are released only after all three threads are joined.
        std::lock_guard waits(pipelineMutex);
        running = false;
    }
    freeFrameAvailable.notify_all();
    frameReady.notify_all();
    stateChanged.notify_all();
    WriteLog("[Stop] Notify All.", 1);
    if (producerThread) {
        producerThread->join();
        producerThread.reset();
    }
    WriteLog("[Stop] pro finish.", 1);
    if (consumerThread) {
        WriteLog("Join", 1);
        consumerThread->join();
        consumerThread.reset();
        WriteLog("Free Comsumer Thread.", 1);
    }
    WriteLog("[Stop] com finish.", 1);
    WriteLog("[Stop] Clear DataQueue.", 1);
    if (watcherThread) {
        watcherThread->join();
        watcherThread.reset();
    }
    WriteLog("[Stop] Clear DataQueue Finish.", 1);
    if (freePool) {
        freePool.reset(); // drains and deletes the dealer it owns
        WriteLog("[Stop] resource finish.", 1);
    }
    ReleaseFramePools();
    WriteLog("[Stop] finish All.", 1);
}

void MirrorBase::SetPlaying(bool play)
{
    {
        std::lock_guard waits(pipelineMutex);
        playing = play;
    }
    stateChanged.notify_all();
}

bool MirrorBase::WaitWhileRunning(std::chrono::steady_clock::duration duration)
{
    std::unique_lock waits(pipelineMutex);
    // The predicate absorbs spurious wakeups and the notification from SetPlaying, so the wait
    // lasts the full duration unless running is cleared.
    stateChanged.wait_for(waits, duration, [this] { return !running; });
    return running;
}

void MirrorBase::NotifyFreeFrame()
{
    // Taking the mutex orders the change before the waiter's look at the pool.
    { std::lock_guard waits(pipelineMutex); }
    freeFrameAvailable.notify_one();
}

void MirrorBase::NotifyFrameReady()
{
    { std::lock_guard waits(pipelineMutex); }
    frameReady.notify_one();
}

void MirrorBase::WatchSharedWindow(uint64_t generation)
{
    using Clock = std::chrono::steady_clock;
    // A visible window is polled at this rate instead of in a tight loop.
    constexpr auto kPollInterval = std::chrono::milliseconds(100);
    const MirrorWindow window = targetWindow;
    RECT reference{};
    GetWindowRectIfAny(window, &reference);
    {
        // After a restart this watcher was created by the very thread it joins here, which ends
        // once StartLocked returns. Emptying the slot also lets this watcher request a restart of
        // its own, since one is spawned only when restartThread is null.
        std::unique_ptr<std::thread> earlier;
        {
            std::lock_guard lock(restartMutex);
            earlier = std::move(restartThread);
        }
        if (earlier && earlier->joinable())
            earlier->join();
    }
    bool differs = false;
    Clock::time_point firstDifference;
    while (running) {
        RECT now{};
        if (!MirrorWindowExists(window) || MirrorWindowMinimised(window) || !MirrorWindowVisible(window)
            || !GetWindowRectIfAny(window, &now)) {
            WaitWhileRunning(std::chrono::milliseconds(1000));
            continue;
        }
        // The reference is the size at the watcher's start and only width and height count, so
        // moving the window causes no restart.
        if (RectWidth(now) != RectWidth(reference) || RectHeight(now) != RectHeight(reference)) {
            if (!differs) {
                differs = true;
                firstDifference = Clock::now();
            }
            if (Clock::now() - firstDifference > std::chrono::milliseconds(300)) {
                // The restart needs a thread of its own because StopLocked joins the watcher,
                // which cannot join itself. The filled slot keeps later polls from spawning a
                // second one.
                std::lock_guard lock(restartMutex);
                if (!restartThread)
                    restartThread = std::make_unique<std::thread>(&MirrorBase::RestartMirror, this, generation);
            }
        }
        WaitWhileRunning(kPollInterval);
    }
}

void MirrorBase::RestartMirror(uint64_t generation)
{
    // A Stop that came first ended the share for good. That Stop may hold the lock while it
    // joins a watcher that is joining this thread, so look at the count while waiting.
    std::unique_lock lock(lifecycleMutex, std::defer_lock);
    while (!lock.try_lock()) {
        if (generation != shareGeneration)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stop may have raised the count between the last look and the successful try_lock, so it is
    // compared again under the lock. StopLocked leaves the count alone, so the restarted share
    // keeps the same generation.
    if (generation != shareGeneration)
        return;
    StopLocked();
    StartLocked();
}
