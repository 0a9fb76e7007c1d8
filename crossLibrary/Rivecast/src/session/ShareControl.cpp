/*
 * Ties a session's video sender to its protocol handle and its mirror. Encoded units leave through
 * the handle, and the sender's key frame requests go back to the mirror if there is one. A paused
 * caller waits inside the mirror, with the stopping flag as a condition that lets it go.
 */
#include "session/ShareControl.h"

#include "EngineLog.h"
#include "KestroClient-sdk.h"
#include "mirror/WindowsMirror.h"
#include "session/ClientDealer.h"

ShareControl::ShareControl(ClientDealer& session)
    : session(session)
{
}

ShareControl::~ShareControl() = default;

VideoSender& ShareControl::Sender()
{
    // Whichever thread asks first builds the sender; later callers get the same object.
    std::call_once(senderOnce, [this] {
        sender = std::make_unique<VideoSender>(
            [this](const unsigned char* data, int length, int timestamp) {
                return KestroClientSendShareScreenVideoFrame(session.Handle(), reinterpret_cast<const char*>(data),
                                                             length, timestamp);
            },
            [this] {
                if (WindowsMirror* mirror = session.Mirror())
                    mirror->RequestKeyFrame();
            });
    });
    return *sender;
}

void ShareControl::SetPipelineStopping(bool stopping)
{
    // Stored before Wake, so a waiter that wakes and tests the flag reads the new value.
    pipelineStopping = stopping;
    if (WindowsMirror* mirror = session.Mirror())
        mirror->Wake();
}

bool ShareControl::WaitWhilePaused()
{
    WindowsMirror* mirror = session.Mirror();
    if (!mirror)
        return false;
    if (mirror->IsRunning() && !mirror->IsPlaying())
        WriteLog("Loop For Pause.\n", 1);
    if (!mirror->WaitWhilePaused([this] { return pipelineStopping.load(); }) || !mirror->IsRunning()) {
        WriteLog("Running Flag Wrong.\n", 1);
        return false;
    }
    return true;
}

SendStatistics& ShareSendStatistics()
{
    static SendStatistics statistics;
    return statistics;
}
