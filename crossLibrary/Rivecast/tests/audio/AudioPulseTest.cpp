// The system sound path on the sandbox's private PulseAudio: a tone played into the default
// sink is recorded by the engine's recorder and sent on a protocol session's audio channel to
// the receiver emulator, which gets the information message and MP3 frames; decoded, the
// tone's frequency and level hold, including after volume changes, mute and device loss.
#include "AudioTestSupport.h"

#include "EngineSettings.h"
#include "KestroClient-sdk.h"
#include "ControlReceiver.h"
#include "MediaReceiver.h"
#include "ReceiverEmulator.h"
#include "Stopwatch.h"
#include "audio/AudioSender.h"
#include "audio/WindowsAudio.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

using namespace audiotest;

namespace {

constexpr float kAmplitude = 0.5f;
const double kFullLevel = kAmplitude / std::sqrt(2.0);
constexpr uint32_t kProbeStamp = 0xfffffff0u;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kShareLength = 8s;
#else
constexpr auto kShareLength = 60s;
#endif

KestroClientSDK* session = nullptr;
AudioFrameSender sender;
WindowsAudio* sending = nullptr;

void SendFrame(const unsigned char* data, int length)
{
    sender.Send(session, data, length, true, true, sending->FrameCapturedAt());
}

std::string TempRecordPath()
{
    char folder[] = "/tmp/audio-pulse-XXXXXX";
    return std::string(mkdtemp(folder)) + "/playback-device";
}

class AudioPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pulse::Available());
        speakers = Pulse::LoadNullSink("speakers", "Speakers");
        ASSERT_GE(speakers, 0);
        virtualCable = Pulse::LoadNullSink("virtual_cable", "Virtual_Cable");
        ASSERT_GE(virtualCable, 0);
        ASSERT_TRUE(Pulse::SetDefaultSink("speakers"));
        StoreAudioSenderConfiguration(AudioSenderConfiguration{});
    }
    void TearDown() override
    {
        if (session) {
            KestroClientDisconnect(session);
            session = nullptr;
        }
        control.reset();
        if (virtualCable >= 0)
            Pulse::Unload(virtualCable);
        if (speakers >= 0)
            Pulse::Unload(speakers);
    }

    // A protocol session connected to the emulator, its audio channel up.
    void Connect(kestro::emu::ReceiverEmulator& emulator)
    {
        // Answers the pings, so the connection stays up.
        control = std::make_unique<kestro::emu::ControlReceiver>(emulator.control());
        _KestroClientParameter p{};
        std::strncpy(p.deviceName, "Audio sender", sizeof p.deviceName - 1);
        p.clientType = 3;
        p.clientSdkType = 1;
        ASSERT_EQ(KestroClientInit(&session, &p), 0);
        KestroClientConnect(session, kestro::test::kSandboxAddressA, emulator.address().c_str());
        ASSERT_TRUE(emulator.audio().waitForConnections(1, 20s));
        const uint8_t probe[24] = {};
        ASSERT_TRUE(WaitUntil([&] {
            return KestroClientSendShareScreenAudioFrame(session, reinterpret_cast<const char*>(probe), 24, kProbeStamp) == 0;
        }));
    }

    // What the emulator has received so far, after the probe.
    static std::vector<kestro::emu::AudioMessage> Received(kestro::emu::ReceiverEmulator& emulator)
    {
        std::vector<kestro::emu::AudioMessage> messages;
        auto connection = emulator.audio().connection(0);
        if (!connection)
            return messages;
        EXPECT_TRUE(kestro::emu::ParseSentAudio(audiotest::WholeAudioMessages(connection->received()), messages));
        if (!messages.empty() && !messages.front().info && messages.front().timestamp == kProbeStamp)
            messages.erase(messages.begin());
        return messages;
    }

    static std::vector<std::vector<uint8_t>> FramesOf(const std::vector<kestro::emu::AudioMessage>& messages, size_t from)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (size_t i = from; i < messages.size(); ++i)
            if (!messages[i].info)
                frames.push_back(messages[i].data);
        return frames;
    }

    static size_t FrameCount(kestro::emu::ReceiverEmulator& emulator) { return Received(emulator).size(); }

    // The tone level of the frames that arrive from now on, once count of them have come.
    static ToneMeasure NextTone(kestro::emu::ReceiverEmulator& emulator, size_t count = 40)
    {
        const size_t from = FrameCount(emulator);
        EXPECT_TRUE(WaitUntil([&] { return FrameCount(emulator) >= from + count; }));
        const auto decoded = DecodeMp3(FramesOf(Received(emulator), from));
        if (decoded.size() < 8192)
            return {};
        // Skip the decoder's start on a stream joined in the middle.
        return MeasureTone(decoded.data() + 4096, decoded.size() - 4096, 44100);
    }

    // A volume change takes a packet or two to reach the frames: wait for the level to settle.
    static bool LevelBecomes(kestro::emu::ReceiverEmulator& emulator, double level, double tolerance)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        double last = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t from = FrameCount(emulator);
            if (!WaitUntil([&] { return FrameCount(emulator) >= from + 15; }, 5s))
                break;
            const auto decoded = DecodeMp3(FramesOf(Received(emulator), from));
            if (decoded.size() > 8192) {
                last = MeasureTone(decoded.data() + 4096, decoded.size() - 4096, 44100).rms;
                if (std::abs(last - level) <= tolerance)
                    return true;
            }
        }
        ADD_FAILURE() << "level " << last << ", wanted " << level;
        return false;
    }

    int speakers = -1;
    int virtualCable = -1;
    // The control receiver goes before the emulator whose port it serves.
    kestro::emu::ReceiverEmulator emulator;
    std::unique_ptr<kestro::emu::ControlReceiver> control;
};

} // namespace

