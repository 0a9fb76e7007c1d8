// What the sharing control keeps beside the session's own fields: the share worker, the video
// sender and the paused sink's wait.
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

    // Kinds of the receiver's own work on the worker: at most one of each waits.
    enum ReceiverWork { kReceiverStart = 0, kReceiverStop = 1, kReceiverUpdate = 2 };
    // A start request waits for the receiver's answer, a stop request for its acknowledgement:
    // the receiver asking for the same again changes nothing.
    std::atomic<bool> startRequested{false};
    std::atomic<bool> stopRequested{false};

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

// Grabwin's request for a new frame size, handed to the host.
void CaptureWindowRequestChangeSizeByUI();
