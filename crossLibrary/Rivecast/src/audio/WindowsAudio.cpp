/*
 * Runs the record loop on one thread and stops it by number. Start and Stop take turns under the
 * control mutex; Start gives its thread a fresh run number, and the loop goes on while runNumber
 * still equals it.
 */
#include "audio/WindowsAudio.h"

#include "EngineLog.h"
#include "EngineSettings.h"

namespace {

AudioRecordPlan EnginePlan(kestro::platform::AudioSystemFactory connect, std::string deviceRecordPath)
{
    AudioRecordPlan plan;
    plan.log = &WriteLog;
    plan.restartOnDeviceLoss = true;
    // The settings are read whenever the loop calls this, not once when the plan is made.
    plan.configuration = [](int* audioFormat, int* sampleRateFlag, int* channels) {
        const AudioSenderConfiguration configuration = CurrentAudioSenderConfiguration();
        *audioFormat = configuration.audioFormat;
        *sampleRateFlag = configuration.sampleRateFlag;
        *channels = configuration.channels;
    };
    plan.connect = std::move(connect);
    plan.deviceRecordPath = std::move(deviceRecordPath);
    return plan;
}

} // namespace

WindowsAudio& WindowsAudio::Instance()
{
    // Never destroyed: its thread may still be sending while the process exits.
    static WindowsAudio* recorder = new WindowsAudio(&kestro::platform::ConnectPulseAudio,
        PlaybackDeviceSwitch::DefaultRecordPath("engine-playback-device"));
    return *recorder;
}

WindowsAudio::WindowsAudio(kestro::platform::AudioSystemFactory connect, std::string deviceRecordPath)
    : loop(EnginePlan(std::move(connect), std::move(deviceRecordPath)))
{
}

WindowsAudio::~WindowsAudio()
{
    std::lock_guard<std::mutex> guard(control);
    StopLocked();
}

void WindowsAudio::Start()
{
    std::lock_guard<std::mutex> guard(control);
    // A thread that ended by itself is still joinable, and assigning over it would terminate the
    // process. StopLocked is used because control is already held and cannot be locked twice.
    if (thread.joinable())
        StopLocked();
    const uint64_t run = ++runNumber;
    activeRun.store(run);
    // Set before the thread exists, so that it cannot overwrite the false stored by a thread that
    // ends at once.
    recording.store(true);
    thread = std::thread(&WindowsAudio::RecordThread, this, run);
}

void WindowsAudio::Stop()
{
    std::lock_guard<std::mutex> guard(control);
    StopLocked();
}

void WindowsAudio::StopLocked()
{
    WriteLog("au stop swi  .\n", 1);
    // This is the stop signal: a thread started as run 1 sees 2 and its loop condition turns
    // false.
    ++runNumber;
    WriteLog("au stop swi  fi.\n", 1);
    if (!thread.joinable())
        return;
    // A frame callback that stops the recorder must not wait for its own thread.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    thread.join();
}

void WindowsAudio::SetCallbacks(AudioFrameCallback frame)
{
    loop.SetCallbacks(nullptr, frame);
}

void WindowsAudio::RecordThread(uint64_t run)
{
    WriteLog("au r loop.\n", 1);
    loop.Record([this, run] { return runNumber.load() == run; });
    WriteLog("au e loop.\n", 1);
    recording.store(false);
}
