/*
 * Captures one window on a thread of its own, which waits for changes, paces the pictures and
 * gives them to the host's frame callback. Host threads never touch the pool while that thread
 * runs: they set flags under sessionMutex, then signal both the condition variable and the
 * eventfd, because the thread may be waiting on either. Closing follows the same path, joins the
 * thread and only then releases the pool.
 */
#include "WindowCaptureSession.h"

#include "GrabwinCallbacks.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

using Clock = std::chrono::steady_clock;
using Capture = kestro::platform::CompositeWindowCapture;

// Frames come no faster than a display refreshes.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// How long an idle turn waits for the window to change; a wake ends it early.
constexpr int kIdleWaitMs = 200;
// How long a new size must hold before the host is asked to follow it.
constexpr auto kSettleTime = std::chrono::milliseconds(500);

} // namespace

WindowCaptureSession::WindowCaptureSession(Display* device, kestro::platform::WindowId window)
    : item(window), device(device)
{
    // Non-blocking, so the thread's read returns at once even when there is nothing to take.
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0 || !framePool.Open(device, window)) {
        closed = true;
        return;
    }
    // Both sizes start equal to the window's, so the first turn sees no size change and can
    // deliver a picture.
    poolSize = lastContentSize = {framePool.ContentWidth(), framePool.ContentHeight()};
    running = true;
}

WindowCaptureSession::~WindowCaptureSession()
{
    // The thread waits on wakeFd, so it must be joined before the descriptor is closed.
    Close();
    if (wakeFd >= 0)
        close(wakeFd);
}

void WindowCaptureSession::StartCapture()
{
    // Assigning to a std::thread that is still joinable would end the process, so a second call
    // does nothing.
    if (running && !captureThread.joinable())
        captureThread = std::thread(&WindowCaptureSession::CaptureThread, this);
}

void WindowCaptureSession::Wake()
{
    const uint64_t one = 1;
    if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
        // Already signalled (the counter is full): the thread wakes anyway.
    }
}

// closeMutex makes a second closer wait for the first, after which it finds nothing to join and
// the pool already released.
void WindowCaptureSession::Close()
{
    std::lock_guard closing(closeMutex);
    {
        std::lock_guard lock(sessionMutex);
        // Changed under the mutex so that a thread between testing its condition and going to
        // sleep cannot miss the notification.
        running = false;
    }
    resizeAnswered.notify_all();
    Wake();
    if (captureThread.joinable())
        captureThread.join();
    bool expected = false;
    if (closed.compare_exchange_strong(expected, true))
        framePool.Close();
}

// Only records the wish: the capture thread finds recreatePool at its next turn and rebinds the
// pool to the last size it saw itself.
void WindowCaptureSession::ResizeFrame()
{
    {
        std::lock_guard lock(sessionMutex);
        if (!running)
            return;
        poolSize = lastContentSize;
        recreatePool = true;
        resizeRequested = false;
    }
    resizeAnswered.notify_all();
    Wake();
}

void WindowCaptureSession::Pause(std::chrono::milliseconds duration, bool untilAnswered)
{
    std::unique_lock lock(sessionMutex);
    // Without untilAnswered only a stop ends the pause early; an answer wakes the thread, the
    // condition fails and it sleeps on.
    resizeAnswered.wait_for(lock, duration, [&] { return !running || (untilAnswered && !resizeRequested); });
}

