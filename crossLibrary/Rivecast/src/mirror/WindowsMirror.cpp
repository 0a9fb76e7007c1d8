#include "mirror/WindowsMirror.h"

#include "EngineLog.h"
#include "display/DisplayMonitors.h"
#include "display/WindowsVirtualScreen.h"
#include "media/GrabwinFrameQueue.h"
#include "media/OpenH264Encoder.h"
#include "media/WindowMirrorFrameDealer.h"
#include "mirror/MirrorWindowQuery.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int64_t MicrosecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

AVFrame* NewYuvFrame(FrameSize size)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width;
    frame->height = size.height;
    if (av_frame_get_buffer(frame, 1) < 0)
        av_frame_free(&frame);
    return frame;
}

DealerParameters YuvParameters(FrameSize size)
{
    return {AV_PIX_FMT_YUV420P, size.width, size.height, 0};
}

FrameSize SizeOf(const RECT& rect)
{
    return {RectWidth(rect), RectHeight(rect)};
}

// A window share through Grabwin that has had no frame for this long is grabbed by XGetImage.
constexpr int64_t kGrabwinFirstFrameMs = 3000;
// How long one look at the Grabwin queue waits, so that a stop is seen soon.
constexpr auto kGrabwinWait = std::chrono::milliseconds(200);

int64_t MillisecondsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The two process-wide pools of window-frame records and their one dealer. They live until the
// process ends and are never destroyed: a session's threads may still release them during exit.
struct WindowPools {
    std::mutex lock;
    WindowMirrorFrameDealer dealer;
    std::unique_ptr<FramePool<MSStruct>> free;
    std::unique_ptr<FramePool<MSStruct>> ready;
};

WindowPools& Pools()
{
    static WindowPools* pools = new WindowPools;
    return *pools;
}

} // namespace

WindowsMirror::WindowsMirror()
{
    CheckSystem();
    ProbeIntelEncoder();
    if (grabwinAllowed)
        GrabwinLoader::RegisterFrameCallback();
}

void WindowsMirror::FrameFree::operator()(MSStruct* record) const
{
    FreeGrabwinFrame(record);
}

WindowsMirror::~WindowsMirror()
{
    Stop();
    JoinRestartThread();
}

void WindowsMirror::CreateEncoder()
{
    if (!encoder)
        encoder = std::make_unique<OpenH264Encoder>();
    encoder->Init(encodeWidth, encodeHeight, static_cast<float>(frameRate), gop, bitRate);
}

void WindowsMirror::DestroyEncoder()
{
    if (!encoder)
        return;
    encoder->Destroy();
    WriteLog("Destroyed Encoder.", 1);
}

void WindowsMirror::ForceKeyFrame(bool key)
{
    if (encoder)
        encoder->ForceIntraFrame(key);
}

int WindowsMirror::EncodeFrame(uint8_t** packet, const AVFrame* frame)
{
    if (!encoder) {
        WriteLog("Encoder Not Init.", 1);
        return 0;
    }
    return encoder->EncodeFrame(packet, frame->width, frame->height, frame->data[0], frame->linesize[0],
                                frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2]);
}

int WindowsMirror::NextPacket(uint8_t** packet)
{
    return encoder ? encoder->NextPacket(packet) : 0;
}

void WindowsMirror::CreateFramePools()
{
    std::lock_guard lock(Pools().lock);
    if (!Pools().free) {
        Pools().free = std::make_unique<FramePool<MSStruct>>(FramePoolKind::Free, &Pools().dealer, false);
        Pools().free->Fill({});
    }
    if (!Pools().ready)
        Pools().ready = std::make_unique<FramePool<MSStruct>>(FramePoolKind::Ready, &Pools().dealer, false);
}

void WindowsMirror::ReleaseFramePools()
{
    std::lock_guard lock(Pools().lock);
    Pools().free.reset();
    Pools().ready.reset();
}

