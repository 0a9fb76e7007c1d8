/*
 * Two threads pass a small stock of YUV frames round in a ring: the producer takes one from
 * FreePool, fills it from a grabbed picture and puts it in ReadyPool; the consumer encodes it,
 * sends the packets and gives it back. The producer works in passes: each measures the source,
 * picks a grabber and a target size, then loops through pacing, grabbing and delivering until the
 * share stops or the source has to be set up again. The consumer takes its encoder size from the
 * frames that arrive, so a new target needs no other signal between the threads. Frame times and
 * the producer's pacing share one steady clock, which lets the two threads' figures be subtracted.
 */
#include "mirror/WindowsMirror.h"

#include "EngineLog.h"
#include "display/DisplayMonitors.h"
#include "display/WindowsVirtualScreen.h"
#include "media/GrabwinFrameQueue.h"
#include "media/OpenH264Encoder.h"
#include "media/WindowMirrorFrameDealer.h"
#include "mirror/GrabFailureCount.h"
#include "mirror/GrabSchedule.h"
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

// The caller owns the frame. Alignment 1 leaves the rows unpadded, and av_frame_free sets the
// pointer to null, so a failed buffer allocation also returns null.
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

// The records here are MSStruct window frames, a separate stock from the AVFrame pools that
// FreePool() and ReadyPool() give the two threads.
WindowPools& Pools()
{
    static WindowPools* pools = new WindowPools;
    return *pools;
}

} // namespace

WindowsMirror::WindowsMirror(void (*onResizeRequest)()) : grabwinLoader(onResizeRequest)
{
    CheckSystem();
    ProbeIntelEncoder();
    // grabwinAllowed starts out false, so the system check has to come before this test.
    if (grabwinAllowed)
        GrabwinLoader::RegisterFrameCallback();
}

WindowsMirror::~WindowsMirror()
{
    // Stopping has to happen here and not be left to the base class: the threads run this class's
    // overrides and use its grabbers and encoder, which are destroyed as soon as this body ends.
    Stop();
}

// The size is read from Encoding() at each call, so SetEncoderParameters must come first when the
// size changes. An existing encoder object is initialised again, not replaced.
void WindowsMirror::CreateEncoder()
{
    if (!encoder)
        encoder = std::make_unique<OpenH264Encoder>();
    const EncoderParameters e = Encoding();
    encoder->Init(e.width, e.height, static_cast<float>(e.frameRate), e.gop, e.bitRate);
}

void WindowsMirror::DestroyEncoder()
{
    if (!encoder)
        return;
    // The object itself is kept, and the next CreateEncoder initialises it again.
    encoder->Destroy();
    WriteLog("Destroyed Encoder.", 1);
}

void WindowsMirror::ForceKeyFrame(bool key)
{
    if (encoder)
        encoder->ForceIntraFrame(key);
}

// Answers the length of the first packet, or 0 without an encoder. Further packets of the same
// frame come from NextPacket, and EncodeAndSend frees each one.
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

// Pools that exist already are kept, so a second call changes nothing. The lock covers both the
// test and the creation.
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
    // The lock and the dealer stay behind in the static record, so CreateFramePools can build new
    // pools afterwards.
    std::lock_guard lock(Pools().lock);
    Pools().free.reset();
    Pools().ready.reset();
}

void WindowsMirror::StartGrabwinCapture()
{
    const MirrorWindow window = GetTargetWindow();
    if (!grabwinAllowed || MirrorWindowHasParent(window))
        return;
    GrabwinFrameQueue& frames = GrabwinFrameQueue::Instance();
    // Pictures of the last window share must not open this one: its capture is ended before
    // they are dropped, so none can follow them.
    frames.SetActive(false);
    GrabwinLoader::StopCapture();
    frames.Drain();
    frames.SetActive(true);
    // GrabwinTurn measures the wait for a first frame from this time, so it is set before the
    // capture starts.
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
    // Must be cleared before the capture is chosen again, because ChooseWindowCapture would
    // otherwise pick Grabwin once more while the library is bound.
    windowViaGrabwin = false;
    ChooseWindowCapture();
}

