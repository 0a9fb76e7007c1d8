// The capture pipeline on this system: screens grabbed through MIT-SHM with XDamage (the
// duplication grabber) or XGetImage (the GDI grabber), windows through the Grabwin library
// (XComposite) or XGetImage, BGRA scaled to YUV 4:2:0 with libswscale, encoded with OpenH264
// on the consumer thread.
#pragma once

#include "capture/DxgiDuplicationCapturer.h"
#include "capture/GdiCapturer.h"
#include "capture/GrabwinLoader.h"
#include "media/MSStruct.h"
#include "mirror/FrameConverter.h"
#include "mirror/MirrorBase.h"
#include "mirror/TargetSize.h"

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
    WindowsMirror();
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
    enum class PassEnd { Stopped, GrabFailures, ScreenChanged };

    void CheckSystem();
    // Asks the hardware encoder library whether it can encode here.
    void ProbeIntelEncoder();
    // Stops the virtual screen when this share started it.
    void ReleaseEngineVirtualScreen();
    // One run of the producer from set-up to end; the thread repeats it for a restart.
    PassEnd ProducerPass(bool fillPool);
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
    // unchanged: the duplication grabber saw no change and handed the last picture again.
    bool GrabFrame(GrabBuffer* pixels, int* byteCount, bool cursor, int* width, int* height, bool* unchanged);
    bool UsesGdiForScreen() const;
    void DrainFramePools();
    void FinishShare();

    int32_t failCount = 0;
    bool newerThanWindows7 = false;
    std::atomic<bool> grabwinAllowed{false};
    DxgiDuplicationCapturer dxgiCapturer;
    // The screen grab's picture in the grabber's image (producer thread); empty when the
    // picture is in the grab buffer.
    GrabView screenView;
    GdiCapturer gdiCapturer;
    GrabwinLoader grabwinLoader;
    std::atomic<bool> windowViaGrabwin{true};
    // When the last Grabwin capture was started; frames must come within the fallback time.
    std::atomic<int64_t> grabwinStartMs{0};
    // The Grabwin record of this turn, freed after it.
    struct FrameFree {
        void operator()(MSStruct* record) const;
    };
    std::unique_ptr<MSStruct, FrameFree> grabwinFrame;
    std::atomic<bool> restartRequested{false};
    std::unique_ptr<std::thread> intelPacketThread;
    bool portrait = false;
    // The producer started the virtual screen for this share and stops it at the end.
    bool virtualScreenStartedHere = false;
    MirrorObserver* observer = nullptr;
};
