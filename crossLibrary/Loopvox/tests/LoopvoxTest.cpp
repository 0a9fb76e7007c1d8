// The Loopvox recorder on the in-memory sound server: stops before, during and after the
// start, callbacks replaced or null, the flush at the stop, and the failures it returns.
#include "AudioTestSupport.h"

#include "Loopvox.h"
#include "LoopvoxRecorder.h"
#include "pulse/FakeAudioSystem.h"

#include <gtest/gtest.h>

#include <future>

using namespace audiotest;
using kestro::platform::FakeAudioServer;

namespace {

std::shared_ptr<FakeAudioServer> Server()
{
    auto server = std::make_shared<FakeAudioServer>();
    server->AddDevice({"speakers", "Speakers", 44100, 2});
    server->AddDevice({"cable", "Virtual Cable", 44100, 2});
    server->SetTone(0.5f, 440);
    LoopvoxRecorder::Instance().UseAudioSystem(server->Factory(), {});
    return server;
}

// RecordAudio on a thread of its own.
std::future<int> Record()
{
    return std::async(std::launch::async, [] { return RecordAudio(); });
}

} // namespace

TEST(LoopvoxTest, AStopBeforeTheStartDoesNotEndTheNextRecording)
{
    auto server = Server();
    Collector collector;
    CALLBACK(&Collector::OnPcm, &Collector::OnFrame);
    RecorAudioStop();
    auto result = Record();
    ASSERT_TRUE(collector.WaitForFrames(20));
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(server->Default(), "cable");
    RecorAudioStop();
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(server->Default(), "speakers");
    EXPECT_EQ(server->OpenCaptures(), 0);
}

TEST(LoopvoxTest, OnlyTheGivenCallbacksAreCalledAndTheStopFlushesTheEncoder)
{
    auto server = Server();
    {
        Collector collector;
        CALLBACK(nullptr, &Collector::OnFrame);
        auto result = Record();
        ASSERT_TRUE(collector.WaitForFrames(10));
        RecorAudioStop();
        EXPECT_EQ(result.get(), 0);
        EXPECT_TRUE(collector.Pcm().empty());
    }
    {
        Collector collector;
        CALLBACK(&Collector::OnPcm, &Collector::OnFrame);
        auto result = Record();
        ASSERT_TRUE(collector.WaitForFrames(10));
        RecorAudioStop();
        EXPECT_EQ(result.get(), 0);
        // With the flush, the frames cover every captured sample (1152 per frame).
        const size_t captured = collector.Pcm().size() / 2;
        const auto frames = collector.Frames();
        EXPECT_GE(frames.size() * 1152, captured);
        EXPECT_LT(frames.size() * 1152, captured + 4 * 1152);
        for (const auto& frame : frames)
            EXPECT_TRUE(frame.data.size() == 417 || frame.data.size() == 418);
        const auto decoded = DecodeMp3([&] {
            std::vector<std::vector<uint8_t>> payloads;
            for (const auto& f : frames)
                payloads.push_back(f.data);
            return payloads;
        }());
        EXPECT_NEAR(MeasureTone(decoded.data() + 2048, decoded.size() / 2, 44100).frequency, 440, 5);
    }
    {
        Collector collector;
        CALLBACK(&Collector::OnPcm, nullptr);
        auto result = Record();
        ASSERT_TRUE(collector.WaitForPcmSamples(44100));
        RecorAudioStop();
        EXPECT_EQ(result.get(), 0);
        EXPECT_EQ(collector.FrameCount(), 0u);
    }
    CALLBACK(nullptr, nullptr);
}

// A stop from another thread at any moment, set-up included, ends the recording.
TEST(LoopvoxTest, AStopFromAnotherThreadAlwaysEndsTheRecording)
{
    auto server = Server();
    CALLBACK(nullptr, nullptr);
    for (int round = 0; round < 30; ++round) {
        auto result = Record();
        std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
        // The recording may not have begun yet: stop until it has ended.
        ASSERT_TRUE(WaitUntil([&] {
            RecorAudioStop();
            return result.wait_for(5ms) == std::future_status::ready;
        }));
        EXPECT_EQ(result.get(), 0);
        ASSERT_EQ(server->OpenCaptures(), 0);
        ASSERT_EQ(server->Default(), "speakers");
    }
}

TEST(LoopvoxTest, FailuresAreReturned)
{
    using namespace kestro::platform;
    auto server = Server();
    Collector collector;
    CALLBACK(nullptr, &Collector::OnFrame);

    server->FailConnect(kAudioServiceNotRunning);
    EXPECT_EQ(RecordAudio(), kAudioServiceNotRunning);
    server->FailConnect(kAudioOk);

    // The captured device goes away: the recording ends with the loss, no restart.
    auto result = Record();
    ASSERT_TRUE(collector.WaitForFrames(5));
    server->RemoveDevice("cable");
    EXPECT_EQ(result.get(), kAudioDeviceInvalidated);
    EXPECT_EQ(server->Default(), "speakers");

    server->AddDevice({"cable", "Virtual Cable", 44100, 2});
    collector.Clear();
    result = Record();
    ASSERT_TRUE(collector.WaitForFrames(5));
    server->FailNextBuffer(kAudioFailed);
    EXPECT_EQ(result.get(), kAudioFailed);
    EXPECT_EQ(server->Default(), "speakers");
    EXPECT_EQ(server->OpenCaptures(), 0);
}