void WindowsMirror::DrainFramePools()
{
    ReadyPool().Drain();
    FreePool().Drain();
}

// Reads portrait, so StartScreenSource works that out first. ForceGdi is how repeated grab
// failures in one pass steer the next pass to XGetImage.
bool WindowsMirror::UsesGdiForScreen() const
{
    return !newerThanWindows7 || ForceGdi() || portrait;
}

// False means the window has no usable rectangle. Sides are cut down to multiples of 16: a
// 1366x768 window is taken as 1360x768, while one 10 pixels high gets height 0 and is refused. The
// rectangle starts at 0,0 because it is relative to the window, not the screen.
bool WindowsMirror::ChooseWindowCapture()
{
    const MirrorWindow window = GetTargetWindow();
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
    if (!gdiCapturer.Init(CaptureTarget{window, captureRect}) && child)
        WriteLog("[GDI] Application Error Init.\n", 1);
    windowViaGrabwin = false;
    return true;
}

bool WindowsMirror::ChooseCaptureRect()
{
    if (GetShareType() == RIVECAST_SHARE_WINDOW) {
        if (!ChooseWindowCapture()) {
            WriteLog("Check Mirror Window Rect Exception.\n", 1);
            return false;
        }
        if (!windowViaGrabwin)
            WriteLog("gdi s Get ClientRect.", 1);
        return true;
    }
    // The preparation may turn this into a primary share, which is why the share type is asked for
    // again when the rectangle is read afterwards.
    if (GetShareType() == RIVECAST_SHARE_EXTENDED) {
        RECT rect{};
        // The pipeline releases the virtual screen it started even when no monitor came.
        if (!PrepareExtendedScreen(&rect, [this] { return WaitWhileRunning(std::chrono::milliseconds(20)); }, true))
            return false;
        // Read again after the count: the rectangle taken with one monitor is the primary's.
        ScreenRectByType(GetShareType(), &rect);
        captureRect = rect;
        return true;
    }
    WriteLog("Now is Primary Screen.\n", 1);
    ScreenRectViaVirtualScreen(0, &captureRect);
    return true;
}

