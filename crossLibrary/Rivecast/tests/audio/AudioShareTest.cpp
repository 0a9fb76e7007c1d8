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

#include <algorithm>
#include <cmath>
#include <cstdio>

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

struct EngineStarted {
    explicit EngineStarted(const char* pcName) { session_test::StartEngine(nullptr, 0, pcName); }
};

// The engine, the receiver emulator and a 1280x720 primary screen filled with one colour.
struct AudioShare {
    AudioShare(const char* pcName, uint32_t background) : engine(pcName), receiver(emu.control()), video(emu.video()), audio(emu.audio())
    {
        discovery.answer("Room 7", "3.2.1");
        receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
        receiver.setAnswer(kStopShare, ControlAnswer::respond(1));
        if (painter.Ok() && painter.SetPrimaryMonitor(1280, 720))
            screen = painter.Show(0, 0, 1280, 720, background);
    }
    bool Ok() const { return emu.ok() && screen != 0; }
    // Connects, turns audio on and shares the primary screen; true once the share has started.
    bool Start()
    {
        const size_t connects = Host().count(kConnectSlot), starts = Host().count(kStartSlot);
        if (!ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kestro::test::kSandboxAddressB) ||
            !Host().waitCount(kConnectSlot, connects + 1))
            return false;
        EnableAudio(true);
        StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, 60, -1, -1);
        return Host().waitCount(kStartSlot, starts + 1);
    }
    bool Stop()
    {
        const size_t before = Host().count(kStopSlot);
        StopShareScreen();
        return Host().waitCount(kStopSlot, before + 1);
    }
    bool Disconnect()
    {
        const size_t before = Host().count(kDisconnectSlot);
        DisconnectShareScreenReceiver();
        return Host().waitCount(kDisconnectSlot, before + 1);
    }

    EngineStarted engine;
    ReceiverEmulator emu;
    ControlReceiver receiver;
    DiscoveryReceiver discovery;
    VideoReceiver video;
    AudioPort audio;
    kestro::test::TestPainter painter;
    Window screen = 0;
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

    AudioShare share("Audio Share PC", 0x204060);
    ASSERT_TRUE(share.Ok());
    AudioPort& audio = share.audio;
    ASSERT_TRUE(share.Start());
    ASSERT_TRUE(WaitUntil([&] { return audio.Count() > 40; }, 30s));
    EXPECT_EQ(Pulse::DefaultSink(), "kestro_virtual");

    // The share runs for a while with the screen changing, so video keeps coming; longer if the
    // video came slowly (a loaded machine under the thread sanitizer).
    const auto until = std::chrono::steady_clock::now() + 15s;
    auto going = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < until || (share.video.frameCount() < 60 && now < until + 60s);
    };
    for (uint32_t colour = 0; going(); colour ^= 0x303030) {
        share.painter.Fill(share.screen, 0x204060 ^ colour);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(share.Stop());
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
    for (const auto& v : share.video.frames()) {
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

    EXPECT_TRUE(share.Disconnect());
    Pulse::Unload(cable);
    Pulse::Unload(speakers);
}

namespace {

// The stamp of a decoded sample: its frame's stamp and its place in the frame's 1152.
double SampleStamp(const std::vector<uint32_t>& frameStamps, size_t sample)
{
    return frameStamps[std::min(sample / 1152, frameStamps.size() - 1)] + (sample % 1152) * 1000.0 / 44100;
}

// The stamps of the first loud samples after 10 ms of quiet.
std::vector<double> BeepStamps(const std::vector<float>& decoded, const std::vector<uint32_t>& frameStamps)
{
    std::vector<double> beeps;
    size_t quiet = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const bool loud = std::fabs(decoded[i]) >= 0.05f;
        if (loud && quiet >= 441)
            beeps.push_back(SampleStamp(frameStamps, i));
        quiet = loud ? 0 : quiet + 1;
    }
    return beeps;
}

} // namespace

// A white flash painted as a beep plays: the beep's first sample carries a stamp close to the
// flash's picture. The video is stamped as it leaves the encoder, so it may follow by the
// grab and the encode; the sound must not trail it by the encoder's ~80 ms as it did when it
// was stamped at its send.
TEST(AudioShareTest, ABeepIsStampedBesideAFlashPaintedAsItPlays)
{
    ASSERT_TRUE(Pulse::Available());
    const int speakers = Pulse::LoadNullSink("speakers", "Speakers");
    ASSERT_GE(speakers, 0);
    ASSERT_TRUE(Pulse::SetDefaultSink("speakers"));
    BeepPlayer beeper(0.5f, 880, 150ms);
    ASSERT_TRUE(WaitUntil([&] { return beeper.Started(); }));

    AudioShare share("Audio Flash PC", 0x101010);
    ASSERT_TRUE(share.Ok());
    AudioPort& audio = share.audio;
    VideoReceiver& video = share.video;
    std::mutex brightLock;
    std::vector<std::pair<Clock::time_point, bool>> pictures; // arrival, bright
    video.setPictureObserver([&](const DecodedPicture& p) {
        std::lock_guard<std::mutex> guard(brightLock);
        pictures.emplace_back(p.at, p.Y(p.width / 2, p.height / 2) > 160);
    });
    ASSERT_TRUE(share.Start());
    ASSERT_TRUE(WaitUntil([&] { return audio.Count() > 40 && !video.frames().empty(); }, 30s));

    constexpr int kFlashes = 5;
    for (int i = 0; i < kFlashes; ++i) {
        const auto plays = beeper.Beep();
        ASSERT_NE(plays, Clock::time_point{});
        std::this_thread::sleep_until(plays);
        share.painter.Fill(share.screen, 0xffffff);
        std::this_thread::sleep_for(300ms);
        share.painter.Fill(share.screen, 0x101010);
        std::this_thread::sleep_for(700ms);
    }
    ASSERT_TRUE(share.Stop());
    ASSERT_TRUE(WaitQuiet([&] { return audio.Count(); }, 700ms));

    // The flashes: pictures turning bright, with the stamps of the frames that completed them.
    std::vector<double> flashes;
    {
        const auto frames = video.frames();
        std::lock_guard<std::mutex> guard(brightLock);
        bool was = false;
        for (const auto& [at, bright] : pictures) {
            if (bright && !was) {
                const auto frame = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.at == at; });
                ASSERT_NE(frame, frames.end());
                flashes.push_back(frame->timestamp);
            }
            was = bright;
        }
    }
    std::vector<std::vector<uint8_t>> mp3;
    std::vector<uint32_t> frameStamps;
    for (const auto& a : audio.Arrivals())
        if (!a.info) {
            mp3.push_back(a.body);
            frameStamps.push_back(a.timestamp);
        }
    ASSERT_FALSE(frameStamps.empty());
    const auto beeps = BeepStamps(DecodeMp3(mp3), frameStamps);
    ASSERT_EQ(flashes.size(), size_t(kFlashes));
    ASSERT_EQ(beeps.size(), size_t(kFlashes));
    std::vector<double> offsets;
    for (int i = 0; i < kFlashes; ++i)
        offsets.push_back(beeps[i] - flashes[i]);
    std::sort(offsets.begin(), offsets.end());
    const double median = offsets[kFlashes / 2];
    std::printf("beep stamp - flash stamp (ms): median %.1f, min %.1f, max %.1f\n", median, offsets.front(), offsets.back());
    EXPECT_LT(median, 40) << "the sound is stamped after its picture";
    EXPECT_GT(median, -400) << "the sound is stamped long before its picture";

    EXPECT_TRUE(share.Disconnect());
    Pulse::Unload(speakers);
}
