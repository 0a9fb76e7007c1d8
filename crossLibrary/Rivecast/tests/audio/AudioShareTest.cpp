// A share with audio on, through the engine's C interface, on the sandbox's Xvfb and
// PulseAudio: the receiver emulator gets the audio information and MP3 frames of a tone played
// into the default sink next to the video, both stamped by the engine's stopwatch without
// drifting apart; the stop ends the sound and puts the user's default sink back.
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"
#include "SessionHost.h"
#include "TestPainter.h"
#include "VideoReceiver.h"

#include <cmath>

using namespace audiotest;
using namespace kestro::emu;
using session_test::Host;
using session_test::kConnectSlot;
using session_test::kDisconnectSlot;
using session_test::kStartSlot;
using session_test::kStopSlot;

namespace {

constexpr uint8_t kStartShare = 1;
constexpr uint8_t kStopShare = 2;

struct AudioArrival {
    Clock::time_point at;
    uint32_t timestamp = 0;
    bool info = false;
    std::vector<uint8_t> body;
};

// The receiver's audio port: every message with its arrival time.
class AudioPort {
public:
    explicit AudioPort(TcpListener& listener) : listener(listener)
    {
        listener.setHandler([this](const std::shared_ptr<Connection>& c) {
            for (;;) {
                uint8_t head[4];
                if (!c->readExact(head, 4, 600s))
                    return;
                const uint32_t length = (uint32_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
                if (length > 102400)
                    return;
                std::vector<uint8_t> body(length);
                if (length && !c->readExact(body.data(), length, 10s))
                    return;
                AudioArrival a;
                a.at = Clock::now();
                a.info = length == 7;
                if (!a.info && length >= 4) {
                    a.timestamp = (uint32_t(body[0]) << 24) | (body[1] << 16) | (body[2] << 8) | body[3];
                    body.erase(body.begin(), body.begin() + 4);
                }
                a.body = std::move(body);
                std::lock_guard<std::mutex> guard(lock);
                arrivals.push_back(std::move(a));
            }
        });
    }
    ~AudioPort() { listener.stop(); }
    std::vector<AudioArrival> Arrivals() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return arrivals;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return arrivals.size();
    }

private:
    TcpListener& listener;
    mutable std::mutex lock;
    std::vector<AudioArrival> arrivals;
};

} // namespace

