// libLoopvox.so itself on the sandbox's PulseAudio: a tone played into the default sink comes
// out as MP3 frames through the callback; the virtual sink is the default only meanwhile.
#include "AudioTestSupport.h"

#include "Loopvox.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>

extern char** environ;

using namespace audiotest;

TEST(LoopvoxLibraryTest, RecordsTheToneAsMp3Frames)
{
    ASSERT_TRUE(Pulse::Available());
    const int speakers = Pulse::LoadNullSink("speakers", "Speakers");
    const int cable = Pulse::LoadNullSink("virtual_cable", "Virtual_Cable");
    ASSERT_GE(speakers, 0);
    ASSERT_GE(cable, 0);
    ASSERT_TRUE(Pulse::SetDefaultSink("speakers"));
    {
        TonePlayer tone(0.5f, 440);
        ASSERT_TRUE(WaitUntil([&] { return tone.Started(); }));
        Collector collector;
        CALLBACK(nullptr, &Collector::OnFrame);
        auto result = std::async(std::launch::async, [] { return RecordAudio(); });
        ASSERT_TRUE(collector.WaitForFrames(10));
        EXPECT_EQ(Pulse::DefaultSink(), "virtual_cable");
        // The sandbox's null sinks hold a second or two: the tone reaches the capture late.
        ASSERT_TRUE(collector.WaitForFrames(150));
        const size_t from = collector.FrameCount() - 60;
        RecorAudioStop();
        EXPECT_EQ(result.get(), 0);
        EXPECT_EQ(Pulse::DefaultSink(), "speakers");
        const auto frames = collector.Frames();
        std::vector<std::vector<uint8_t>> payloads;
        for (size_t i = from; i < frames.size(); ++i) {
            ASSERT_TRUE(frames[i].data.size() == 417 || frames[i].data.size() == 418);
            payloads.push_back(frames[i].data);
        }
        const auto decoded = DecodeMp3(payloads);
        ASSERT_GT(decoded.size(), 30000u);
        const auto measure = MeasureTone(decoded.data() + 4096, decoded.size() / 2, 44100);
        EXPECT_NEAR(measure.frequency, 440, 5);
        EXPECT_NEAR(measure.rms, 0.5 / std::sqrt(2.0), 0.05);
    }
    Pulse::Unload(cable);
    Pulse::Unload(speakers);
}

// A recorder killed while recording leaves the virtual sink as the default, and its note; the
// next recording puts the user's sink back first and leaves it so at its end.
TEST(LoopvoxLibraryTest, TheNextRecordingUndoesWhatAKilledOneLeft)
{
    ASSERT_TRUE(Pulse::Available());
    const char* state = std::getenv("XDG_STATE_HOME");
    ASSERT_NE(state, nullptr);
    const std::string record = std::string(state) + "/kestro/loopvox-playback-device";
    const int speakers = Pulse::LoadNullSink("speakers", "Speakers");
    const int cable = Pulse::LoadNullSink("virtual_cable", "Virtual_Cable");
    ASSERT_TRUE(speakers >= 0 && cable >= 0);
    ASSERT_TRUE(Pulse::SetDefaultSink("speakers"));

    char* argv[] = {const_cast<char*>(LOOPVOX_CRASH_HELPER), nullptr};
    pid_t helper = -1;
    ASSERT_EQ(posix_spawn(&helper, LOOPVOX_CRASH_HELPER, nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(WaitUntil([&] { return Pulse::DefaultSink() == "virtual_cable" && std::ifstream(record).good(); }));
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    EXPECT_EQ(Pulse::DefaultSink(), "virtual_cable");
    EXPECT_TRUE(std::ifstream(record).good());

    Collector collector;
    CALLBACK(nullptr, &Collector::OnFrame);
    auto result = std::async(std::launch::async, [] { return RecordAudio(); });
    ASSERT_TRUE(collector.WaitForFrames(5));
    EXPECT_EQ(Pulse::DefaultSink(), "virtual_cable");
    RecorAudioStop();
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");
    EXPECT_FALSE(std::ifstream(record).good());
    CALLBACK(nullptr, nullptr);
    Pulse::Unload(cable);
    Pulse::Unload(speakers);
}
