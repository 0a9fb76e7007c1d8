// The record core and the engine's recorder on the in-memory sound server: frame cutting,
// the mix-rate re-initialisation, PCM output, volume scaling, the device switch with its
// record, device loss and restart, and stops at any moment.
#include "AudioTestSupport.h"

#include "EngineSettings.h"
#include "audio/AudioResampler.h"
#include "audio/Mp3Encoder.h"
#include "audio/Mp3FrameBuffer.h"
#include "audio/WindowsAudio.h"
#include "pulse/FakeAudioSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <random>

using namespace audiotest;
using kestro::platform::FakeAudioServer;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Gives interleaved samples with the same value in every channel, so the vector holds frames ×
// channels floats: 0.01 s of stereo at 44100 is 441 frames and 882 floats.
std::vector<float> Sine(int rate, int channels, double seconds, float amplitude, double frequency)
{
    std::vector<float> samples;
    const auto frames = static_cast<size_t>(rate * seconds);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(amplitude * static_cast<float>(std::sin(2 * kPi * frequency * i / rate)));
    return samples;
}

// Each call gets a new folder, which keeps records of separate tests apart. The "state" folder
// inside it is not created here, so the recorder has to create it before it can write the record.
std::string TempRecordPath()
{
    // A writable array rather than a string literal, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/audio-record-XXXXXX";
    return std::string(mkdtemp(folder)) + "/state/playback-device";
}

bool FileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

// The speakers are the user's device. "cable" is the one the recorder switches to, and tests that
// need it absent or need other channel counts build their own server.
std::shared_ptr<FakeAudioServer> TwoDevices(int rate = 44100)
{
    auto server = std::make_shared<FakeAudioServer>();
    server->AddDevice({"speakers", "Speakers", rate, 2});
    server->AddDevice({"cable", "Kestro Virtual Cable", rate, 2});
    return server;
}

std::vector<std::vector<uint8_t>> Payloads(const std::vector<Collector::Frame>& frames)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : frames)
        out.push_back(frame.data);
    return out;
}

// At 128 kbit/s and 44100 Hz a frame is 144 × 128000 / 44100 = 417.96 bytes: 417, or 418 when the
// padding bit (0x02 of the third byte) is set. An empty list passes, so callers wait for frames
// first.
void ExpectMp3Frames(const std::vector<Collector::Frame>& frames)
{
    for (const auto& frame : frames) {
        // A failed ASSERT leaves this helper but not the calling test; it also keeps the byte
        // reads below within the frame.
        ASSERT_TRUE(frame.data.size() == 417 || frame.data.size() == 418) << frame.data.size();
        EXPECT_EQ(frame.data[0], 0xff);
        EXPECT_EQ(frame.data.size(), (frame.data[2] & 0x02) ? 418u : 417u);
    }
}

} // namespace

