// What the sharing control keeps beside the session's own fields, and the bodies of the
// sharing exports.
//
// Every share change runs on the session's ShareWorker: the exports wait for theirs (Run), the
// protocol library's handlers hand theirs over and return (Post). Encoded video leaves through
// the VideoSender's thread. Both threads live as long as the session.
#pragma once

#include "Rivecast.h"
#include "session/ShareParameters.h"
#include "session/ShareWorker.h"
#include "session/VideoSender.h"

#include <atomic>
#include <memory>
#include <mutex>

class ClientDealer;

class ShareControl {
    // The sender is made on first use and outlives the worker, whose changes use it.
    std::once_flag senderOnce;
    std::unique_ptr<VideoSender> sender;

public:
    explicit ShareControl(ClientDealer& session);
    ~ShareControl();

    ShareWorker worker;
    // Encoded units leave the process here.
    VideoSender& Sender();

    // The pipeline is being stopped: a paused packet sink lets go at once.
    void SetPipelineStopping(bool stopping);
    // Holds the calling encoder thread while the share runs paused; false once it must drop.
    bool WaitWhilePaused();

    // What the pending start request set up, released when the receiver refuses or waits.
    // Touched on the worker only.
    bool virtualScreenForRequest = false;
    bool windowCaptureForRequest = false;

    // The last receiver values, for the network check's log.
    std::atomic<int> lastResolutionCode{0};
    std::atomic<int> receiverBitRate{0};
    std::atomic<int> chosenBitRate{0};

private:
    ClientDealer& session;
    std::atomic<bool> pipelineStopping{false};
};

// Process-wide send statistics of a share: reset when a share starts. The audio ones belong to
// the audio frame sender.
struct SendStatistics {
    std::atomic<int> audioFailures{0};
    std::atomic<int64_t> audioWindowStart{0};
};
SendStatistics& ShareSendStatistics();

// Bodies of the exports (the host's thread).
void RequestShareScreen(int shareType, HWND window, int frameRate, int bitRate, int gop, int width, int height);
void StopShareScreenRequest();
void ChangeShareObjectRequest(int shareType, HWND window);
void ChangeShareEncoderRequest(int frameRate, int bitRate, int gop, int width, int height);
void PlayOrPauseRequest(bool play);
void CloseEngineVirtualScreen();
void UpdateCaptureRequest();
void UpdateSharingWindowSizeRequest();
void StopMirroringWindowRequest();
// Grabwin's request for a new frame size, handed to the host.
void CaptureWindowRequestChangeSizeByUI();
