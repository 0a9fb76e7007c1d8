// The system sound while sharing: the recorder runs while the share does and audio is on;
// its frames go out on the session's audio channel.
#include "session/ClientDealer.h"

#include "EngineLog.h"
#include "EngineSettings.h"
#include "Stopwatch.h"
#include "audio/AudioSender.h"
#include "audio/WindowsAudio.h"
#include "mirror/WindowsMirror.h"
#include "session/ClientDealerRegistry.h"
#include "session/ShareControl.h"

namespace {

// The recorder's frame callback, on the record thread. Frames are dropped while the share
// is paused.
void SendAudioFrame(const unsigned char* data, int length)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WindowsMirror* mirror = session->Mirror();
    if (!mirror)
        return;
    // The encoder's last frames after the share has ended (its clock already reset) belong to
    // no share: stamped, they would start the clock early for the next one.
    if (WindowsAudio::Instance().IsStopping() && !EngineStopwatch().Started())
        return;
    // The share's counters: a new share resets them.
    static AudioFrameSender sender(ShareSendStatistics().audioFailures, ShareSendStatistics().audioWindowStart);
    sender.Send(session->Handle(), data, length, mirror->IsPlaying(), session->AudioEnabled(),
        WindowsAudio::Instance().FrameCapturedAt());
}

} // namespace

void ClientDealer::RegisterAudioSender()
{
    WindowsAudio::Instance().SetCallbacks(&SendAudioFrame);
}

void ClientDealer::EnableAudio(bool on)
{
    const int value = on ? 1 : 0;
    WriteLogFormat(2, "[Audio] Change to %d.\n", value);
    if (IsSharing()) {
        // One exchange: two calls at once cannot both start (or stop) the recorder.
        if (audioEnabled.exchange(on) == on) {
            WriteLogFormat(1, "[a] same,%d.\n", value);
        } else if (!on) {
            WriteLogFormat(1, "[a] stop,%d.\n", value);
            StopAudio();
        } else {
            WriteLogFormat(1, "[a] start,%d.\n", value);
            StartAudio();
        }
    } else {
        WriteLogFormat(1, "[a] a no used,pa change %d.\n", value);
        audioEnabled.store(on);
    }
    WriteLog("f a change.\n", 1);
}

void ClientDealer::StartAudio()
{
    if (!audioEnabled.load())
        return;
    WriteLog("Start Audio Cap.", 3);
    SendAudioInfo();
    WriteLog("au sss, ready.\n", 1);
    WindowsAudio::Instance().Start();
    WriteLog("au sss, fii.\n", 1);
    WriteLog("[au] fi strt Recorder.", 3);
}

void ClientDealer::StopAudio()
{
    WriteLog("Stop Audio Capture.", 3);
    WindowsAudio::Instance().Stop();
    WriteLog("[AudioClass] End Record Audio.", 3);
    WriteLog("[au] fi Stop Recorder.", 3);
}

void ClientDealer::SendAudioInfo()
{
    SendAudioInfoTo(handle, CurrentAudioSenderConfiguration());
}