TEST_F(AudioPulseTest, ShareWithAudioSendsTheToneInStepWithTheStopwatch)
{
    ASSERT_TRUE(emulator.ok());
    Connect(emulator);
    TonePlayer tone(kAmplitude, 440);
    ASSERT_TRUE(WaitUntil([&] { return tone.Started(); }));
    const std::string record = TempRecordPath();
    WindowsAudio recorder(&kestro::platform::ConnectPulseAudio, record);
    sending = &recorder;
    recorder.SetCallbacks(&SendFrame);

    EngineStopwatch().Reset();
    SendAudioInfoTo(session, CurrentAudioSenderConfiguration());
    recorder.Start();
    ASSERT_TRUE(WaitUntil([&] { return FrameCount(emulator) > 40; }));
    EXPECT_EQ(Pulse::DefaultSink(), "virtual_cable");
    EXPECT_TRUE(std::ifstream(record).good());

    EXPECT_TRUE(LevelBecomes(emulator, kFullLevel, 0.05));
    EXPECT_NEAR(NextTone(emulator).frequency, 440, 5);

    // The user's speakers at 50 % (0.125 linear) and muted: once, not squared.
    ASSERT_TRUE(Pulse::SetVolumePercent("speakers", 50));
    EXPECT_TRUE(LevelBecomes(emulator, kFullLevel * 0.125, 0.015));
    ASSERT_TRUE(Pulse::SetMute("speakers", true));
    EXPECT_TRUE(LevelBecomes(emulator, 0, 0.002));
    ASSERT_TRUE(Pulse::SetMute("speakers", false));
    ASSERT_TRUE(Pulse::SetVolumePercent("speakers", 100));
    EXPECT_TRUE(LevelBecomes(emulator, kFullLevel, 0.05));

    // Run for a while: the stamps follow the frames' media time. A minute in the normal build;
    // the sanitizer builds keep to a short run.
    const auto until = std::chrono::steady_clock::now() + kShareLength;
    EXPECT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() > until; }, kShareLength + 30s));
    recorder.Stop();

    const auto messages = Received(emulator);
    ASSERT_FALSE(messages.empty());
    ASSERT_TRUE(messages.front().info);
    EXPECT_EQ(messages.front().format, 2);
    EXPECT_EQ(messages.front().sampleRate, 1);
    EXPECT_EQ(messages.front().channels, 2);
    std::vector<double> stamps;
    for (size_t i = 1; i < messages.size(); ++i) {
        ASSERT_FALSE(messages[i].info);
        ASSERT_TRUE(messages[i].data.size() == 417 || messages[i].data.size() == 418) << messages[i].data.size();
        stamps.push_back(messages[i].timestamp);
        if (stamps.size() > 1) {
            EXPECT_GE(stamps.back(), stamps[stamps.size() - 2]);
        }
    }
    ASSERT_GT(stamps.size(), 400u);
    // Drift: how far the stamps moved against the frames' media time from the start of the
    // share to its end, after the first two seconds (the capture starts with what the server
    // had buffered).
    std::vector<std::pair<double, double>> media;
    for (size_t i = 0; i < stamps.size(); ++i)
        if (stamps[i] >= stamps[0] + 2000)
            media.emplace_back(i * 1152 / 44.1, stamps[i]);
    ASSERT_GT(media.size(), 200u);
    EXPECT_LT(std::abs(MedianOffsetChange(media, 2000)), 20) << "ms of drift";

    EXPECT_EQ(Pulse::DefaultSink(), "speakers");
    EXPECT_FALSE(Pulse::Muted("speakers"));
    EXPECT_FALSE(std::ifstream(record).good());
}