// Encodes two seconds of tone, then feeds the bytes back in random pieces. The frames popped must
// join up to the very same stream, whatever the cuts.
TEST(Mp3FrameBufferTest, CutsACannedStreamIntoWholeFramesAcrossAnyChunking)
{
    Mp3Encoder encoder;
    ASSERT_TRUE(encoder.Init(44100));
    std::vector<uint8_t> stream, out;
    const auto tone = Sine(44100, 2, 2.0, 0.5f, 440);
    // 882 floats are 441 stereo frames, or 10 ms; the division by two below turns floats into the
    // frame count the encoder takes.
    for (size_t at = 0; at < tone.size(); at += 882) {
        const int frames = static_cast<int>(std::min<size_t>(882, tone.size() - at) / 2);
        // Zero bytes is a valid answer, since LAME holds samples back until it can finish a frame;
        // only a negative value is an error.
        ASSERT_GE(encoder.Encode(tone.data() + at, frames, &out), 0);
        stream.insert(stream.end(), out.begin(), out.end());
    }
    ASSERT_GE(encoder.Flush(&out), 0);
    stream.insert(stream.end(), out.begin(), out.end());
    // Two seconds are 88200 / 1152, about 76 frames, so forty is a loose floor that shows there is
    // something to cut.
    ASSERT_GT(stream.size(), 40u * 417);

    // The fixed seed makes every run cut at the same places, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        auto buffer = std::make_unique<Mp3FrameBuffer>();
        std::vector<uint8_t> rebuilt;
        uint8_t frame[Mp3FrameBuffer::kLargestFrame];
        int count = 0;
        size_t at = 0;
        bool first = true;
        while (at < stream.size()) {
            // Round 0 uses pieces of 1 to 3 bytes, shorter than the 4-byte header, so headers
            // arrive split. The later rounds go up to 900 bytes, enough to hold two whole frames
            // at once.
            const size_t piece = std::min<size_t>(1 + random() % (round == 0 ? 3 : 900), stream.size() - at);
            // Only the first piece brings a real time. The later ones pass 0, and the frame times
            // must still run on from 1000.
            ASSERT_EQ(buffer->Append(stream.data() + at, static_cast<int>(piece), first ? 1000 : 0), static_cast<int>(piece));
            first = false;
            at += piece;
            int time = 0;
            // Pops until nothing whole is left, as one piece may complete several frames. The
            // count goes up after the body, so inside it is the index of the current frame: frame
            // 3 is due at 1000 + 3456 / 44.1, cut to 1078.
            for (int length; (length = buffer->PopFrame(frame, &time)) > 0; ++count) {
                ASSERT_TRUE(length == 417 || length == 418);
                EXPECT_EQ(time, 1000 + static_cast<int>(count * 1152 / 44.1));
                rebuilt.insert(rebuilt.end(), frame, frame + length);
            }
        }
        EXPECT_EQ(rebuilt, stream) << "round " << round;
        // The flushed stream ends on a frame boundary, so no remainder may stay behind.
        EXPECT_EQ(buffer->Held(), 0);
    }
}

TEST(Mp3FrameBufferTest, KeepsWhatFitsAndNeedsAWholeFrame)
{
    auto buffer = std::make_unique<Mp3FrameBuffer>();
    std::vector<uint8_t> header = {0xff, 0xfb, 0x92, 0x64}; // padding bit set: 418 bytes
    uint8_t frame[Mp3FrameBuffer::kLargestFrame];
    EXPECT_EQ(buffer->Append(header.data(), 3, 0), 3);
    EXPECT_EQ(buffer->PopFrame(frame, nullptr), 0); // fewer than 4 bytes
    std::vector<uint8_t> rest(417 - 4, 0);
    // Drops the three header bytes from above; otherwise the full header appended next would not
    // stand at the start of the buffer.
    buffer->Reset();
    buffer->Append(header.data(), 4, 0);
    buffer->Append(rest.data(), static_cast<int>(rest.size()), 0);
    EXPECT_EQ(buffer->PopFrame(frame, nullptr), 0); // 418 needed, 417 held
    const uint8_t last = 0;
    buffer->Append(&last, 1, 0);
    EXPECT_EQ(buffer->PopFrame(frame, nullptr), 418);

    // Append takes what fits and returns that count: the 100 bytes over the capacity are refused,
    // and a full buffer then answers 0 rather than failing.
    std::vector<uint8_t> big(Mp3FrameBuffer::kCapacity + 100, 0);
    buffer->Reset();
    EXPECT_EQ(buffer->Append(big.data(), static_cast<int>(big.size()), 0), Mp3FrameBuffer::kCapacity);
    EXPECT_EQ(buffer->Append(big.data(), 10, 0), 0);
}

