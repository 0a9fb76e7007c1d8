/*
 * Sets up the one process-wide recorder and runs its record loop. The plan made at construction
 * configures the loop, and the sound server can be exchanged later. One mutex is held for a whole
 * recording and for that exchange, so an exchange waits for a running recording.
 */
#include "LoopvoxRecorder.h"

namespace {

AudioRecordPlan LoopvoxPlan(kestro::platform::AudioSystemFactory connect, std::string deviceRecordPath)
{
    AudioRecordPlan plan;
    plan.log = nullptr;
    plan.restartOnDeviceLoss = false;
    plan.configuration = [](int* audioFormat, int*, int*) { *audioFormat = 1; };
    plan.connect = std::move(connect);
    plan.deviceRecordPath = std::move(deviceRecordPath);
    return plan;
}

} // namespace

LoopvoxRecorder& LoopvoxRecorder::Instance()
{
    static LoopvoxRecorder recorder;
    return recorder;
}

LoopvoxRecorder::LoopvoxRecorder()
    : loop(LoopvoxPlan(&kestro::platform::ConnectPulseAudio, PlaybackDeviceSwitch::DefaultRecordPath("loopvox-playback-device")))
{
}

int32_t LoopvoxRecorder::RecordAudio()
{
    // Taken before waiting: a stop made while an earlier recording ends also ends this one.
    const uint64_t begun = stops.load();
    std::lock_guard<std::mutex> guard(recording);
    // With begun at 3, a stop makes the count 4 and this turns false.
    return loop.Record([this, begun] { return stops.load() == begun; });
}

void LoopvoxRecorder::UseAudioSystem(kestro::platform::AudioSystemFactory connect, std::string deviceRecordPath)
{
    std::lock_guard<std::mutex> guard(recording);
    loop.UseAudioSystem(std::move(connect), std::move(deviceRecordPath));
}