TEST_F(AudioPulseTest, WithoutAVirtualSinkTheSpeakersKeepPlayingAndTheirVolumeCountsOnce)
{
    ASSERT_TRUE(Pulse::Unload(virtualCable));
    virtualCable = -1;
    Connect(emulator);
    TonePlayer tone(kAmplitude, 440);
    ASSERT_TRUE(WaitUntil([&] { return tone.Started(); }));
    WindowsAudio recorder(&kestro::platform::ConnectPulseAudio, TempRecordPath());
    sending = &recorder;
    recorder.SetCallbacks(&SendFrame);
    recorder.Start();
    ASSERT_TRUE(WaitUntil([&] { return FrameCount(emulator) > 20; }));
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");
    EXPECT_FALSE(Pulse::Muted("speakers"));
    ASSERT_TRUE(Pulse::SetVolumePercent("speakers", 50));
    EXPECT_TRUE(LevelBecomes(emulator, kFullLevel * 0.125, 0.015));
    recorder.Stop();
    EXPECT_FALSE(Pulse::Muted("speakers"));
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");
}

TEST_F(AudioPulseTest, DeviceLossRestartsAndTheSoundGoesOnFromTheNewDefault)
{
    Connect(emulator);
    TonePlayer tone(kAmplitude, 440);
    ASSERT_TRUE(WaitUntil([&] { return tone.Started(); }));
    WindowsAudio recorder(&kestro::platform::ConnectPulseAudio, TempRecordPath());
    sending = &recorder;
    recorder.SetCallbacks(&SendFrame);
    recorder.Start();
    ASSERT_TRUE(WaitUntil([&] { return FrameCount(emulator) > 20 && Pulse::DefaultSink() == "virtual_cable"; }));

    // The captured sink goes away.
    ASSERT_TRUE(Pulse::Unload(virtualCable));
    virtualCable = -1;
    EXPECT_TRUE(LevelBecomes(emulator, kFullLevel, 0.05));
    const std::string afterLoss = Pulse::DefaultSink();
    EXPECT_NE(afterLoss, "virtual_cable");

    // Another program makes a different sink the default.
    const std::string other = afterLoss == "speakers" ? "kestro_sink" : "speakers";
    ASSERT_TRUE(Pulse::SetDefaultSink(other));
    EXPECT_TRUE(LevelBecomes(emulator, kFullLevel, 0.05));
    recorder.Stop();
    EXPECT_TRUE(recorder.IsRecording() == false);
}