// Upsampling must not build a backlog inside the converter, and the output has the asked
// channel count and rate.
TEST(AudioResamplerTest, OutputFollowsTheRateRatioWithABoundedDelay)
{
    struct Case {
        int inRate, outRate, outChannels;
    } cases[] = {{44100, 48000, 2}, {44100, 44100, 1}, {48000, 44100, 2}, {48000, 48000, 1}};
    for (const Case& c : cases) {
        AudioResampler resampler;
        ASSERT_TRUE(resampler.Init(2, AV_SAMPLE_FMT_FLT, c.inRate, c.outChannels, AV_SAMPLE_FMT_S16, c.outRate));
        // One 10 ms packet, 441 or 480 frames, converted a thousand times over. At 44100 to 48000
        // that is 441000 frames in and about 480000 out.
        const auto packet = Sine(c.inRate, 2, 0.01, 0.5f, 440);
        int64_t inFrames = 0, outFrames = 0;
        for (int i = 0; i < 1000; ++i) {
            const uint8_t* out = nullptr;
            int bytes = 0;
            const int made = resampler.Convert(reinterpret_cast<const uint8_t*>(packet.data()),
                static_cast<int>(packet.size() * sizeof(float)), &out, &bytes);
            ASSERT_GE(made, 0);
            EXPECT_EQ(bytes, made * 2 * c.outChannels);
            inFrames += static_cast<int64_t>(packet.size() / 2);
            outFrames += made;
            // Checked after every packet: a converter that kept back even one more sample each
            // time would pass 64 long before the thousandth.
            EXPECT_LT(resampler.Delay(), 64) << c.inRate << "->" << c.outRate;
        }
        const double expected = static_cast<double>(inFrames) * c.outRate / c.inRate;
        EXPECT_NEAR(static_cast<double>(outFrames), expected, 64) << c.inRate << "->" << c.outRate;
    }
    // Without Init, Convert has to answer -1 and leave the null outputs alone.
    AudioResampler none;
    EXPECT_EQ(none.Convert(nullptr, 0, nullptr, nullptr), -1);
}

namespace {

// Runs one record loop on a thread of its own. Tests that use a Collector declare it before the
// run, so the thread is joined before the Collector goes away.
struct LoopRun {
    // Format 1 gives MP3 frames and format 0 PCM. A rate flag of 0 stands for 44100 and 1 for
    // 48000, which matters to the PCM output tests.
    explicit LoopRun(std::shared_ptr<FakeAudioServer> server, std::string recordPath = {}, bool restart = true, int format = 1,
        int rateFlag = 0, int channels = 2)
        : loop(Plan(server, recordPath, restart, format, rateFlag, channels))
    {
        loop.SetCallbacks(&Collector::OnPcm, &Collector::OnFrame);
    }
    // Static because it runs in the initialiser list, before the loop it configures exists.
    static AudioRecordPlan Plan(std::shared_ptr<FakeAudioServer> server, std::string recordPath, bool restart, int format,
        int rateFlag, int channels)
    {
        AudioRecordPlan plan;
        plan.restartOnDeviceLoss = restart;
        // Captures by value: the loop calls this after Plan has returned, when its parameters are
        // gone.
        plan.configuration = [=](int* f, int* r, int* c) {
            *f = format;
            *r = rateFlag;
            *c = channels;
        };
        plan.connect = server->Factory();
        plan.deviceRecordPath = std::move(recordPath);
        return plan;
    }
    void Start()
    {
        // The loop asks the predicate whether to go on. The result is written on this thread, so
        // it may be read only after a join.
        thread = std::thread([this] { result = loop.Record([this] { return running.load(); }); });
    }
    // Needs a thread that has not been joined yet, as a second join throws. Tests that expect the
    // loop to end by itself join the thread directly and read the result afterwards.
    int32_t Stop()
    {
        running.store(false);
        thread.join();
        return result;
    }
    // A failed ASSERT leaves the test early; destroying a std::thread that is still joinable would
    // end the whole process.
    ~LoopRun()
    {
        if (thread.joinable())
            Stop();
    }
    AudioRecordLoop loop;
    std::atomic<bool> running{true};
    std::thread thread;
    // Starts as 1 so that a loop which never returned is not taken for a clean stop, which gives
    // 0.
    int32_t result = 1;
};

// Too few samples give -1, which no real level can equal, so a wait on this value simply goes on.
// Both channels are measured as one row of samples, which leaves the rms unchanged.
double PcmLevelOfLast(const Collector& collector, size_t samples)
{
    const auto pcm = collector.Pcm();
    if (pcm.size() < samples)
        return -1;
    return MeasureTone(pcm.data() + pcm.size() - samples, samples, 44100 * 2).rms;
}

} // namespace

