/*
 * Starts and stops a screen share and keeps its threads in step. A start tries the hardware
 * encoder where allowed; otherwise it builds the free and ready pools, enters Running or Paused
 * and launches the watcher, encoding and grabbing threads. Those two stages wait on the pools,
 * each sleeping on stateChanged until the other reports a change. A size change seen by the
 * watcher becomes the Restarting state, which the restart thread turns into StopLocked followed by
 * StartLocked.
 */
#include "mirror/MirrorBase.h"

#include "EngineLog.h"
#include "media/VideoAVFrameDealer.h"
#include "mirror/MirrorWindowQuery.h"

#include <pthread.h>

namespace {

std::mutex globalCallbackMutex;
PacketCallback globalPacketCallback;

} // namespace

MirrorBase::MirrorBase() = default;

MirrorBase::~MirrorBase() = default;

// The rate loses its fraction here: 29.97 is stored as 29.
void MirrorBase::SetEncoderParameters(int width, int height, float rate, int groupSeconds, int bits)
{
    encodeWidth = width;
    encodeHeight = height;
    frameRate = static_cast<int32_t>(rate);
    gop = groupSeconds;
    bitRate = bits;
}

// A primary or extended share overwrites the target window; a window share keeps the stored one,
// so a window chosen with SetTargetWindow must be set after such a call.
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

PacketCallback MirrorBase::Packets() const
{
    std::lock_guard lock(callbackMutex);
    return packetCallback;
}

DisplaySizeCallback MirrorBase::DisplaySizes() const
{
    std::lock_guard lock(callbackMutex);
    return displaySizeCallback;
}

MirrorBase::EncoderParameters MirrorBase::Encoding() const
{
    return {encodeWidth.load(), encodeHeight.load(), frameRate.load(), gop.load(), bitRate.load()};
}

bool MirrorBase::Running() const
{
    return state.load() != PipelineState::Stopped;
}

// The state is atomic, yet written under the mutex: otherwise a waiter could test its predicate,
// miss the change and then sleep through the notification.
void MirrorBase::SetState(PipelineState next)
{
    {
        std::lock_guard lock(stateMutex);
        state = next;
    }
    stateChanged.notify_all();
}

uint64_t MirrorBase::EnterRunningState()
{
    uint64_t generation = 0;
    {
        std::lock_guard guard(stateMutex);
        state = playWanted ? PipelineState::Running : PipelineState::Paused;
        generation = shareGeneration;
    }
    stateChanged.notify_all();
    return generation;
}

void MirrorBase::Start()
{
    std::lock_guard lock(lifecycleMutex);
    StartLocked();
    std::lock_guard guard(stateMutex);
    // Made once per share and left alone by StopLocked, since this is the thread that runs
    // StopLocked during a restart.
    if (watcherEnabled && softwarePath && !restartThread)
        restartThread = std::make_unique<std::thread>(&MirrorBase::CarryOutRestarts, this, shareGeneration.load());
}

void MirrorBase::Stop()
{
    // The restart thread is joined before lifecycleMutex is taken, because it may need that mutex
    // to finish; holding it here would deadlock. Raising the count under stateMutex makes its wait
    // end.
    std::unique_ptr<std::thread> restart;
    {
        std::lock_guard guard(stateMutex);
        ++shareGeneration;
        restart = std::move(restartThread);
    }
    stateChanged.notify_all();
    // A restart under way ends first; one asked for before this Stop is dropped.
    if (restart)
        restart->join();
    std::lock_guard lock(lifecycleMutex);
    StopLocked();
}

void MirrorBase::StartLocked()
{
    softwarePath = NeedsSoftwareEncoder();
    // A hardware path that cannot start leaves the share to the software path, not to nothing.
    if (!softwarePath && shareType != RIVECAST_SHARE_WINDOW && StartIntelEncoder()) {
        EnterRunningState();
        return;
    }
    forceGdi = false;
    // Also needed after a failed hardware start, because StopLocked chooses its branch by this
    // flag.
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
    // The state must leave Stopped before the threads exist; otherwise the watcher's loop would
    // end at once and the frame waits would answer false.
    const uint64_t generation = EnterRunningState();
    const MirrorWindow window = targetWindow;
    if (shareType == RIVECAST_SHARE_WINDOW && window != 0)
        BringMirrorWindowForward(window);
    if (watcherEnabled && !watcherThread)
        watcherThread = std::make_unique<std::thread>(&MirrorBase::WatchSharedWindow, this, generation);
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
        SetState(PipelineState::Stopped);
        StopIntelEncoder();
        return;
    }
    // Stopped comes first so that the pipeline's waits end and the joins can return. The pools are
    // released only after the joins, since the threads use them by reference.
    SetState(PipelineState::Stopped);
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
    // Only this pool is destroyed here; readyPool outlives the stop and is drained by the next
    // software start.
    if (freePool) {
        freePool.reset(); // drains and deletes the dealer it owns
        WriteLog("[Stop] resource finish.", 1);
    }
    ReleaseFramePools();
    WriteLog("[Stop] finish All.", 1);
}