// True does not promise a second monitor: it also comes back after the switch to the primary
// screen. With two monitors present from the start, no virtual screen is touched and none is
// marked as this share's.
bool WindowsMirror::PrepareExtendedScreen(RECT* rect, const std::function<bool()>& wait, bool markAtStart)
{
    int monitors = ScreenRect(1, rect);
    WriteLogFormat(1, "Now is Extend,Screen Number is %d.ext size :(%d,%d) -> %d * %d\n", monitors, rect->left,
                   rect->top, RectWidth(*rect), RectHeight(*rect));
    if (monitors >= 2)
        return true;
    WriteLog("[Virtual Screen] Start Virtual Screen.\n", 1);
    WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
    // Both marks are needed: ReleaseEngineVirtualScreen stops the screen only when this object
    // started it and the screen still counts as started by the engine.
    auto mark = [&] {
        screen->SetStartedByEngine(true);
        virtualScreenStartedHere = true;
    };
    if (screen) {
        screen->Start(0);
        if (markAtStart)
            mark();
    }
    // Each turn waits before it counts, giving the new monitor time to appear. With the 20 ms wait
    // from ChooseCaptureRect, 11 turns come to about 220 ms before the share falls back to the
    // primary screen.
    for (int turn = 0; turn < 11 && monitors < 2; ++turn) {
        if (!wait())
            return false;
        monitors = ScreenRect(1, rect);
    }
    if (monitors < 2) {
        WriteLog(RIVECAST_EXTENDED_FALLBACK_LOG, 1);
        ShareThePrimaryScreenInstead();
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
        // Later passes go on with the frames already in circulation; DeliverFrame replaces any
        // whose size no longer fits.
        fillPool = false;
        if (end == PassEnd::Stopped || !Running())
            break;
        // The next pass reads this through UsesGdiForScreen and starts the GDI grabber, so a
        // failing duplication grabber is not tried again straight away.
        if (end == PassEnd::GrabFailures)
            SetForceGdi(true);
        // A size found by the check settles for 3 s; a change the grabber saw is taken at once.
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
    // Cleared in every case, so a second call finds nothing to stop.
    virtualScreenStartedHere = false;
}

void WindowsMirror::FinishShare()
{
    ReleaseEngineVirtualScreen();
    // Announced without a frame so that a waiting consumer can wake. Its loop allows for this: an
    // empty ReadyPool sends it back to WaitForReadyFrame.
    NotifyFrameReady();
}

// One pass of the producer: its sizes, its grabber and the frame in hand.
struct WindowsMirror::Pass {
    CaptureSource* screen = nullptr; // null for a window share
    CaptureSource* grabbedBy = nullptr; // the grabber of the picture in view
    GrabView view;
    GrabFailureCount failures;
    // firstTarget stays fixed for the pass, as every resize is worked out from it; target is the
    // size frames are converted to now, and capture the size of the last picture taken over.
    FrameSize firstTarget, target, capture;
    GrabSchedule schedule;
    // Until when the grabber of the last frame rests.
    Clock::time_point restUntil;
    Clock::time_point lastScreenCheck, lastDelivery;
    // No real pointer position matches -1, so the first known one counts as a move and the first
    // picture is not held back as a repeat.
    int lastPointerX = -1, lastPointerY = -1;
    bool sawGrabwinFrame = false;
    int64_t startMs = 0;
    FrameConverter converter;
    // A pass that ends because the pacing answered false keeps this value, and ProducerThread then
    // leaves its loop.
    PassEnd end = PassEnd::Stopped;
};

CaptureSource* WindowsMirror::StartScreenSource()
{
    // Set before the grabber is chosen: a 1080x1920 screen is portrait and therefore goes to the
    // GDI grabber.
    portrait = RectHeight(captureRect) > RectWidth(captureRect);
    const bool gdi = UsesGdiForScreen();
    WriteLog(gdi ? "[Windows] Start I.\n" : "[Windows] Start X.\n", 1);
    CaptureSource* source = gdi ? static_cast<CaptureSource*>(&gdiCapturer) : &dxgiCapturer;
    source->Init(CaptureTarget{0, captureRect});
    return source;
}

// The user's size replaces the encoder's only when both sides are above 0. The schedule's interval
// comes from the frame rate: 30 gives 1000000 / 30 = 33333 microseconds, and a rate of 0 or less
// is treated as 30.
void WindowsMirror::StartPass(Pass* pass, bool fillPool)
{
    pass->capture = SizeOf(captureRect);
    const EncoderParameters e = Encoding();
    FrameSize wanted{e.width, e.height};
    const UserVideoParameters* userParameters = UserParameters();
    if (userParameters && userParameters->UserWidth() > 0 && userParameters->UserHeight() > 0) {
        wanted = {userParameters->UserWidth(), userParameters->UserHeight()};
        WriteLogFormat(1, "[P][From ud]:%d*%d,%d*%d.\n", wanted.width, wanted.height, pass->capture.width,
                       pass->capture.height);
    } else if (!userParameters) {
        WriteLog("[Producor]ud is NULL.\n", 1);
    }
    WriteLog("Check Target Size.\n", 1);
    pass->firstTarget = ChooseTargetSize(pass->capture, wanted);
    // This size goes into the log line only; the target comes from ChooseTargetSize.
    const FrameSize clamped = ClampWantedSize(pass->capture, wanted);
    WriteLogFormat(1, "tWidth:%d tHeight:%d cWidth:%d cHeight:%d sWidth:%d sHeight:%d.\n", pass->firstTarget.width,
                   pass->firstTarget.height, pass->capture.width, pass->capture.height, clamped.width, clamped.height);
    pass->target = pass->firstTarget;
    if (fillPool && FreePool().Count() == 0)
        FreePool().Fill(YuvParameters(pass->target));
    WriteLog("Start p l.\n", 1);
    // Counting from now puts the first size check five seconds into the pass.
    pass->lastScreenCheck = Clock::now();
    // Frames are taken no faster than the frame rate: more would only raise the bit rate.
    pass->schedule = GrabSchedule(std::chrono::microseconds(1000000 / (e.frameRate > 0 ? e.frameRate : 30)));
    pass->startMs = MillisecondsNow();
}

WindowsMirror::PassEnd WindowsMirror::ProducerPass(bool fillPool)
{
    portrait = false;
    const bool savedNewerThanWindows7 = newerThanWindows7;
    // A source that cannot be measured ends the whole share, not just the pass, because
    // ProducerThread does not repeat after Stopped.
    if (!Running() || !ChooseCaptureRect())
        return PassEnd::Stopped;
    const bool window = GetShareType() == RIVECAST_SHARE_WINDOW;
    Pass pass;
    pass.screen = window ? nullptr : StartScreenSource();
    StartPass(&pass, fillPool);
    while (PaceNextGrab(pass)) {
        // Taken after the pacing, so the reported grab time leaves out the wait for the slot but
        // includes any wait for a change inside the grabber.
        const Clock::time_point grabStart = Clock::now();
        const TurnEnd turn = window ? WindowTurn(pass) : ScreenTurn(pass);
        if (turn == TurnEnd::EndPass)
            break;
        if (turn == TurnEnd::Deliver)
            DeliverFrame(pass, grabStart);
    }
    pass.converter.Release();
    // Asked at the end and not remembered from the start, since a fallback within the pass may
    // have moved the window from Grabwin to the GDI grabber.
    if (window && windowViaGrabwin)
        grabwinSource.Release();
    else if (window)
        gdiCapturer.Release();
    else
        pass.screen->Release();
    newerThanWindows7 = savedNewerThanWindows7;
    return pass.end;
}

bool WindowsMirror::PaceNextGrab(const Pass& pass)
{
    // Waiting for a free frame comes first, so that no picture is grabbed that has nowhere to go
    // and grows old meanwhile.
    if (!WaitForFreeFrame())
        return false;
    // At the schedule's slot (later while the grabber rests); the grab then waits for a change
    // itself, so a change is taken when it comes, never a whole interval later.
    const Clock::time_point next = std::max(pass.schedule.Next(), pass.restUntil);
    return WaitWhileRunningUntil(next);
}

// Failures are judged first, then the screen size, then whether the picture is worth sending. A
// grab that timed out may still be delivered, as a repeat of the still screen.
WindowsMirror::TurnEnd WindowsMirror::ScreenTurn(Pass& pass)
{
    const GrabResult result = pass.screen->Grab(&pass.view, true);
    const GrabStep step = pass.failures.After(result);
    if (step != GrabStep::Deliver) {
        WriteLog("[cap] Windows Capture Picture Fail.\n", 1);
        if (step == GrabStep::Retry) {
            // The answer can be ignored: on a stop, PaceNextGrab ends the loop at the next turn.
            WaitWhileRunning(std::chrono::milliseconds(500));
            return TurnEnd::Next;
        }
        // GrabFailures makes the next pass use the GDI grabber, while SourceLost sets up again at
        // once with the same choice of grabber.
        pass.end = step == GrabStep::FallBack ? PassEnd::GrabFailures : PassEnd::SourceLost;
        return TurnEnd::EndPass;
    }
    if (ScreenSizeChanged(pass)) {
        pass.end = PassEnd::ScreenChanged;
        return TurnEnd::EndPass;
    }
    const GrabView& view = pass.view;
    // RepeatTooSoon must stay last in this test. It records a delivery when it answers false, so
    // it may only run for a picture that is otherwise fit to send.
    if (!view.data || view.width <= 0 || view.height <= 0 || RepeatTooSoon(pass, result == GrabResult::TimedOut))
        return TurnEnd::Next;
    pass.capture = {view.width, view.height};
    pass.grabbedBy = pass.screen;
    return TurnEnd::Deliver;
}

// Looks at most once in five seconds and compares with the rectangle this pass was set up with. If
// that was 1920x1080 and the screen now measures 2560x1440, the pass ends and the next one
// measures afresh.
bool WindowsMirror::ScreenSizeChanged(Pass& pass)
{
    if (Clock::now() - pass.lastScreenCheck < std::chrono::seconds(5))
        return false;
    pass.lastScreenCheck = Clock::now();
    RECT now{};
    ScreenRectViaVirtualScreen(GetShareType() == RIVECAST_SHARE_PRIMARY ? 0 : 1, &now);
    WriteLogFormat(1, "[PT] Check The Window Size : %d * %d (%d * %d).\n", RectWidth(now), RectHeight(now),
                   pass.capture.width, pass.capture.height);
    return SizeOf(now) != SizeOf(captureRect);
}

bool WindowsMirror::RepeatTooSoon(Pass& pass, bool unchanged)
{
    // Repeats cost a full conversion and encode each, so not one at every 100 ms time-out.
    int pointerX = 0, pointerY = 0;
    const bool pointerKnown = PointerPosition(&pointerX, &pointerY);
    const bool pointerMoved = pointerKnown && (pointerX != pass.lastPointerX || pointerY != pass.lastPointerY);
    // With a still screen and a resting pointer, a time-out 400 ms after the last delivery is
    // dropped and one after 1000 ms goes out. A changed picture passes whatever the time.
    if (unchanged && !pointerMoved && Clock::now() - pass.lastDelivery < std::chrono::seconds(1))
        return true;
    pass.lastPointerX = pointerX;
    pass.lastPointerY = pointerY;
    pass.lastDelivery = Clock::now();
    return false;
}

// No path here ends the pass, so a window share runs until the pacing sees the stop. A window that
// has gone is simply asked for again every 100 ms or so.
WindowsMirror::TurnEnd WindowsMirror::WindowTurn(Pass& pass)
{
    if (windowViaGrabwin)
        return GrabwinTurn(pass);
    const GrabResult result = gdiCapturer.Grab(&pass.view, false);
    if (result == GrabResult::AccessLost) {
        // Resized: measured again once the size has settled for 100 ms.
        WaitWhileRunning(std::chrono::milliseconds(100));
        ChooseWindowCapture();
        return TurnEnd::Next;
    }
    if (result != GrabResult::NewFrame) {
        if (!MirrorWindowExists(GetTargetWindow())) {
            WaitWhileRunning(std::chrono::milliseconds(100));
            WriteLog("Window Not Exist.", 1);
        } else {
            // An unmapped window fails every grab: do not spin on it.
            WaitWhileRunning(std::chrono::milliseconds(10));
        }
        return TurnEnd::Next;
    }
    pass.grabbedBy = &gdiCapturer;
    RetargetIfResized(pass);
    return TurnEnd::Deliver;
}

WindowsMirror::TurnEnd WindowsMirror::GrabwinTurn(Pass& pass)
{
    if (grabwinSource.Grab(&pass.view, false) != GrabResult::NewFrame) {
        // Waited for data already; a capture that never delivered is replaced.
        const int64_t waitingSince = std::max<int64_t>(grabwinStartMs, pass.startMs);
        // The wait counts from the later of the capture's start and the pass's start, as the
        // capture can be started before the producer is ready. Capture at 1000 ms and pass at 2500
        // ms means the fallback comes after 5500 ms, not 4000. Once a frame has been seen, a still
        // window may stay silent for any time.
        if (!pass.sawGrabwinFrame && MillisecondsNow() - waitingSince > kGrabwinFirstFrameMs)
            FallBackFromGrabwin();
        return TurnEnd::Next;
    }
    pass.sawGrabwinFrame = true;
    pass.grabbedBy = &grabwinSource;
    RetargetIfResized(pass);
    return TurnEnd::Deliver;
}

void WindowsMirror::RetargetIfResized(Pass& pass)
{
    const FrameSize size{pass.view.width, pass.view.height};
    if (size == pass.capture)
        return;
    pass.capture = size;
    WriteLog("[Resize] Check Target Size.\n", 1);
    // Worked out from the first target and not the current one, so a window made small and then
    // large again gets its size back.
    pass.target = ResizeTargetSize(pass.firstTarget, pass.capture);
    WriteLogFormat(1, "[Reset Queue] The Size is : %d * %d.\n", pass.target.width, pass.target.height);
    // Old frames go before new ones are added, so the pools hold the new size. A frame the
    // consumer has in hand at this moment comes back later in the old size and is replaced in
    // DeliverFrame.
    DrainFramePools();
    FreePool().Fill(YuvParameters(pass.target));
    WriteLogFormat(1, "[Producor Reset]:%d,%d,%d\n", pass.target.width, pass.target.height,
                   static_cast<int>(FreePool().Count()));
}

// Owns the frame from the dequeue until a pool accepts it, and frees it when a pool refuses.
void WindowsMirror::DeliverFrame(Pass& pass, Clock::time_point grabStart)
{
    const Clock::time_point grabEnd = Clock::now();
    // Set ahead of the early returns, so the grabber gets its rest even when the picture is not
    // delivered.
    pass.restUntil = grabEnd + pass.grabbedBy->RestAfterGrab();
    AVFrame* frame = nullptr;
    if (!FreePool().TryDequeue(frame)) {
        WriteLog("Get yuv flag is false.\n", 1);
        return;
    }
    // After a target change from 1280x720 to 1920x1072, a returning 1280x720 frame is freed here
    // and a new one takes its place.
    if (frame->width != pass.target.width || frame->height != pass.target.height) {
        WriteLog("yframe,res,size.\n", 1);
        av_frame_free(&frame);
        frame = NewYuvFrame(pass.target);
        if (!frame)
            return;
    }
    const GrabView& view = pass.view;
    if (!pass.converter.Convert(view.data, view.width, view.height, view.bytesPerRow, frame)) {
        // The frame goes back unused and is announced, or the stock would shrink with each failed
        // conversion.
        if (FreePool().PushBounded(frame))
            NotifyFreeFrame();
        else
            av_frame_free(&frame);
        return;
    }
    // Microseconds of the steady clock at the end of the grab; EncodeAndSend subtracts this from
    // MicrosecondsNow, so both must keep the same clock and unit.
    frame->pts = std::chrono::duration_cast<std::chrono::microseconds>(grabEnd.time_since_epoch()).count();
    // Reached only after a successful conversion, so a failed one does not use up the slot.
    pass.schedule.Delivered(grabEnd);
    const Clock::time_point convertEnd = Clock::now();
    if (observer)
        observer->OnFrameProduced(MillisecondsBetween(grabStart, grabEnd), MillisecondsBetween(grabEnd, convertEnd));
    if (ReadyPool().PushBounded(frame)) {
        NotifyFrameReady();
    } else {
        WriteLog("Put Message To Queue Fail.\n", 1);
        av_frame_free(&frame);
    }
}

void WindowsMirror::ConsumerThread()
{
    WriteLog("Comsumer Thread Start.\n", 1);
    const EncoderParameters e = Encoding();
    if (GetShareType() == RIVECAST_SHARE_WINDOW) {
        RECT rect, desktop;
        if (GetWindowRectIfAny(GetTargetWindow(), &rect) && GetWindowRectIfAny(DesktopWindow(), &desktop)) {
            // A first guess, limited to the desktop: a 2000x1200 window on a 1920x1080 desktop
            // gives 1920x1072. The first frame then sets the real size.
            const int width = CutToMultipleOf16(std::min(RectWidth(rect), RectWidth(desktop)));
            const int height = CutToMultipleOf16(std::min(RectHeight(rect), RectHeight(desktop)));
            WriteLog("[Comsumer] Set Encoder Parameter.\n", 1);
            SetEncoderParameters(width, height, static_cast<float>(e.frameRate), e.gop, e.bitRate);
        }
    }
    CreateEncoder();
    int keyFrames = 1;
    WriteLog("[Comsumer] CreateEncoder Finish.\n", 1);
    const PacketCallback sink = Packets();
    const DisplaySizeCallback sizeCallback = DisplaySizes();
    WriteLog("[CT] Loop...\n", 1);
    bool first = true;
    while (WaitForReadyFrame()) {
        AVFrame* frame = nullptr;
        if (!ReadyPool().TryDequeue(frame))
            continue;
        const EncoderParameters now = Encoding();
        // The first frame goes through here even if its size already matches, so the size callback
        // is told at least once before anything is sent.
        if (first || frame->width != now.width || frame->height != now.height) {
            WriteLogFormat(1, "[Comsumer] Change The YUV Frame Size is :%d*%d. %d*%d.\n", frame->width, frame->height,
                           now.width, now.height);
            // Has to precede CreateEncoder, which reads the size back through Encoding().
            SetEncoderParameters(frame->width, frame->height, static_cast<float>(now.frameRate), now.gop, now.bitRate);
            DestroyEncoder();
            CreateEncoder();
            keyFrames = 1;
            first = false;
            if (sizeCallback)
                sizeCallback(frame->width, frame->height);
        }
        // Paused: keep this frame until play or stop, without spinning.
        WaitUntilPlaying();
        // The wait above also ends on a stop; the frame is then not encoded but still handed back
        // or freed below.
        if (Running())
            EncodeAndSend(frame, &keyFrames, sink);
        // The stock can exceed the limit after a resize has refilled the pool, and the surplus
        // frame is freed here.
        if (FreePool().Count() < FramePool<AVFrame>::kLimit && FreePool().PushBounded(frame))
            NotifyFreeFrame();
        else
            av_frame_free(&frame);
    }
    DestroyEncoder();
    // Lets a producer that is waiting for a free frame wake up, as this thread will return no
    // more.
    NotifyFreeFrame();
    WriteLog("Comsumer Thread Stop.\n", 1);
}

void WindowsMirror::EncodeAndSend(const AVFrame* frame, int* keyFrames, const PacketCallback& sink)
{
    // The session asks for one when the receiver lost a frame.
    if (TakeKeyFrameRequest())
        *keyFrames = std::max(*keyFrames, 1);
    // Set for each frame, true or false. With a count of 1 this frame is forced to be a key frame,
    // the count drops to 0 and the next call switches the forcing off. A request made while the
    // count is already 1 adds no second key frame.
    ForceKeyFrame(*keyFrames > 0);
    if (*keyFrames > 0)
        --*keyFrames;
    const Clock::time_point encodeStart = Clock::now();
    uint8_t* packet = nullptr;
    int length = EncodeFrame(&packet, frame);
    const Clock::time_point encodeEnd = Clock::now();
    int total = 0;
    // The first length comes from EncodeFrame and the rest from NextPacket until it answers 0.
    // Each packet is freed right after the sink returns, so a sink that needs the bytes for longer
    // must copy them.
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
    // Reported even when no packet came, with a total of 0. A frame stamped 5000000 and finished
    // at 5020000 counts as 20 ms from capture to packet, including its time in ReadyPool and any
    // pause.
    if (observer)
        observer->OnFrameEncoded(MillisecondsBetween(encodeStart, encodeEnd), (MicrosecondsNow() - frame->pts) / 1000.0,
                                 total);
}