TEST(AudioRecordLoopTest, Mp3FramesAtEitherMixRateWithTheToneIntact)
{
    // The encoder's output stays at 44100 for both, so the 48000 round also covers the resampling
    // ahead of it.
    for (int rate : {44100, 48000}) {
        auto server = TwoDevices(rate);
        server->SetTone(0.5f, 440);
        Collector collector;
        LoopRun run(server);
        run.Start();
        ASSERT_TRUE(collector.WaitForFrames(60)) << rate;
        EXPECT_EQ(run.Stop(), 0);
        const auto frames = collector.Frames();
        ExpectMp3Frames(frames);
        int decodedRate = 0, channels = 0;
        const auto decoded = DecodeMp3(Payloads(frames), &decodedRate, &channels);
        EXPECT_EQ(decodedRate, 44100);
        EXPECT_EQ(channels, 2);
        ASSERT_GT(decoded.size(), 44100u);
        // Leaves out 8192 samples at each end, where the encoder's start and the cut end would
        // disturb the measure. A sine of peak 0.5 has an rms of 0.5 / √2, about 0.354.
        const auto tone = MeasureTone(decoded.data() + 8192, decoded.size() - 16384, 44100);
        EXPECT_NEAR(tone.frequency, 440, 5) << rate;
        EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.03) << rate;
    }
}

namespace {

// The frame callback is a plain function without a context argument, so it finds its loop through
// this pointer. It has to be set before the run starts.
AudioRecordLoop* stamping = nullptr;
// The record thread adds stamps while the test thread counts them.
std::mutex stampLock;
std::vector<std::chrono::steady_clock::time_point> stamps;

void NoteStamp(const unsigned char*, int)
{
    std::lock_guard<std::mutex> guard(stampLock);
    // Asked inside the callback, while the loop's capture time still belongs to the frame being
    // delivered.
    stamps.push_back(stamping->CapturedAt());
}

size_t StampCount()
{
    std::lock_guard<std::mutex> guard(stampLock);
    return stamps.size();
}

} // namespace

// A frame carries the capture time of the first sample it decodes to: frame k starts at
// output sample k × 1152 − 1105 (LAME's delay and the decoder's), on the capture's own clock.
TEST(AudioRecordLoopTest, FramesCarryTheCaptureTimeOfTheirFirstDecodedSample)
{
    for (int rate : {44100, 48000}) {
        auto server = TwoDevices(rate);
        LoopRun run(server);
        {
            std::lock_guard<std::mutex> guard(stampLock);
            stamps.clear();
        }
        stamping = &run.loop;
        // Replaces the Collector callbacks that the constructor has set; this test needs no PCM.
        run.loop.SetCallbacks(nullptr, &NoteStamp);
        run.Start();
        ASSERT_TRUE(WaitUntil([] { return StampCount() >= 40; })) << rate;
        EXPECT_EQ(run.Stop(), 0);
        const auto origin = server->LastCaptureStart();
        std::lock_guard<std::mutex> guard(stampLock);
        for (size_t k = 0; k < stamps.size(); ++k) {
            // Frame 0 begins 1105 samples before the capture, at -25.06 ms, and frame 1 at sample
            // 47, or 1.07 ms. The division is by 44100 at both mix rates because these are output
            // samples.
            const double expected = (static_cast<double>(k) * 1152 - 1105) * 1000 / 44100;
            const double got = std::chrono::duration<double, std::milli>(stamps[k] - origin).count();
            EXPECT_NEAR(got, expected, 0.5) << "frame " << k << " at " << rate;
        }
    }
}