void WindowCaptureSession::CaptureThread()
{
    CaptureSize pool;
    {
        std::lock_guard lock(sessionMutex);
        pool = poolSize;
    }
    GrabwinLog("Start Capture Window Thread , Size : %d*%d.\n", pool.width, pool.height);
    resizeRequested = false;
    bool pending = false;
    Clock::time_point changeTime = Clock::now();
    Clock::time_point lastDelivery;
    bool frameDue = true; // the window's picture at the start
    while (running) {
        bool recreate = false;
        {
            std::lock_guard lock(sessionMutex);
            // Taken under the lock but carried out after it is released, so a host thread does not
            // wait for the rebinding.
            if (recreatePool) {
                recreatePool = false;
                recreate = true;
                pool = poolSize;
            }
        }
        if (recreate) {
            framePool.Rebind(pool.width, pool.height);
            // A still window reports no damage, so the picture at the new size has to be requested
            // here.
            frameDue = true;
        }
        // No frames go out while an answer is outstanding. Going back to the top lets the thread
        // pick up the re-creation that comes with it.
        if (resizeRequested) {
            Pause(std::chrono::milliseconds(200), true);
            continue;
        }
        // A frame is due after damage or a size change; a pending size change is looked at
        // again without one, since a still window sends nothing more.
        const bool waitForChange = !frameDue && !pending;
        const unsigned change = framePool.Wait(waitForChange ? kIdleWaitMs : 0, wakeFd);
        if (change & Capture::kWoken) {
            uint64_t count = 0;
            // Reading resets the counter to zero, however many wakes it holds; left unread, it
            // would end the next wait at once.
            if (read(wakeFd, &count, sizeof count) < 0) {
                // Nothing to take: another turn reads it.
            }
        }
        if (change & Capture::kClosed) {
            GrabwinLog("The captured window was closed.\n");
            // Ends the thread only; the pool stays open until the owner calls Close.
            break;
        }
        if (change & Capture::kFailed) {
            GrabwinLog("The capture's display connection failed.\n");
            break;
        }
        if (change & (Capture::kDamaged | Capture::kResized | Capture::kMapped))
            frameDue = true;
        if (!frameDue && !pending)
            continue;
        const CaptureSize content{framePool.ContentWidth(), framePool.ContentHeight()};
        if (content != lastContentSize) {
            {
                std::lock_guard lock(sessionMutex);
                lastContentSize = content;
            }
            pending = true;
            GrabwinLog("[Change Size]:%d * %d.\n", content.width, content.height);
            // Each new size starts the half second again: one seen at 0 ms and another after the
            // pause at 500 ms put the request at about 1000 ms.
            changeTime = Clock::now();
            Pause(kSettleTime, false);
            continue;
        }
        if (pending) {
            if (Clock::now() - changeTime >= kSettleTime) {
                // Set before asking, because the host may answer from inside the callback; set
                // afterwards, it would wipe out that answer and the wait would run its full time.
                resizeRequested = true;
                if (const RequestUIChangeFrameSizeCallback ask = ResizeRequestCallback())
                    ask();
                std::unique_lock lock(sessionMutex);
                // Waits even if no request callback is registered, since UIChangeFrameSize can
                // come unasked. After a timeout both flags stay set and the thread goes on in 200
                // ms pauses.
                if (!resizeAnswered.wait_for(lock, std::chrono::seconds(5),
                                             [this] { return !running || !resizeRequested; }))
                    GrabwinLog("Wait For Timeout...\n");
                else
                    pending = false;
            } else {
                Pause(kSettleTime, false);
            }
            continue;
        }
        const auto sinceLast = Clock::now() - lastDelivery;
        if (sinceLast < kFrameInterval)
            Pause(std::chrono::duration_cast<std::chrono::milliseconds>(kFrameInterval - sinceLast), false);
        // Changes during the pause above are already in the picture grabbed now, so a burst of
        // damage costs one frame per interval.
        frameDue = false;
        lastDelivery = Clock::now();
        Deliver();
    }
}

// Hands over one picture or silently drops it; the caller has cleared frameDue, so a dropped one
// is not tried again until the next change.
void WindowCaptureSession::Deliver()
{
    const RgbFrameCallback callback = FrameCallback();
    const XImage* image = framePool.Grab();
    if (!callback || !image || image->bits_per_pixel != 32)
        return;
    // Never more rows or columns than the image holds.
    const int width = std::min(lastContentSize.width, image->width);
    const int height = std::min(lastContentSize.height, image->height);
    // Each row must hold width pixels of four bytes: 320 columns need at least 1280 bytes per
    // line.
    if (width <= 0 || height <= 0 || image->bytes_per_line / 4 < width)
        return;
    callback(reinterpret_cast<const unsigned char*>(image->data), image->bytes_per_line, width, height);
}
