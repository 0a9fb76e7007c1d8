/*
 * Tells the session which audio output is configured and passes captured frames to the protocol
 * library, counting the sends that fail. The counters are atomics reached by reference, so they
 * can belong to the sender or to the share. Frames that are not offered leave the failure count
 * alone.
 */
#include "audio/AudioSender.h"

#include "EngineLog.h"
#include "Stopwatch.h"

#include "KestroClient-sdk.h"

#include <chrono>

namespace {

constexpr int64_t kFailureWindowMs = 5000;

int64_t NowMs()
{
    using namespace std::chrono;
    // The added 1 keeps a clock reading of 0 apart from the window start value 0, which means no
    // window is open.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

} // namespace

AudioInfoMessage AudioInfoFor(const AudioSenderConfiguration& configuration)
{
    if (configuration.audioFormat != 0)
        return {2, 1, 2};
    return {1, configuration.sampleRateFlag ? 2 : 1, configuration.channels};
}

void SendAudioInfoTo(KestroClientSDK* handle, const AudioSenderConfiguration& configuration)
{
    const AudioInfoMessage info = AudioInfoFor(configuration);
    WriteLogFormat(1, "au to ser,sr:%d,ch:%d,ff:%d.\n", info.sampleRate, info.channels, info.format);
    KestroClientSendShareScreenAudioInfo(handle, static_cast<_KestroClientAudioFormat>(info.format),
        static_cast<_KestroClientAudioSampleRate>(info.sampleRate), info.channels);
}

int AudioFrameSender::Send(KestroClientSDK* handle, const unsigned char* data, int length, bool playing, bool audioEnabled,
    std::chrono::steady_clock::time_point captured)
{
    if (!playing)
        return -1;
    const int64_t now = NowMs();
    const int64_t begun = windowStart.load();
    if (begun != 0) {
        // A window opened at 1000 has run out by 6000: that call only clears it, and the next one
        // opens a new window.
        if (now - begun >= kFailureWindowMs) {
            failures.store(0);
            windowStart.store(0);
        }
    } else {
        windowStart.store(now);
    }
    if (!audioEnabled)
        return -1;
    const int result = KestroClientSendShareScreenAudioFrame(handle, reinterpret_cast<const char*>(data), length,
        static_cast<int>(EngineStopwatch().ElapsedAt(captured)));
    if (result != 0)
        failures++;
    return result;
}

void AudioFrameSender::ResetStatistics()
{
    failures.store(0);
    windowStart.store(0);
}