// The samples are scaled by the user's device volume only when another device is captured;
// the capture of the user's own device already carries its volume and mute.
TEST(AudioRecordLoopTest, VolumeAndMuteCountOnce)
{
    // 100 ms of stereo. The 440 Hz tone fits in exactly 44 periods, so the rms does not depend on
    // where the window starts.
    const size_t window = 4410 * 2;
    {
        auto server = TwoDevices();
        server->SetTone(0.5f, 440);
        server->ChangeVolume("speakers", 0.5f, false);
        Collector collector;
        LoopRun run(server);
        run.Start();
        ASSERT_TRUE(collector.WaitForPcmSamples(window * 2));
        EXPECT_EQ(server->Default(), "cable");
        // The tone's peak of 0.5 times the speakers' volume of 0.5 is 0.25, although it is the
        // cable that is captured.
        EXPECT_NEAR(PcmLevelOfLast(collector, window), 0.25 / std::sqrt(2.0), 0.02);
        server->ChangeVolume("speakers", 0.5f, true);
        collector.Clear();
        ASSERT_TRUE(collector.WaitForPcmSamples(window));
        // Samples captured before the mute may still arrive after the Clear, so this waits for a
        // window that is silent throughout. A factor of zero gives exactly 0, hence no tolerance.
        ASSERT_TRUE(WaitUntil([&] { return PcmLevelOfLast(collector, window) == 0; }));
        server->ChangeVolume("speakers", 1.0f, false);
        ASSERT_TRUE(WaitUntil([&] { return std::abs(PcmLevelOfLast(collector, window) - 0.5 / std::sqrt(2.0)) < 0.02; }));
        run.Stop();
        EXPECT_TRUE(server->MuteChanges().empty());
    }
    {
        // With no virtual device there is nothing to switch to, so the speakers themselves are
        // captured, already at half volume. Scaling again would give 0.5 × 0.5 × 0.5 = 0.125.
        auto server = std::make_shared<FakeAudioServer>();
        server->AddDevice({"speakers", "Speakers", 44100, 2});
        server->SetTone(0.5f, 440);
        server->ChangeVolume("speakers", 0.5f, false);
        Collector collector;
        LoopRun run(server);
        run.Start();
        ASSERT_TRUE(collector.WaitForPcmSamples(window * 2));
        EXPECT_NEAR(PcmLevelOfLast(collector, window), 0.25 / std::sqrt(2.0), 0.02); // not 0.125
        run.Stop();
        EXPECT_TRUE(server->MuteChanges().empty()); // the speakers are never muted
        EXPECT_TRUE(server->DefaultChanges().empty());
    }
}

TEST(AudioRecordLoopTest, SwitchesToTheVirtualDeviceAndBackWithARecordMeanwhile)
{
    auto server = TwoDevices();
    const std::string record = TempRecordPath();
    Collector collector;
    LoopRun run(server, record);
    run.Start();
    ASSERT_TRUE(collector.WaitForFrames(5));
    EXPECT_EQ(server->Default(), "cable");
    // The record must exist for as long as the default is switched, since it is what a later start
    // would restore from.
    EXPECT_TRUE(FileExists(record));
    run.Stop();
    EXPECT_EQ(server->Default(), "speakers");
    EXPECT_FALSE(FileExists(record));
    EXPECT_EQ(server->CaptureHistory(), std::vector<std::string>{"cable"});
}

// A recorder that crashed left the virtual device as the default: the next start puts the
// user's device back before it switches again, and the end restores it.
TEST(AudioRecordLoopTest, ALeftoverSwitchIsPutBackAtTheNextStart)
{
    auto server = TwoDevices();
    const std::string record = TempRecordPath();
    {
        LoopRun crashed(server, record);
        crashed.Start();
        // The run has to get as far as writing its record, because that also creates the folder
        // which the ofstream below cannot create itself.
        ASSERT_TRUE(WaitUntil([&] { return FileExists(record) && server->Default() == "cable"; }));
        crashed.Stop();
    }
    // What a crash leaves: the record and the switched default.
    {
        // The user's device comes first, then the virtual one, each on its own line.
        std::ofstream out(record);
        out << "speakers\ncable\n";
    }
    server->SetDefault("cable");
    Collector collector;
    LoopRun run(server, record);
    run.Start();
    ASSERT_TRUE(collector.WaitForFrames(3));
    run.Stop();
    const auto changes = server->DefaultChanges();
    // The first run switches and restores, and the second puts back, switches and restores: five
    // at least. This also keeps the end() - 3 below within the list.
    ASSERT_GE(changes.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(changes.end() - 3, changes.end()), (std::vector<std::string>{"speakers", "cable", "speakers"}));
    EXPECT_EQ(server->Default(), "speakers");
    EXPECT_FALSE(FileExists(record));
}

