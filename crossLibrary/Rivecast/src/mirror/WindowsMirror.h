// The capture pipeline on this system: screens grabbed through MIT-SHM with XDamage (the
// duplication grabber) or XGetImage (the GDI grabber), windows through the Grabwin library
// (XComposite) or XGetImage, BGRA scaled to YUV 4:2:0 with libswscale, encoded with OpenH264
// on the consumer thread.
#pragma once

#include "capture/DxgiDuplicationCapturer.h"
#include "capture/GdiCapturer.h"
#include "capture/GrabwinLoader.h"
#include "capture/GrabwinSource.h"
#include "mirror/FrameConverter.h"
#include "mirror/MirrorBase.h"
#include "mirror/TargetSize.h"

class OpenH264Encoder;

// Per-frame figures for whoever measures the pipeline; called on the pipeline's threads.
class MirrorObserver {
public:
    virtual void OnFrameProduced(double grabMs, double convertMs) = 0;
    virtual void OnFrameEncoded(double encodeMs, double captureToPacketMs, int bytes) = 0;

protected:
    ~MirrorObserver() = default;
};

class WindowsMirror : public MirrorBase {
public:
    // onResizeRequest: what Grabwin calls when the shared window changes size (null for none).
    explicit WindowsMirror(void (*onResizeRequest)() = nullptr);
    ~WindowsMirror() override;

    bool IsRunning() override;
    // Set before Start; null for none.
    void SetObserver(MirrorObserver* observer) { this->observer = observer; }

    void CreateEncoder();
    void DestroyEncoder();
    void ForceKeyFrame(bool key);
    int EncodeFrame(uint8_t** packet, const AVFrame* frame);
    int NextPacket(uint8_t** packet);

    // Window shares through Grabwin (when allowed, for a window without a parent): frames are
    // wanted from now on and Grabwin captures the target window; the stop ends that.
    void StartGrabwinCapture();
    void StopGrabwinCapture();
    bool GrabwinAllowed() const { return grabwinAllowed.load(); }
    bool WindowViaGrabwin() const { return windowViaGrabwin.load(); }

protected:
    void ProducerThread() override;
    void ConsumerThread() override;
    bool NeedsSoftwareEncoder() override;
    bool StartIntelEncoder() override;
    bool StopIntelEncoder() override;
    void CreateFramePools() override;
    void ReleaseFramePools() override;

private:
    // SourceLost: the grabber saw the screen change; ScreenChanged: the size check did.
    enum class PassEnd { Stopped, GrabFailures, ScreenChanged, SourceLost };
    // What a turn of the producer loop came to: a picture to hand on, none, or the pass's end.
    enum class TurnEnd { Deliver, Next, EndPass };
    struct Pass;

    void CheckSystem();
    // Asks the hardware encoder library whether it can encode here.
    void ProbeIntelEncoder();
    // The size and bit rate the user asked for (the encoder parameters without a session).
    FrameSize HardwareWantedSize(int* bits) const;
    // Stops the virtual screen when this share started it.
    void ReleaseEngineVirtualScreen();
    // One run of the producer from set-up to end; the thread repeats it for a restart.
    PassEnd ProducerPass(bool fillPool);
    CaptureSource* StartScreenSource();
    void StartPass(Pass* pass, bool fillPool);
    // The pacing: the one place that decides when the next grab may begin. False on a stop.
    bool PaceNextGrab(const Pass& pass);
    TurnEnd ScreenTurn(Pass& pass);
    TurnEnd WindowTurn(Pass& pass);
    TurnEnd GrabwinTurn(Pass& pass);
    // A still screen goes out again only after a second or when the pointer moved.
    bool RepeatTooSoon(Pass& pass, bool unchanged);
    bool ScreenSizeChanged(Pass& pass);
    // A window that changed size: a new target from the first one, and pools of that size.
    void RetargetIfResized(Pass& pass);
    void DeliverFrame(Pass& pass, std::chrono::steady_clock::time_point grabStart);
    // Encodes one frame (a key frame while keyFrames counts any) and hands its packets on.
    void EncodeAndSend(const AVFrame* frame, int* keyFrames, const PacketCallback& sink);
    bool ChooseCaptureRect();
    // Extended shares: with fewer than two monitors the virtual screen is started and the
    // monitors are counted again after each of up to 11 waits; still fewer than two, the share
    // becomes a primary one. rect gets the extended screen's rectangle. The virtual screen
    // counts as this share's as soon as it is started when markAtStart is set, else once the
    // second monitor is there. False when a wait answers false (the share stopped).
    bool PrepareExtendedScreen(RECT* rect, const std::function<bool()>& wait, bool markAtStart);
    bool ChooseWindowCapture();
    // Grabwin sent nothing since the capture started: the window is grabbed by XGetImage.
    void FallBackFromGrabwin();
    bool UsesGdiForScreen() const;
    void DrainFramePools();
    void FinishShare();

    std::unique_ptr<OpenH264Encoder> encoder;
    RECT captureRect{};
    bool newerThanWindows7 = false;
    std::atomic<bool> grabwinAllowed{false};
    DxgiDuplicationCapturer dxgiCapturer;
    GdiCapturer gdiCapturer;
    GrabwinLoader grabwinLoader;
    GrabwinSource grabwinSource{[this] { return Running(); }};
    std::atomic<bool> windowViaGrabwin{true};
    // When the last Grabwin capture was started; frames must come within the fallback time.
    std::atomic<int64_t> grabwinStartMs{0};
    std::unique_ptr<std::thread> intelPacketThread;
    bool portrait = false;
    // The producer started the virtual screen for this share and stops it at the end.
    bool virtualScreenStartedHere = false;
    MirrorObserver* observer = nullptr;
};
