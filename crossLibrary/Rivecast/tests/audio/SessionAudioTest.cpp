// The session's audio hooks on the sandbox's PulseAudio: EnableAudio while sharing starts the
// recorder once, its frames go out on the session's audio channel to the emulator and are
// dropped while the share is paused; EnableAudio(false) and a disconnection stop it and put
// the user's default sink back.
#include "AudioTestSupport.h"

#include "ControlReceiver.h"
#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "MediaReceiver.h"
#include "ReceiverEmulator.h"
#include "Rivecast.h"
#include "audio/WindowsAudio.h"
#include "mirror/WindowsMirror.h"
#include "session/ClientDealer.h"
#include "session/ClientDealerRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace audiotest;

namespace {

// Never destroyed: the engine's threads may still log while the process exits.
std::mutex& linesLock = *new std::mutex;
std::vector<std::string>& lines = *new std::vector<std::string>;

void OnLog(const char* line)
{
    std::lock_guard<std::mutex> guard(linesLock);
    lines.emplace_back(line);
}

size_t Count(const std::string& line)
{
    std::lock_guard<std::mutex> guard(linesLock);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

size_t AudioMessages(kestro::emu::ReceiverEmulator& emulator, std::vector<kestro::emu::AudioMessage>* out = nullptr)
{
    auto connection = emulator.audio().connection(0);
    if (!connection)
        return 0;
    std::vector<kestro::emu::AudioMessage> messages;
    kestro::emu::ParseSentAudio(audiotest::WholeAudioMessages(connection->received()), messages);
    if (out)
        *out = messages;
    return messages.size();
}

} // namespace

TEST(SessionAudioTest, EnableAudioWhileSharingSendsTheSystemSound)
{
    ASSERT_TRUE(Pulse::Available());
    const int speakers = Pulse::LoadNullSink("speakers", "Speakers");
    const int cable = Pulse::LoadNullSink("kestro_cable", "Kestro_Audio");
    ASSERT_GE(speakers, 0);
    ASSERT_GE(cable, 0);
    ASSERT_TRUE(Pulse::SetDefaultSink("speakers"));
    TonePlayer tone(0.5f, 440);
    ASSERT_TRUE(WaitUntil([&] { return tone.Started(); }));

    DesignerCallbackTable designer{};
    designer.OnLogText = &OnLog;
    SetDesignerCallback(designer);
    SetLogLevel(nullptr, 3);

    kestro::emu::ReceiverEmulator emulator;
    ASSERT_TRUE(emulator.ok());
    kestro::emu::ControlReceiver control(emulator.control());
    EngineCallbackTable table{};
    InitShareScreen(table, nullptr, 0, "Audio sender");
    ClientDealer* session = ClientDealerRegistry::Current();
    ASSERT_NE(session, nullptr);

    // Not sharing: only stored.
    EnableAudio(true);
    EXPECT_EQ(Count("[a] a no used,pa change 1.\n"), 1u);
    EXPECT_FALSE(WindowsAudio::Instance().IsRecording());
    EnableAudio(false);

    KestroClientConnect(session->Handle(), kestro::test::kSandboxAddressA, emulator.address().c_str());
    ASSERT_TRUE(emulator.audio().waitForConnections(1, 20s));
    const uint8_t probe[24] = {};
    ASSERT_TRUE(WaitUntil([&] { return KestroClientSendShareScreenAudioFrame(session->Handle(), reinterpret_cast<const char*>(probe), 24, 0) == 0; }));
    session->ModifyStatus(RIVECAST_STATUS_SHARING, true);

    EnableAudio(true);
    EnableAudio(true);
    EXPECT_EQ(Count("[a] start,1.\n"), 1u);
    EXPECT_EQ(Count("[a] same,1.\n"), 1u);
    EXPECT_EQ(Count("Start Audio Cap."), 1u);
    ASSERT_TRUE(WaitUntil([&] { return AudioMessages(emulator) > 200; }));
    EXPECT_EQ(Pulse::DefaultSink(), "kestro_cable");

    std::vector<kestro::emu::AudioMessage> messages;
    AudioMessages(emulator, &messages);
    ASSERT_GE(messages.size(), 3u);
    EXPECT_FALSE(messages[0].info); // the probe
    ASSERT_TRUE(messages[1].info);
    EXPECT_EQ(messages[1].format, 2);
    EXPECT_EQ(messages[1].sampleRate, 1);
    EXPECT_EQ(messages[1].channels, 2);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 2; i < messages.size(); ++i) {
        ASSERT_TRUE(messages[i].data.size() == 417 || messages[i].data.size() == 418);
        if (i + 60 >= messages.size())
            frames.push_back(messages[i].data);
    }
    // The last frames: the tone's stream moves to the switched sink at the start.
    const auto decoded = DecodeMp3(frames);
    ASSERT_GT(decoded.size(), 40000u);
    const auto measure = MeasureTone(decoded.data() + 4096, decoded.size() - 4096, 44100);
    EXPECT_NEAR(measure.frequency, 440, 5);
    EXPECT_NEAR(measure.rms, 0.5 / std::sqrt(2.0), 0.05);

    // A paused share drops the frames; the recorder keeps running.
    session->Mirror()->SetPlaying(false);
    ASSERT_TRUE(WaitQuiet([&] { return AudioMessages(emulator); }, 500ms));
    const size_t paused = AudioMessages(emulator);
    EXPECT_TRUE(WindowsAudio::Instance().IsRecording());
    session->Mirror()->SetPlaying(true);
    ASSERT_TRUE(WaitUntil([&] { return AudioMessages(emulator) > paused + 10; }));

    EnableAudio(false);
    EXPECT_EQ(Count("[a] stop,0.\n"), 1u);
    EXPECT_EQ(Count("[au] fi Stop Recorder."), 1u);
    EXPECT_FALSE(WindowsAudio::Instance().IsRecording());
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");

    // Audio on again, then the receiver goes away: the tear-down stops the recorder.
    EnableAudio(true);
    ASSERT_TRUE(WaitUntil([&] { return WindowsAudio::Instance().IsRecording() && Pulse::DefaultSink() == "kestro_cable"; }));
    KestroClientDisconnect(session->Handle());
    ASSERT_TRUE(WaitUntil([&] { return !WindowsAudio::Instance().IsRecording(); }));
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");

    Pulse::Unload(cable);
    Pulse::Unload(speakers);
}