void WindowsMirror::StartGrabwinCapture()
{
    const MirrorWindow window = targetWindow;
    if (!grabwinAllowed || MirrorWindowHasParent(window))
        return;
    GrabwinFrameQueue& frames = GrabwinFrameQueue::Instance();
    // Pictures of the last window share must not open this one: its capture is ended before
    // they are dropped, so none can follow them.
    frames.SetActive(false);
    GrabwinLoader::StopCapture();
    frames.Drain();
    frames.SetActive(true);
    grabwinStartMs = MillisecondsNow();
    if (GrabwinLoader::Bound()) {
        WriteLog("From UI Do Grabwin.\n", 3);
        GrabwinLoader::StartCapture(window);
        WriteLog("From UI Do Grabwin Finish.\n", 3);
    }
}

void WindowsMirror::StopGrabwinCapture()
{
    // A capture started for a share that has not reached its producer yet is ended too.
    if (!grabwinAllowed || (!windowViaGrabwin && !GrabwinFrameQueue::Instance().Active()))
        return;
    GrabwinFrameQueue::Instance().SetActive(false);
    GrabwinLoader::StopCapture();
}

void WindowsMirror::FallBackFromGrabwin()
{
    WriteLog("[Grabwin] No window frame came: the window is grabbed by XGetImage.\n", 1);
    StopGrabwinCaptureNow();
    windowViaGrabwin = false;
    ChooseWindowCapture();
}

void WindowsMirror::DrainFramePools()
{
    readyPool->Drain();
    freePool->Drain();
}

bool WindowsMirror::UsesGdiForScreen() const
{
    return !newerThanWindows7 || forceGdi || portrait;
}

bool WindowsMirror::ChooseWindowCapture()
{
    const MirrorWindow window = targetWindow;
    RECT rect{};
    if (!GetWindowRectIfAny(window, &rect))
        return false;
    const int width = CutToMultipleOf16(RectWidth(rect));
    const int height = CutToMultipleOf16(RectHeight(rect));
    WriteLogFormat(1, "[%d * %d]:%d,%d,%d,%d\n", width, height, 0, 0, width, height);
    if (width <= 0 || height <= 0)
        return false;
    captureRect = RECT{0, 0, width, height};
    const bool child = MirrorWindowHasParent(window);
    // Without the library, or after a capture that never sent a frame, XGetImage grabs it.
    if (!child && grabwinAllowed && windowViaGrabwin && GrabwinLoader::Bound()) {
        WriteLog("[dxgi] Application Init.\n", 1);
        windowViaGrabwin = true;
        // A capture that runs on from an earlier pass sends a still window's picture only
        // when asked: re-creating its pool at the present size does that.
        if (GrabwinFrameQueue::Instance().Active())
            GrabwinLoader::ChangeFrameSize();
        return true;
    }
    WriteLog("[GDI] Application Init.\n", 1);
    gdiCapturer.Release();
    if (!gdiCapturer.InitForWindow(window, width, height) && child)
        WriteLog("[GDI] Application Error Init.\n", 1);
    windowViaGrabwin = false;
    return true;
}

bool WindowsMirror::GrabFrame(GrabBuffer* pixels, int* byteCount, bool cursor, int* width, int* height,
                              bool* unchanged)
{
    bool ok = false;
    *unchanged = false;
    screenView = {};
    if (shareType == RIVECAST_SHARE_WINDOW && windowViaGrabwin) {
        grabwinFrame.reset(GrabwinFrameQueue::Instance().Take(kGrabwinWait, [this] { return running.load(); }));
        if (!grabwinFrame)
            return false;
        *byteCount = grabwinFrame->size;
        *width = grabwinFrame->width;
        *height = grabwinFrame->height;
        return true;
    }
    if (shareType == RIVECAST_SHARE_WINDOW) {
        ok = gdiCapturer.Grab(pixels, byteCount, captureRect, false);
    } else if (UsesGdiForScreen()) {
        ok = gdiCapturer.Grab(pixels, byteCount, captureRect, cursor);
    } else {
        // Converted straight from the grabber's image: no copy of the frame.
        const GrabResult result = dxgiCapturer.CaptureView(&screenView, captureRect, cursor, pixels);
        ok = result == GrabResult::NewFrame || result == GrabResult::TimedOut;
        *unchanged = result == GrabResult::TimedOut;
        *byteCount = ok ? screenView.bytesPerRow * screenView.height : 0;
        *width = ok ? screenView.width : 0;
        *height = ok ? screenView.height : 0;
        if (!ok)
            screenView = {};
        return ok;
    }
    *width = pixels->width;
    *height = pixels->height;
    return ok;
}