TEST(AudioShareTest, ShareWithAudioSendsTheToneBesideTheVideoInStep)
{
    ASSERT_TRUE(Pulse::Available());
    const int speakers = Pulse::LoadNullSink("speakers", "Speakers");
    const int cable = Pulse::LoadNullSink("kestro_virtual", "Kestro_Virtual");
    ASSERT_TRUE(speakers >= 0 && cable >= 0);
    ASSERT_TRUE(Pulse::SetDefaultSink("speakers"));
    TonePlayer tone(0.5f, 440);
    ASSERT_TRUE(WaitUntil([&] { return tone.Started(); }));

    session_test::StartEngine(nullptr, 0, "Audio Share PC");
    ReceiverEmulator emu;
    ASSERT_TRUE(emu.ok());
    ControlReceiver receiver(emu.control());
    DiscoveryReceiver discovery;
    discovery.answer("Room 7", "3.2.1");
    VideoReceiver video(emu.video());
    AudioPort audio(emu.audio());
    kestro::test::TestPainter painter;
    ASSERT_TRUE(painter.Ok());
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    const Window ticker = painter.Show(0, 0, 1280, 720, 0x204060);
    receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
    receiver.setAnswer(kStopShare, ControlAnswer::respond(1));

    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kestro::test::kSandboxAddressB));
    ASSERT_TRUE(Host().waitCount(kConnectSlot, 1));
    EnableAudio(true);
    StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, 60, -1, -1);
    ASSERT_TRUE(Host().waitCount(kStartSlot, 1));
    ASSERT_TRUE(WaitUntil([&] { return audio.Count() > 40; }, 30s));
    EXPECT_EQ(Pulse::DefaultSink(), "kestro_virtual");

    // The share runs for a while with the screen changing, so video keeps coming; longer if the
    // video came slowly (a loaded machine under the thread sanitizer).
    const auto until = std::chrono::steady_clock::now() + 15s;
    auto going = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < until || (video.frameCount() < 60 && now < until + 60s);
    };
    for (uint32_t colour = 0; going(); colour ^= 0x303030) {
        painter.Fill(ticker, 0x204060 ^ colour);
        std::this_thread::sleep_for(50ms);
    }
    const size_t stopBefore = Host().count(kStopSlot);
    StopShareScreen();
    ASSERT_TRUE(Host().waitCount(kStopSlot, stopBefore + 1));
    EXPECT_EQ(Pulse::DefaultSink(), "speakers");
    // The recorder has ended before the stop's answer: once what was on its way has come, no more.
    EXPECT_TRUE(WaitQuiet([&] { return audio.Count(); }, 700ms)) << "audio goes on after the stop";

    const auto arrivals = audio.Arrivals();
    ASSERT_GT(arrivals.size(), 300u);
    ASSERT_TRUE(arrivals.front().info);
    EXPECT_EQ(arrivals.front().body, (std::vector<uint8_t>{0, 0, 0, 0, 2, 1, 2}));
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::pair<double, double>> audioClock, audioMedia, videoClock;
    const Clock::time_point origin = arrivals.front().at;
    // The information goes with the share request and again as the recorder starts.
    size_t infos = 0;
    uint32_t last = 0;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        const auto& a = arrivals[i];
        if (a.info) {
            EXPECT_EQ(a.body, arrivals.front().body);
            EXPECT_TRUE(frames.empty()) << "information in the middle of the frames";
            ++infos;
            continue;
        }
        ASSERT_TRUE(a.body.size() == 417 || a.body.size() == 418) << a.body.size();
        const double arrived = std::chrono::duration<double, std::milli>(a.at - origin).count();
        // The capture starts with what the server had buffered: the trends from 2 s on.
        if (arrived > 2000) {
            audioClock.emplace_back(arrived, a.timestamp);
            audioMedia.emplace_back(frames.size() * 1152 / 44.1, a.timestamp);
        }
        frames.push_back(a.body);
        EXPECT_GE(a.timestamp, last);
        last = a.timestamp;
    }
    EXPECT_LE(infos, 1u);
    for (const auto& v : video.frames()) {
        const double arrived = std::chrono::duration<double, std::milli>(v.at - origin).count();
        if (arrived > 2000)
            videoClock.emplace_back(arrived, v.timestamp);
    }
    ASSERT_GT(videoClock.size(), 30u);
    ASSERT_FALSE(audioClock.empty());

    // Stamps against the receiver's clock: audio and video advance alike; and the audio's own
    // sample clock keeps to the stamps. Neither moves by 20 ms over the share.
    EXPECT_LT(std::abs(MedianOffsetChange(audioClock, 2000) - MedianOffsetChange(videoClock, 2000)), 20)
        << "audio/video drift, ms";
    EXPECT_LT(std::abs(MedianOffsetChange(audioMedia, 2000)), 20) << "audio clock drift, ms";
    // And they are on one clock to the end: the last frames of both are stamped alike against
    // their arrival. (Their stamps alone differ by however long the last video frame came before
    // the stop, up to a second with a slow encoder.)
    const double audioOffset = audioClock.back().second - audioClock.back().first;
    const double videoOffset = videoClock.back().second - videoClock.back().first;
    EXPECT_LT(std::abs(audioOffset - videoOffset), 500)
        << "last audio stamp " << audioClock.back().second << " at " << audioClock.back().first
        << " ms, last video stamp " << videoClock.back().second << " at " << videoClock.back().first << " ms";

    const auto decoded = DecodeMp3(std::vector<std::vector<uint8_t>>(frames.end() - 100, frames.end()));
    ASSERT_GT(decoded.size(), 60000u);
    const auto measure = MeasureTone(decoded.data() + 4096, decoded.size() - 16384, 44100);
    EXPECT_NEAR(measure.frequency, 440, 5);
    EXPECT_NEAR(measure.rms, 0.5 / std::sqrt(2.0), 0.05);

    const size_t disconnects = Host().count(kDisconnectSlot);
    DisconnectShareScreenReceiver();
    EXPECT_TRUE(Host().waitCount(kDisconnectSlot, disconnects + 1));
    Pulse::Unload(cable);
    Pulse::Unload(speakers);
}