// While stopped or restarting, only the wish is stored, and EnterRunningState applies it at the
// next start.
void MirrorBase::SetPlaying(bool play)
{
    {
        std::lock_guard guard(stateMutex);
        playWanted = play;
        if (state == PipelineState::Running || state == PipelineState::Paused)
            state = play ? PipelineState::Running : PipelineState::Paused;
    }
    stateChanged.notify_all();
}

bool MirrorBase::IsPlaying() const
{
    std::lock_guard guard(stateMutex);
    return playWanted;
}

// abandon runs with stateMutex held, so it must not call IsPlaying, Wake or anything else that
// locks it. It may run again for the answer after the wait has ended.
bool MirrorBase::WaitWhilePaused(const std::function<bool()>& abandon)
{
    std::unique_lock guard(stateMutex);
    stateChanged.wait(guard, [&] { return state != PipelineState::Paused || abandon(); });
    return state != PipelineState::Stopped && state != PipelineState::Paused && !abandon();
}

void MirrorBase::Wake()
{
    // Taking the mutex orders a change before the waiter's look at its condition.
    { std::lock_guard guard(stateMutex); }
    stateChanged.notify_all();
}

bool MirrorBase::WaitWhileRunning(std::chrono::steady_clock::duration duration)
{
    return WaitWhileRunningUntil(std::chrono::steady_clock::now() + duration);
}

// Only Stopped cuts the sleep short; a pause or a pending restart lets it run to its end.
bool MirrorBase::WaitWhileRunningUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock guard(stateMutex);
    stateChanged.wait_until(guard, until, [this] { return state == PipelineState::Stopped; });
    return state != PipelineState::Stopped;
}

bool MirrorBase::WaitForFreeFrame()
{
    return WaitForFrameIn(*freePool);
}

bool MirrorBase::WaitForReadyFrame()
{
    return WaitForFrameIn(*readyPool);
}

// Stopped wins even when the pool holds frames. The count is tested under stateMutex, which Wake
// also takes after a pool change, so the change is either seen here or its notification arrives
// during the wait.
bool MirrorBase::WaitForFrameIn(const FramePool<AVFrame>& pool)
{
    std::unique_lock guard(stateMutex);
    if (pool.Count() == 0) {
        // The other side may be waiting for the frames this one holds.
        stateChanged.notify_all();
        stateChanged.wait(guard, [&] { return state == PipelineState::Stopped || pool.Count() > 0; });
    }
    return state != PipelineState::Stopped;
}

void MirrorBase::WaitUntilPlaying()
{
    std::unique_lock guard(stateMutex);
    stateChanged.wait(guard, [this] { return state != PipelineState::Paused; });
}

void MirrorBase::NotifyFreeFrame()
{
    Wake();
}

void MirrorBase::NotifyFrameReady()
{
    Wake();
}

// Compares width and height only, so moving the window causes nothing. The reference is read once;
// after a restart a new watcher reads a fresh one.
void MirrorBase::WatchSharedWindow(uint64_t generation)
{
    using Clock = std::chrono::steady_clock;
    // A visible window is polled at this rate instead of in a tight loop.
    constexpr auto kPollInterval = std::chrono::milliseconds(100);
    const MirrorWindow window = targetWindow;
    RECT reference{};
    GetWindowRectIfAny(window, &reference);
    bool differs = false;
    Clock::time_point firstDifference;
    while (Running()) {
        RECT now{};
        if (!MirrorWindowExists(window) || MirrorWindowMinimised(window) || !MirrorWindowVisible(window)
            || !GetWindowRectIfAny(window, &now)) {
            WaitWhileRunning(std::chrono::milliseconds(1000));
            continue;
        }
        if (RectWidth(now) != RectWidth(reference) || RectHeight(now) != RectHeight(reference)) {
            if (!differs) {
                differs = true;
                firstDifference = Clock::now();
            }
            // Time counts from the first differing poll: with that one at 0 ms, polls near 100 and
            // 200 ms do nothing, and the first one past 300 ms asks.
            if (Clock::now() - firstDifference > std::chrono::milliseconds(300))
                RequestRestart(generation);
        }
        WaitWhileRunning(kPollInterval);
    }
}

void MirrorBase::RequestRestart(uint64_t generation)
{
    {
        std::lock_guard guard(stateMutex);
        // Drops a request from a share already stopped, and repeats from later polls while one is
        // pending.
        if (generation != shareGeneration || state == PipelineState::Stopped || state == PipelineState::Restarting)
            return;
        state = PipelineState::Restarting;
    }
    stateChanged.notify_all();
}

// Runs on its own thread because StopLocked joins the watcher, which could not join itself.
void MirrorBase::CarryOutRestarts(uint64_t generation)
{
    for (;;) {
        {
            std::unique_lock guard(stateMutex);
            stateChanged.wait(guard, [&] {
                return generation != shareGeneration || state == PipelineState::Restarting;
            });
            if (generation != shareGeneration)
                return;
        }
        // stateMutex is already released: taking lifecycleMutex under it would reverse the order
        // Start uses and could deadlock.
        std::lock_guard lock(lifecycleMutex);
        // A Stop that came first ended the share for good.
        if (generation != shareGeneration)
            return;
        // StopLocked and StartLocked together replace Restarting, so the next pass waits for a new
        // request instead of restarting in a loop.
        StopLocked();
        StartLocked();
    }
}