TEST(AudioRecordLoopTest, DeviceLossRestartsOnTheNewDefault)
{
    auto server = TwoDevices();
    server->AddDevice({"headphones", "Headphones", 48000, 2});
    Collector collector;
    LoopRun run(server);
    run.Start();
    ASSERT_TRUE(collector.WaitForFrames(5));
    server->RemoveDevice("cable");
    ASSERT_TRUE(WaitUntil([&] { return server->CaptureHistory().size() >= 2; }));
    // Counted once the second capture is open, so the twenty further frames show the new device
    // delivering.
    const size_t before = collector.FrameCount();
    ASSERT_TRUE(collector.WaitForFrames(before + 20));
    // A loss that was answered by a restart is not reported: the result is that of a normal stop.
    EXPECT_EQ(run.Stop(), 0);
    // After a loss the first device without the virtual word is chosen.
    EXPECT_EQ(server->CaptureHistory(), (std::vector<std::string>{"cable", "speakers"}));
    EXPECT_EQ(server->Default(), "speakers");
    ExpectMp3Frames(collector.Frames());
}

TEST(AudioRecordLoopTest, WithoutRestartADeviceLossOrBufferFailureEndsWithItsError)
{
    using namespace kestro::platform;
    {
        auto server = TwoDevices();
        Collector collector;
        LoopRun run(server, {}, false);
        run.Start();
        ASSERT_TRUE(collector.WaitForFrames(3));
        server->RemoveDevice("cable");
        // Joined without clearing the running flag, so the loop has to end because of the error
        // alone.
        run.thread.join();
        EXPECT_EQ(run.result, kAudioDeviceInvalidated);
        EXPECT_EQ(server->Default(), "speakers");
    }
    {
        auto server = TwoDevices();
        Collector collector;
        LoopRun run(server, {}, false);
        run.Start();
        ASSERT_TRUE(collector.WaitForFrames(3));
        server->FailNextBuffer(kAudioFailed);
        run.thread.join();
        EXPECT_EQ(run.result, kAudioFailed);
        EXPECT_EQ(server->Default(), "speakers");
        // The failed buffer must not leave its capture open behind it.
        EXPECT_EQ(server->OpenCaptures(), 0);
    }
    {
        auto server = TwoDevices();
        server->FailConnect(kAudioServiceNotRunning);
        LoopRun run(server, {}, false);
        run.Start();
        run.thread.join();
        EXPECT_EQ(run.result, kAudioServiceNotRunning);
    }
}

TEST(AudioRecordLoopTest, PcmOutputHasTheAskedRateAndChannels)
{
    struct Case {
        int rateFlag, channels, outRate;
    } cases[] = {{0, 2, 44100}, {1, 2, 48000}, {1, 1, 48000}, {0, 1, 44100}};
    for (const Case& c : cases) {
        auto server = TwoDevices();
        server->SetTone(0.5f, 440);
        Collector collector;
        // Format 0: the PCM comes through the frame callback, and the separate PCM callback stays
        // silent, as the last check of the loop confirms.
        LoopRun run(server, {}, true, 0, c.rateFlag, c.channels);
        run.Start();
        ASSERT_TRUE(collector.WaitForFrames(100));
        run.Stop();
        const auto frames = collector.Frames();
        size_t bytes = 0;
        for (const auto& f : frames) {
            bytes += f.data.size();
            EXPECT_EQ(f.data.size() % (2 * c.channels), 0u);
            // One packet's worth at most: nothing piles up inside the converter.
            EXPECT_LE(f.data.size(), static_cast<size_t>(c.outRate / 100 + 64) * 2 * c.channels);
        }
        // 16-bit samples of the asked channel count at the asked rate, for what was captured.
        const double made = static_cast<double>(bytes) / (2 * c.channels);
        // Read after the stop, so both counts are final. The device runs at 44100, so one second
        // captured must come out as 48000 samples per channel when the flag is 1.
        const double expected = static_cast<double>(server->FramesCaptured()) * c.outRate / 44100;
        EXPECT_NEAR(made, expected, 64) << c.outRate << " " << c.channels;
        // The tone survives: first channel of the last frames.
        std::vector<float> first;
        // Takes the second half of the run, clear of the converter's start.
        for (size_t i = frames.size() / 2; i < frames.size(); ++i) {
            const auto* s = reinterpret_cast<const int16_t*>(frames[i].data.data());
            for (size_t k = 0; k < frames[i].data.size() / 2; k += c.channels)
                first.push_back(s[k] / 32768.0f);
        }
        const auto tone = MeasureTone(first, c.outRate);
        EXPECT_NEAR(tone.frequency, 440, 10);
        EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_TRUE(collector.Pcm().empty());
    }
}