// What a recorder that crashed leaves: the virtual sink as the default and the record. The
// next start puts the user's sink back, and the end leaves it so.
TEST_F(AudioPulseTest, TheNextStartRestoresWhatACrashLeft)
{
    const std::string record = TempRecordPath();
    {
        std::ofstream out(record);
        out << "speakers\nvirtual_cable\n";
    }
    ASSERT_TRUE(Pulse::SetDefaultSink("virtual_cable"));
    Collector collector;
    WindowsAudio recorder(&kestro::platform::ConnectPulseAudio, record);
    recorder.SetCallbacks(&Collector::OnFrame);
    recorder.Start();
    ASSERT_TRUE(collector.WaitForFrames(5));
    EXPECT_EQ(Pulse::DefaultSink(), "virtual_cable");
    recorder.Stop();
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");
    EXPECT_FALSE(std::ifstream(record).good());
}

// A 48 kHz sink: the encoder is set up again for that rate; frames stay 417/418 bytes and
// the tone is intact.
TEST_F(AudioPulseTest, A48kHzSinkStillGivesWholeFramesOfTheTone)
{
    const int fast = Pulse::LoadNullSink("studio", "Studio", 48000);
    ASSERT_GE(fast, 0);
    ASSERT_TRUE(Pulse::Unload(virtualCable));
    virtualCable = -1;
    ASSERT_TRUE(Pulse::SetDefaultSink("studio"));
    Collector collector;
    {
        TonePlayer tone(kAmplitude, 440, 48000);
        ASSERT_TRUE(WaitUntil([&] { return tone.Started(); }));
        WindowsAudio recorder(&kestro::platform::ConnectPulseAudio, TempRecordPath());
        recorder.SetCallbacks(&Collector::OnFrame);
        recorder.Start();
        ASSERT_TRUE(collector.WaitForFrames(80));
        recorder.Stop();
    }
    Pulse::Unload(fast);
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& frame : collector.Frames()) {
        ASSERT_TRUE(frame.data.size() == 417 || frame.data.size() == 418);
        frames.push_back(frame.data);
    }
    const auto decoded = DecodeMp3(frames);
    ASSERT_GT(decoded.size(), 20000u);
    // The middle: the flush at the end pads with silence.
    const auto measure = MeasureTone(decoded.data() + decoded.size() / 4, decoded.size() / 2, 44100);
    EXPECT_NEAR(measure.frequency, 440, 5);
    EXPECT_NEAR(measure.rms, kFullLevel, 0.05);
}

// A server that stops answering (stopped with SIGSTOP) must not hold Stop for good; the switch
// it could not undo is undone by the next start once the server answers again.
TEST_F(AudioPulseTest, AServerThatStopsAnsweringDoesNotHoldTheStop)
{
    const char* runtime = std::getenv("PULSE_RUNTIME_PATH");
    ASSERT_NE(runtime, nullptr);
    pid_t server = 0;
    std::ifstream(std::string(runtime) + "/pid") >> server; // this sandbox's own server
    ASSERT_GT(server, 0);
    const std::string record = TempRecordPath();
    Collector collector;
    WindowsAudio recorder(&kestro::platform::ConnectPulseAudio, record);
    recorder.SetCallbacks(&Collector::OnFrame);
    recorder.Start();
    ASSERT_TRUE(collector.WaitForFrames(5));
    ASSERT_EQ(Pulse::DefaultSink(), "virtual_cable");

    ASSERT_EQ(kill(server, SIGSTOP), 0);
    auto stopped = std::async(std::launch::async, [&] { recorder.Stop(); });
    const bool returned = stopped.wait_for(60s) == std::future_status::ready;
    kill(server, SIGCONT);
    ASSERT_TRUE(returned) << "Stop waits on a server that does not answer";
    stopped.get();
    EXPECT_FALSE(recorder.IsRecording());

    // Could not be put back while the server was stopped: the record is left for the next start.
    if (Pulse::DefaultSink() == "virtual_cable") {
        EXPECT_TRUE(std::ifstream(record).good());
        collector.Clear();
        recorder.Start();
        ASSERT_TRUE(collector.WaitForFrames(5));
        recorder.Stop();
    }
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");
    EXPECT_FALSE(std::ifstream(record).good());
}