bool WindowsMirror::ChooseCaptureRect()
{
    if (shareType == RIVECAST_SHARE_WINDOW) {
        if (!ChooseWindowCapture()) {
            WriteLog("Check Mirror Window Rect Exception.\n", 1);
            return false;
        }
        if (!windowViaGrabwin)
            WriteLog("gdi s Get ClientRect.", 1);
        return true;
    }
    if (shareType == RIVECAST_SHARE_EXTENDED) {
        RECT rect{};
        // The pipeline releases the virtual screen it started even when no monitor came.
        if (!PrepareExtendedScreen(&rect, [this] { return WaitWhileRunning(std::chrono::milliseconds(20)); }, true))
            return false;
        // Read again after the count: the rectangle taken with one monitor is the primary's.
        ScreenRectByType(shareType, &rect);
        captureRect = rect;
        return true;
    }
    WriteLog("Now is Primary Screen.\n", 1);
    ScreenRectViaVirtualScreen(0, &captureRect);
    return true;
}

bool WindowsMirror::PrepareExtendedScreen(RECT* rect, const std::function<bool()>& wait, bool markAtStart)
{
    int monitors = ScreenRect(1, rect);
    WriteLogFormat(1, "Now is Extend,Screen Number is %d.ext size :(%d,%d) -> %d * %d\n", monitors, rect->left,
                   rect->top, RectWidth(*rect), RectHeight(*rect));
    if (monitors >= 2)
        return true;
    WriteLog("[Virtual Screen] Start Virtual Screen.\n", 1);
    WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
    auto mark = [&] {
        screen->SetStartedByEngine(true);
        virtualScreenStartedHere = true;
    };
    if (screen) {
        screen->Start(0);
        if (markAtStart)
            mark();
    }
    for (int turn = 0; turn < 11 && monitors < 2; ++turn) {
        if (!wait())
            return false;
        monitors = ScreenRect(1, rect);
    }
    if (monitors < 2) {
        WriteLog(RIVECAST_EXTENDED_FALLBACK_LOG, 1);
        shareType = RIVECAST_SHARE_PRIMARY;
    }
    else if (screen && !markAtStart)
        mark();
    return true;
}

void WindowsMirror::ProducerThread()
{
    WriteLog("Producor Thread Start.\n", 1);
    // Each share tries Grabwin again; a fallback lasts for the share.
    windowViaGrabwin = true;
    bool fillPool = true;
    // A restart runs the set-up again on this thread, in this loop rather than by recursion.
    for (;;) {
        const PassEnd end = ProducerPass(fillPool);
        fillPool = false;
        if (end == PassEnd::Stopped || !running)
            break;
        if (end == PassEnd::GrabFailures)
            forceGdi = true;
        if (end == PassEnd::ScreenChanged && !WaitWhileRunning(std::chrono::milliseconds(3000)))
            break;
    }
    FinishShare();
    WriteLog("Producor Thread Stop.\n", 1);
}

void WindowsMirror::ReleaseEngineVirtualScreen()
{
    // Someone else (the session's close request) may have stopped it already.
    WindowsVirtualScreen* screen = virtualScreenStartedHere ? WindowsVirtualScreen::Instance() : nullptr;
    if (screen && screen->StartedByEngine()) {
        screen->Stop();
        screen->SetStartedByEngine(false);
        if (!newerThanWindows7)
            RestoreInternalTopology();
    }
    virtualScreenStartedHere = false;
}

void WindowsMirror::FinishShare()
{
    ReleaseEngineVirtualScreen();
    NotifyFrameReady();
}