// LAME is told two channels: a mono or six-channel device is made stereo before it.
TEST(AudioRecordLoopTest, OtherChannelCountsAreMadeStereoForTheEncoder)
{
    // The level must stay at 0.354, so neither spreading one channel to two nor folding six into
    // two may change the loudness.
    for (int channels : {1, 6}) {
        auto server = std::make_shared<FakeAudioServer>();
        server->AddDevice({"speakers", "Speakers", 44100, channels});
        server->SetTone(0.5f, 440);
        Collector collector;
        LoopRun run(server);
        run.Start();
        ASSERT_TRUE(collector.WaitForFrames(60));
        run.Stop();
        const auto decoded = DecodeMp3(Payloads(collector.Frames()));
        // Has to exceed the 16384 samples cut off below, or the unsigned subtraction would wrap.
        ASSERT_GT(decoded.size(), 30000u);
        const auto tone = MeasureTone(decoded.data() + 8192, decoded.size() - 16384, 44100);
        EXPECT_NEAR(tone.frequency, 440, 5) << channels;
        EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.03) << channels;
    }
}

TEST(WindowsAudioTest, StopsAtAnyMomentAndPutsEverythingBack)
{
    // The configuration is shared by the whole process and another test changes it, so this one
    // sets the defaults for itself.
    StoreAudioSenderConfiguration(AudioSenderConfiguration{});
    auto server = TwoDevices();
    const std::string record = TempRecordPath();
    WindowsAudio recorder(server->Factory(), record);
    recorder.SetCallbacks(&Collector::OnFrame);
    Collector collector;
    for (int round = 0; round < 40; ++round) {
        recorder.Start();
        // Three rounds in four stop at once, perhaps before the thread has done anything. The
        // others wait from 0.1 ms in round 1 to 3.7 ms in round 37, to hit different points of the
        // start.
        if (round % 4 == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
        recorder.Stop();
        // None of these checks waits, so Stop may return only when the capture and connection are
        // closed, the default is restored and the record is gone.
        ASSERT_FALSE(recorder.IsRecording());
        ASSERT_EQ(server->OpenCaptures(), 0);
        ASSERT_EQ(server->Connections(), 0);
        ASSERT_EQ(server->Default(), "speakers");
        ASSERT_FALSE(FileExists(record));
    }
    // Start twice: the second replaces the first.
    recorder.Start();
    recorder.Start();
    ASSERT_TRUE(collector.WaitForFrames(5));
    EXPECT_LE(server->OpenCaptures(), 1);
    recorder.Stop();
    EXPECT_EQ(server->Default(), "speakers");
}

TEST(WindowsAudioTest, FollowsTheAudioConfigurationAtEachStart)
{
    auto server = TwoDevices();
    // One recorder serves all the starts below, so a configuration read once at construction would
    // fail the test.
    WindowsAudio recorder(server->Factory(), {});
    recorder.SetCallbacks(&Collector::OnFrame);
    {
        Collector collector;
        StoreAudioSenderConfiguration({0, 1, 1});
        recorder.Start();
        ASSERT_TRUE(collector.WaitForFrames(5));
        recorder.Stop();
        // 16-bit samples make an even number of bytes, so a size of 417 would give away an MP3
        // frame; 418 would prove nothing.
        for (const auto& f : collector.Frames())
            EXPECT_NE(f.data.size(), 417u);
    }
    {
        // A new Collector keeps the frames of the first configuration out of the MP3 check.
        Collector collector;
        StoreAudioSenderConfiguration(AudioSenderConfiguration{});
        recorder.Start();
        ASSERT_TRUE(collector.WaitForFrames(5));
        recorder.Stop();
        ExpectMp3Frames(collector.Frames());
    }
    // No sound server: the thread ends on its own and Stop still returns.
    server->FailConnect(kestro::platform::kAudioServiceNotRunning);
    recorder.Start();
    // The recorder must report its end without a Stop, and the Stop that follows has to cope with
    // a thread that has already finished.
    ASSERT_TRUE(WaitUntil([&] { return !recorder.IsRecording(); }));
    recorder.Stop();
}