WindowsMirror::PassEnd WindowsMirror::ProducerPass(bool fillPool)
{
    portrait = false;
    const bool savedNewerThanWindows7 = newerThanWindows7;
    if (!running || !ChooseCaptureRect())
        return PassEnd::Stopped;
    const bool window = shareType == RIVECAST_SHARE_WINDOW;
    bool gdiForScreen = false;
    if (!window) {
        portrait = RectHeight(captureRect) > RectWidth(captureRect);
        gdiForScreen = UsesGdiForScreen();
        if (gdiForScreen) {
            WriteLog("[Windows] Start I.\n", 1);
            gdiCapturer.Reset();
            gdiCapturer.InitForScreen(captureRect);
        } else {
            WriteLog("[Windows] Start X.\n", 1);
            dxgiCapturer.Init(captureRect);
        }
    }

    FrameSize capture = SizeOf(captureRect);
    FrameSize wanted{encodeWidth, encodeHeight};
    if (userParameters && userParameters->UserWidth() > 0 && userParameters->UserHeight() > 0) {
        wanted = {userParameters->UserWidth(), userParameters->UserHeight()};
        WriteLogFormat(1, "[P][From ud]:%d*%d,%d*%d.\n", wanted.width, wanted.height, capture.width, capture.height);
    } else if (!userParameters) {
        WriteLog("[Producor]ud is NULL.\n", 1);
    }
    WriteLog("Check Target Size.\n", 1);
    const FrameSize firstTarget = ChooseTargetSize(capture, wanted);
    const FrameSize clamped = ClampWantedSize(capture, wanted);
    WriteLogFormat(1, "tWidth:%d tHeight:%d cWidth:%d cHeight:%d sWidth:%d sHeight:%d.\n", firstTarget.width,
                   firstTarget.height, capture.width, capture.height, clamped.width, clamped.height);
    FrameSize target = firstTarget;
    if (fillPool && freePool->Count() == 0)
        freePool->Fill(YuvParameters(target));

    restartRequested = false;
    failCount = 0;
    WriteLog("Start p l.\n", 1);
    Clock::time_point lastScreenCheck = Clock::now();
    // Frames are taken no faster than the frame rate: more would only raise the bit rate.
    const auto interval = std::chrono::microseconds(1000000 / (frameRate > 0 ? frameRate.load() : 30));
    // When the grab of the last frame handed on began. The next grab may begin once the interval
    // since then has passed (start to start, so the grab's own time is not added to the period);
    // it then waits for a change itself, so a change is taken when it comes, never a whole
    // interval later.
    Clock::time_point lastGrab;
    Clock::time_point lastDelivery;
    int lastPointerX = -1, lastPointerY = -1;
    bool haveWindowSize = false;
    FrameSize windowSize;
    bool debouncing = false;
    Clock::time_point debounceStart;
    bool sawGrabwinFrame = false;
    const int64_t passStartMs = MillisecondsNow();
    GrabBuffer pixels;
    FrameConverter converter;
    PassEnd end = PassEnd::Stopped;
    // A window that changed size: a new target from the first one, and pools of that size.
    auto retarget = [&](FrameSize size) {
        capture = size;
        WriteLog("[Resize] Check Target Size.\n", 1);
        target = ResizeTargetSize(firstTarget, capture);
        WriteLogFormat(1, "[Reset Queue] The Size is : %d * %d.\n", target.width, target.height);
        DrainFramePools();
        freePool->Fill(YuvParameters(target));
        WriteLogFormat(1, "[Producor Reset]:%d,%d,%d\n", target.width, target.height,
                       static_cast<int>(freePool->Count()));
    };

    while (running) {
        if (restartRequested)
            break;
        {
            std::unique_lock waits(pipelineMutex);
            if (freePool->Count() == 0) {
                frameReady.notify_one();
                freeFrameAvailable.wait(waits, [this] { return !running || freePool->Count() > 0; });
            }
            stateChanged.wait_until(waits, lastGrab + interval, [this] { return !running; });
            if (!running)
                break;
        }
        const Clock::time_point grabStart = Clock::now();
        int byteCount = 0, width = 0, height = 0;
        if (!window) {
            bool unchanged = false;
            if (!GrabFrame(&pixels, &byteCount, true, &width, &height, &unchanged)) {
                WriteLog("[cap] Windows Capture Picture Fail.\n", 1);
                if (++failCount >= 5) {
                    restartRequested = true;
                    failCount = 0;
                    end = PassEnd::GrabFailures;
                    break;
                }
                WaitWhileRunning(std::chrono::milliseconds(500));
                continue;
            }
            if (Clock::now() - lastScreenCheck >= std::chrono::seconds(5)) {
                lastScreenCheck = Clock::now();
                RECT now{};
                ScreenRectViaVirtualScreen(shareType == RIVECAST_SHARE_PRIMARY ? 0 : 1, &now);
                WriteLogFormat(1, "[PT] Check The Window Size : %d * %d (%d * %d).\n", RectWidth(now), RectHeight(now),
                               capture.width, capture.height);
                if (SizeOf(now) != SizeOf(captureRect)) {
                    restartRequested = true;
                    end = PassEnd::ScreenChanged;
                    break;
                }
            }
            if (byteCount <= 0 || width <= 0 || height <= 0)
                continue;
            failCount = 0;
            // A still screen is sent again once a second (or when the pointer moved), not at
            // every 100 ms time-out: repeats cost a full conversion and encode each.
            int pointerX = 0, pointerY = 0;
            const bool pointerKnown = PointerPosition(&pointerX, &pointerY);
            const bool pointerMoved = pointerKnown && (pointerX != lastPointerX || pointerY != lastPointerY);
            if (unchanged && !pointerMoved && Clock::now() - lastDelivery < std::chrono::seconds(1))
                continue;
            lastPointerX = pointerX;
            lastPointerY = pointerY;
            lastDelivery = Clock::now();
            capture = {width, height};
        } else if (windowViaGrabwin) {
            bool unchanged = false;
            if (!GrabFrame(&pixels, &byteCount, false, &width, &height, &unchanged)) {
                // Waited for data already; a capture that never delivered is replaced.
                const int64_t waitingSince = std::max<int64_t>(grabwinStartMs, passStartMs);
                if (!sawGrabwinFrame && MillisecondsNow() - waitingSince > kGrabwinFirstFrameMs)
                    FallBackFromGrabwin();
                continue;
            }
            sawGrabwinFrame = true;
            if (FrameSize{width, height} != capture)
                retarget(FrameSize{width, height});
        } else {
            const MirrorWindow shared = targetWindow;
            if (!MirrorWindowExists(shared)) {
                WaitWhileRunning(std::chrono::milliseconds(100));
                WriteLog("Window Not Exist.", 1);
                continue;
            }
            RECT rect{};
            if (GetWindowRectIfAny(shared, &rect) && (!haveWindowSize || SizeOf(rect) != windowSize)) {
                if (!debouncing) {
                    debouncing = true;
                    debounceStart = Clock::now();
                }
                if (Clock::now() - debounceStart < std::chrono::milliseconds(100)) {
                    WaitWhileRunning(std::chrono::milliseconds(10));
                    continue;
                }
                ChooseWindowCapture();
                windowSize = SizeOf(rect);
                haveWindowSize = true;
                debouncing = false;
                continue;
            }
            debouncing = false;
            bool unchanged = false;
            if (!GrabFrame(&pixels, &byteCount, false, &width, &height, &unchanged) || width <= 0 || height <= 0) {
                // A vanished or unmapped window fails every grab: do not spin on it.
                WaitWhileRunning(std::chrono::milliseconds(10));
                continue;
            }
            if (FrameSize{width, height} != capture)
                retarget(FrameSize{width, height});
        }
        const Clock::time_point grabEnd = Clock::now();

        AVFrame* frame = nullptr;
        if (!freePool->TryDequeue(frame)) {
            WriteLog("Get yuv flag is false.\n", 1);
            continue;
        }
        if (frame->width != target.width || frame->height != target.height) {
            WriteLog("yframe,res,size.\n", 1);
            av_frame_free(&frame);
            frame = NewYuvFrame(target);
            if (!frame)
                continue;
        }
        const uint8_t* source = grabwinFrame ? grabwinFrame->pixels : screenView.data ? screenView.data : pixels.Data();
        const int bytesPerRow = screenView.data && !grabwinFrame ? screenView.bytesPerRow : width * 4;
        const bool converted = converter.Convert(source, width, height, bytesPerRow, frame);
        grabwinFrame.reset();
        if (!converted) {
            if (freePool->PushBounded(frame))
                NotifyFreeFrame();
            else
                av_frame_free(&frame);
            continue;
        }
        frame->pts = std::chrono::duration_cast<std::chrono::microseconds>(grabEnd.time_since_epoch()).count();
        lastGrab = grabStart;
        const Clock::time_point convertEnd = Clock::now();
        if (observer)
            observer->OnFrameProduced(MillisecondsBetween(grabStart, grabEnd), MillisecondsBetween(grabEnd, convertEnd));
        if (readyPool->PushBounded(frame)) {
            NotifyFrameReady();
        } else {
            WriteLog("Put Message To Queue Fail.\n", 1);
            av_frame_free(&frame);
        }
    }

    converter.Release();
    grabwinFrame.reset();
    if (window && windowViaGrabwin)
        GrabwinFrameQueue::Instance().WakeAll();
    else if (window)
        gdiCapturer.Release();
    else if (gdiForScreen)
        gdiCapturer.Release();
    else
        dxgiCapturer.Release();
    newerThanWindows7 = savedNewerThanWindows7;
    return end;
}

void WindowsMirror::ConsumerThread()
{
    WriteLog("Comsumer Thread Start.\n", 1);
    if (shareType == RIVECAST_SHARE_WINDOW) {
        RECT rect, desktop;
        if (GetWindowRectIfAny(targetWindow, &rect) && GetWindowRectIfAny(DesktopWindow(), &desktop)) {
            const int width = CutToMultipleOf16(std::min(RectWidth(rect), RectWidth(desktop)));
            const int height = CutToMultipleOf16(std::min(RectHeight(rect), RectHeight(desktop)));
            WriteLog("[Comsumer] Set Encoder Parameter.\n", 1);
            SetEncoderParameters(width, height, static_cast<float>(frameRate), gop, bitRate);
        }
    }
    CreateEncoder();
    int keyFrames = 1;
    WriteLog("[Comsumer] CreateEncoder Finish.\n", 1);
    PacketCallback sink;
    DisplaySizeCallback sizeCallback;
    {
        std::lock_guard lock(callbackMutex);
        sink = packetCallback;
        sizeCallback = displaySizeCallback;
    }
    WriteLog("[CT] Loop...\n", 1);
    bool first = true;
    while (running) {
        {
            std::unique_lock waits(pipelineMutex);
            if (readyPool->Count() == 0) {
                freeFrameAvailable.notify_one();
                frameReady.wait(waits, [this] { return !running || readyPool->Count() > 0; });
            }
            if (!running)
                break;
        }
        AVFrame* frame = nullptr;
        if (!readyPool->TryDequeue(frame))
            continue;
        if (first || frame->width != encodeWidth || frame->height != encodeHeight) {
            WriteLogFormat(1, "[Comsumer] Change The YUV Frame Size is :%d*%d. %d*%d.\n", frame->width, frame->height,
                           encodeWidth.load(), encodeHeight.load());
            SetEncoderParameters(frame->width, frame->height, static_cast<float>(frameRate), gop, bitRate);
            DestroyEncoder();
            CreateEncoder();
            keyFrames = 1;
            first = false;
            if (sizeCallback)
                sizeCallback(frame->width, frame->height);
        }
        {
            // Paused: keep this frame until play or stop, without spinning.
            std::unique_lock waits(pipelineMutex);
            stateChanged.wait(waits, [this] { return playing || !running; });
        }
        if (running) {
            // The session asks for one when the receiver lost a frame.
            if (keyFrameRequested.exchange(false))
                keyFrames = std::max(keyFrames, 1);
            ForceKeyFrame(keyFrames > 0);
            if (keyFrames > 0)
                --keyFrames;
            const Clock::time_point encodeStart = Clock::now();
            uint8_t* packet = nullptr;
            int length = EncodeFrame(&packet, frame);
            const Clock::time_point encodeEnd = Clock::now();
            int total = 0;
            while (length > 0) {
                total += length;
                if (sink)
                    sink(packet, length);
                else
                    WriteLog("[CT]Callback is NULL.\n", 1);
                std::free(packet);
                packet = nullptr;
                length = NextPacket(&packet);
            }
            if (observer)
                observer->OnFrameEncoded(MillisecondsBetween(encodeStart, encodeEnd),
                                         (MicrosecondsNow() - frame->pts) / 1000.0, total);
        }
        if (freePool->Count() < FramePool<AVFrame>::kLimit && freePool->PushBounded(frame))
            NotifyFreeFrame();
        else
            av_frame_free(&frame);
    }
    DestroyEncoder();
    NotifyFreeFrame();
    WriteLog("Comsumer Thread Stop.\n", 1);
}
