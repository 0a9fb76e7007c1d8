// Video and audio channels against the emulated receiver's video and audio ports.
#include "ChannelRun.h"
#include "ClientAudioTcpChannel.h"
#include "ClientVideoTcpChannel.h"
#include "KestroClient-sdk.h"
#include "MediaReceiver.h"
#include "ReceiverEmulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::Connection;

namespace {

// Upper limit for each wait on the emulator or a log line. A wait returns as soon as its condition
// holds, so the length matters only to a run that fails.
constexpr auto kWait = 20s;

// Holds emulator handlers until it opens; the fixture opens it before the emulator stops.
class Gate {
public:
    // The flag is set under the lock, so a waiter cannot check it and then miss the notification.
    // Nothing closes the gate again, so later waits return at once and a second open, such as the
    // one in TearDown, changes nothing.
    void open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Has no time-out: a handler that enters here stays until open is called. The predicate covers
    // spurious wake-ups and a gate that was opened earlier.
    void wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Records log lines and media events; waits on them with a condition.
class Events : public LogCallback, public ClientVideoChannelCallback, public ClientAudioChannelCallback {
public:
    // One record for frames and information alike. A frame fills data and timestamp and leaves the
    // three numbers at 0; an information event fills the three numbers and leaves data empty and
    // timestamp at 0.
    struct Media {
        std::string kind;
        std::string ip;
        std::vector<uint8_t> data;
        int timestamp = 0;
        int a = 0, b = 0, c = 0;
    };

    void logMsg(int level, const char* format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        add([&] { lines.emplace_back(std::to_string(level) + " " + text); });
    }
    void onReceivedVideoFrame(const char* ip, const unsigned char* data, int length, int timestamp) override
    {
        add([&] { media.push_back({ "video", ip, std::vector<uint8_t>(data, data + length), timestamp }); });
    }
    void onReceivedVideoInfo(const char* ip, int a, int b, int c) override
    {
        add([&] { media.push_back({ "video-info", ip, {}, 0, a, b, c }); });
    }
    void onReceivedAudioFrame(const char* ip, const unsigned char* data, int length, int timestamp) override
    {
        add([&] { media.push_back({ "audio", ip, std::vector<uint8_t>(data, data + length), timestamp }); });
    }
    void onReceivedAudioInfo(const char* ip, int format, int sampleRate, int channels) override
    {
        add([&] { media.push_back({ "audio-info", ip, {}, 0, format, sampleRate, channels }); });
    }
    void onVideoConnectionLost(const char* ip) override
    {
        add([&] { lost.push_back(std::string("video ") + ip); });
    }
    void onAudioConnectionLost(const char* ip) override
    {
        add([&] { lost.push_back(std::string("audio ") + ip); });
    }

    // Matches a whole line anywhere in the history, including lines logged before the call. A line
    // that is expected a second time therefore needs a count, or a cleared list first.
    bool waitForLine(const std::string& line)
    {
        return waitFor([&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    // Returns once at least this many events exist, so a test that wants an exact number must
    // still compare the size afterwards.
    bool waitForMedia(size_t count)
    {
        return waitFor([&] { return media.size() >= count; });
    }
    // The predicate runs with the lock held and may read lines and media directly. It must not
    // call the other waiting or counting methods, because they take the same non-recursive mutex.
    // The result is false if the condition still fails after kWait.
    template <typename Predicate>
    bool waitFor(Predicate predicate)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kWait, predicate);
    }
    // Returns a copy, so a test can check it at leisure while channel threads go on adding events.
    std::vector<Media> mediaSnapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return media;
    }
    size_t countLines(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<Media> media;
    // Channels given up, with their receiver's address.
    std::vector<std::string> lost;

private:
    // The one way in for new records: the change and the notification both happen under the lock,
    // so a waiter sees either the state before or the complete new entry.
    template <typename Change>
    void add(Change change)
    {
        std::lock_guard<std::mutex> guard(lock);
        change();
        changed.notify_all();
    }
};

// Declared without a body: only the two specializations below exist, so using another channel type
// fails the build instead of leaving its callbacks unset.
template <typename Channel>
void Wire(Channel& channel, Events& events);

template <>
void Wire(ClientVideoTcpChannel& channel, Events& events)
{
    channel.setClientVideoChannelCallback(&events);
    channel.setLogCallback(&events);
}

template <>
void Wire(ClientAudioTcpChannel& channel, Events& events)
{
    channel.setClientAudioChannelCallback(&events);
    channel.setLogCallback(&events);
}

// Takes int so that literals such as 0xff need no cast at the call; each value keeps only its low
// eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// The index counts connections from 0, so index 1 needs two of them. Expectations here record a
// failure without stopping the test, and a missing connection gives an empty vector. The result
// can be longer than count, which is why callers compare the whole size or content.
std::vector<uint8_t> WaitForBytes(kestro::emu::TcpListener& port, size_t index, size_t count)
{
    EXPECT_TRUE(port.waitForConnections(index + 1, kWait));
    auto connection = port.connection(index);
    if (!connection)
        return {};
    EXPECT_TRUE(connection->waitForBytes(count, kWait));
    return connection->received();
}

class MediaChannels : public ::testing::Test {
protected:
    // Callbacks are wired before any test connects, so the first log lines of a channel thread are
    // recorded too.
    void SetUp() override
    {
        ASSERT_TRUE(receiver.ok());
        Wire(video, events);
        Wire(audio, events);
    }
    void TearDown() override
    {
        // A handler parked in the gate would never return by itself, so it is released before the
        // emulator is told to stop.
        gate.open();
        receiver.stop();
    }
    // Returns after the success line, so a send that follows does not race the connect. The line
    // may stem from an earlier connection, so a test that reconnects through this helper has to
    // clear the recorded lines first.
    void connectVideo()
    {
        video.connect(receiver.address().c_str());
        ASSERT_TRUE(events.waitForLine("2 video channel connect success"));
    }
    void connectAudio()
    {
        audio.connect(receiver.address().c_str());
        ASSERT_TRUE(events.waitForLine("2 connect audio channel success"));
    }

    // The order matters at destruction, which runs from the bottom up: the channels go first,
    // while the events object they point to and the emulator still exist, and the gate used by
    // handlers goes last.
    Gate gate;
    kestro::emu::ReceiverEmulator receiver;
    Events events;
    ClientVideoTcpChannel video;
    ClientAudioTcpChannel audio;
};

TEST_F(MediaChannels, VideoFrameAndInfoGoldenBytes)
{
    connectVideo();
    std::vector<char> frame(1000);
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a shifted, lost or
    // doubled byte shows up in the comparison.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(video.sendVideoFrame(frame.data(), 1000, 5));
    video.sendVideoInfo(7);

    // The frame takes 4 length bytes, 20 reserved, 4 of timestamp and 1000 of data, 1028 in all;
    // the information message takes 24.
    const auto bytes = WaitForBytes(receiver.video(), 0, 1028 + 24);
    ASSERT_EQ(bytes.size(), 1028u + 24u);
    // The length is big-endian and does not count itself: 20 + 4 + 1000 = 1024, or 0x0400.
    std::vector<uint8_t> head = Bytes({ 0x00, 0x00, 0x04, 0x00 }); // length 1024
    head.insert(head.end(), 20, 0x00);                              // reserved
    const auto stamp = Bytes({ 0x00, 0x00, 0x00, 0x05 });           // timestamp 5
    head.insert(head.end(), stamp.begin(), stamp.end());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 28), head);
    // The cast is needed because char may be signed: the byte 0xFF would otherwise compare as -1
    // against 255.
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bytes.begin() + 28, [](char a, uint8_t b) { return uint8_t(a) == b; }));
    // The length 0x14 is 20: the type byte, the codec byte and 18 zero bytes, again without the 4
    // length bytes.
    std::vector<uint8_t> info = Bytes({ 0x00, 0x00, 0x00, 0x14, 0x01, 0x07 }); // length 20, info, codec 7
    info.insert(info.end(), 18, 0x00);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1028, bytes.end()), info);
}

TEST_F(MediaChannels, AudioFramesOfTwentyThreeAndTwentyFourBytesAndInfo)
{
    connectAudio();
    const std::vector<char> frame(24, 0x33);
    // One byte under the minimum, so the call returns false and logs the drop. That nothing was
    // sent is shown further down, where the received stream has to start with the 24-byte frame.
    EXPECT_FALSE(audio.sendAudioFrame(frame.data(), 23, 1));
    EXPECT_EQ(events.countLines("4 audio frame length should not less than 24, so just drop it"), 1u);
    ASSERT_TRUE(audio.sendAudioFrame(frame.data(), 24, 0x01020304));
    audio.sendAudioInfo(1, 3, 2);

    const auto bytes = WaitForBytes(receiver.audio(), 0, 32 + 11);
    // The audio header has no reserved part: 4 timestamp bytes and 24 of data give length 28, and
    // 32 bytes with the length itself.
    std::vector<uint8_t> expected = Bytes({ 0x00, 0x00, 0x00, 0x1c,    // length 28
                                            0x01, 0x02, 0x03, 0x04 }); // timestamp
    expected.insert(expected.end(), 24, 0x33);
    // Length 7 covers four zero bytes and the three values in call order, so the message is 11
    // bytes long.
    const auto info = Bytes({ 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x02 });
    expected.insert(expected.end(), info.begin(), info.end());
    EXPECT_EQ(bytes, expected);
}

TEST_F(MediaChannels, NothingIsSentBeforeConnectOrAfterAFailedConnect)
{
    const char data[32] = {};
    // A channel that was never connected refuses the frame by its return value.
    EXPECT_FALSE(video.sendVideoFrame(data, 32, 0));
    EXPECT_FALSE(audio.sendAudioFrame(data, 32, 0));
    // Nothing listens on the other sandbox address.
    video.connect(kestro::test::kSandboxAddressA);
    // The three lines follow one failed run from start to end. Waiting for the exit line means the
    // next send meets a channel whose run is over, not one still trying to connect.
    ASSERT_TRUE(events.waitForLine("2 video thread started"));
    ASSERT_TRUE(events.waitForLine("4 video channel connect failed:-1"));
    ASSERT_TRUE(events.waitForLine("2 exit video channel"));
    EXPECT_FALSE(video.sendVideoFrame(data, 32, 0));
    audio.connect(kestro::test::kSandboxAddressA);
    ASSERT_TRUE(events.waitForLine("4 connect audio channel failed:-1"));
    ASSERT_TRUE(events.waitForLine("2 exit audio channel thread"));
    EXPECT_FALSE(audio.sendAudioFrame(data, 32, 0));
    // A negative length also has to come back as false, here on a channel without a connection.
    EXPECT_FALSE(video.sendVideoFrame(data, -1, 0));
}

TEST_F(MediaChannels, ClientInterfaceTurnsResultsIntoCodes)
{
    const char data[32] = {};
    // A null client is reported as 255 and must not be dereferenced.
    EXPECT_EQ(KestroClientSendShareScreenVideoFrame(nullptr, data, 32, 0), 255);
    EXPECT_EQ(KestroClientSendShareScreenAudioFrame(nullptr, data, 32, 0), 255);
    KestroClientSDK* client = nullptr;
    _KestroClientParameter parameter {};
    ASSERT_EQ(KestroClientInit(&client, &parameter), 0);
    // A client that was initialised but never connected gives 9 for a refused frame, which keeps
    // this case apart from the 255 of a null client.
    EXPECT_EQ(KestroClientSendShareScreenVideoFrame(client, data, 32, 0), 9);
    EXPECT_EQ(KestroClientSendShareScreenAudioFrame(client, data, 23, 0), 9);
}

TEST_F(MediaChannels, TwoSendingThreadsNeverInterleave)
{
    connectVideo();
    connectAudio();
    constexpr int kFrames = 300;
    // Each thread fills its frames with its own letter and numbers them from 0 through the
    // timestamp, so the receiving side can tell who sent a frame and in what order.
    auto sender = [&](char fill) {
        for (int i = 0; i < kFrames; ++i) {
            // Sizes jump between 24 and at most 20023 bytes: i = 0 gives 24, i = 1 gives 1021 and
            // i = 21 gives 961. Large and small writes of the two threads therefore meet on the
            // same socket.
            const std::vector<char> frame(static_cast<size_t>(24 + (i * 997) % 20000), fill);
            EXPECT_TRUE(video.sendVideoFrame(frame.data(), static_cast<int>(frame.size()), i));
            // Starting at 24 keeps each sound at or above the minimum that sendAudioFrame accepts.
            const std::vector<char> sound(static_cast<size_t>(24 + i % 400), fill);
            EXPECT_TRUE(audio.sendAudioFrame(sound.data(), static_cast<int>(sound.size()), i));
        }
    };
    std::thread a(sender, 'a');
    std::thread b(sender, 'b');
    a.join();
    b.join();
    size_t videoBytes = 0, audioBytes = 0;
    for (int i = 0; i < kFrames; ++i) {
        // Both threads send the same sizes, hence the factor 2, and each video frame adds a
        // 28-byte header. For i = 1 that is 2 * (28 + 1021) = 2098 bytes.
        videoBytes += 2 * (28 + static_cast<size_t>(24 + (i * 997) % 20000));
        // An audio frame adds 8 bytes of header, so i = 1 gives 2 * (8 + 25) = 66.
        audioBytes += 2 * (8 + static_cast<size_t>(24 + i % 400));
    }
    std::vector<kestro::emu::VideoMessage> sentVideo;
    ASSERT_TRUE(kestro::emu::ParseSentVideo(WaitForBytes(receiver.video(), 0, videoBytes), sentVideo));
    ASSERT_EQ(sentVideo.size(), 2u * kFrames);
    // Next expected timestamp per thread. The threads may alternate in any way, but the frames of
    // one thread must arrive in the order it sent them.
    int next[2] = { 0, 0 };
    for (const auto& m : sentVideo) {
        ASSERT_FALSE(m.data.empty());
        const int who = m.data[0] == 'a' ? 0 : 1;
        // All bytes of a frame must equal its first one; a single byte from the other thread would
        // lower the count.
        EXPECT_EQ(std::count(m.data.begin(), m.data.end(), m.data[0]), static_cast<long>(m.data.size()));
        EXPECT_EQ(m.timestamp, static_cast<uint32_t>(next[who]++));
        EXPECT_TRUE(m.reservedZero);
    }
    std::vector<kestro::emu::AudioMessage> sentAudio;
    ASSERT_TRUE(kestro::emu::ParseSentAudio(WaitForBytes(receiver.audio(), 0, audioBytes), sentAudio));
    EXPECT_EQ(sentAudio.size(), 2u * kFrames);
}

TEST_F(MediaChannels, ReceivedVideoMessagesAndAnOverLimitLengthEndOnlyVideo)
{
    Gate& videoSent = gate;
    // All messages go out in one send, so the channel has to find their borders by the length
    // prefixes, not by how the data arrives. The last one announces 2097153 bytes, one more than 2
    // MiB, and must end the channel although only a few bytes follow.
    receiver.video().setHandler([&](const std::shared_ptr<Connection>& c) {
        std::vector<uint8_t> stream = kestro::emu::VideoFrameMessage({ 1, 2, 3 }, 77);
        for (const auto& part : { kestro::emu::VideoInfoMessage(9, 200, 255),
                                  kestro::emu::LengthPrefixed(5, 5),   // not expected: consumed and dropped
                                  kestro::emu::LengthPrefixed(0, 0),
                                  kestro::emu::LengthPrefixed(23, 23),
                                  kestro::emu::VideoFrameMessage({}, 0xfffffffe),
                                  kestro::emu::LengthPrefixed(2097153, 64) })
            stream.insert(stream.end(), part.begin(), part.end());
        c->send(stream.data(), stream.size());
        videoSent.open();
        c->drain();
    });
    receiver.audio().setHandler([&](const std::shared_ptr<Connection>& c) {
        // Holds the audio frame back until the video stream has been sent, so the test shows audio
        // arriving after the video channel has ended.
        videoSent.wait();
        const auto frame = kestro::emu::AudioFrameMessage(std::vector<uint8_t>(30, 0x44), 12);
        c->send(frame.data(), frame.size());
        c->drain();
    });
    connectVideo();
    // The over-limit length is last in the stream, so at this line the earlier video messages have
    // been handled and their events precede the audio event.
    ASSERT_TRUE(events.waitForLine("2 exit video channel"));
    EXPECT_FALSE(video.isRunning());
    connectAudio();
    // Two video frames, one video information and one audio frame make four. The messages of
    // length 5, 0 and 23 must add nothing and must not upset the ones after them.
    ASSERT_TRUE(events.waitForMedia(4));
    const auto media = events.mediaSnapshot();
    ASSERT_EQ(media.size(), 4u);
    EXPECT_EQ(media[0].kind, "video");
    EXPECT_EQ(media[0].ip, receiver.address());
    EXPECT_EQ(media[0].data, Bytes({ 1, 2, 3 }));
    EXPECT_EQ(media[0].timestamp, 77);
    EXPECT_EQ(media[1].kind, "video-info");
    EXPECT_EQ((std::vector<int> { media[1].a, media[1].b, media[1].c }), (std::vector<int> { 9, 200, 255 }));
    EXPECT_EQ(media[2].kind, "video");
    // A frame without data is still delivered. By the layout of sent frames its length would be
    // 24, just above the dropped message of 23.
    EXPECT_TRUE(media[2].data.empty());
    // The timestamp travels as 32 bits and is handed over as a signed int, so 0xfffffffe arrives
    // as -2.
    EXPECT_EQ(media[2].timestamp, -2);
    EXPECT_EQ(media[3].kind, "audio");
    EXPECT_EQ(media[3].data, std::vector<uint8_t>(30, 0x44));
    EXPECT_TRUE(audio.isRunning());
}

TEST_F(MediaChannels, ReceivedAudioMessages)
{
    // Seven messages in one stream should lead to three events. The last announces 102401 bytes,
    // one more than 100 KiB, which ends the channel and gives the test a definite point to wait
    // for.
    receiver.audio().setHandler([&](const std::shared_ptr<Connection>& c) {
        std::vector<uint8_t> stream;
        for (const auto& part : { kestro::emu::AudioInfoMessage(1, 2, 4, 2),        // information
                                  kestro::emu::AudioInfoMessage(2, 9, 9, 9),        // other first byte: ignored
                                  kestro::emu::AudioInfoMessage(1, 0, 0, 0, 1),     // too short for its values
                                  kestro::emu::AudioInfoMessage(1, 5, 6, 7, 23),
                                  kestro::emu::LengthPrefixed(0, 0),
                                  kestro::emu::AudioFrameMessage(std::vector<uint8_t>(20, 0x11), 3),
                                  kestro::emu::LengthPrefixed(102401, 16) })
            stream.insert(stream.end(), part.begin(), part.end());
        c->send(stream.data(), stream.size());
        c->drain();
    });
    connectAudio();
    // After the exit line no further event can come from this run, so the snapshot is complete and
    // its exact size can be checked.
    ASSERT_TRUE(events.waitForLine("2 exit audio channel thread"));
    const auto media = events.mediaSnapshot();
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[0].kind, "audio-info");
    EXPECT_EQ((std::vector<int> { media[0].a, media[0].b, media[0].c }), (std::vector<int> { 2, 4, 2 }));
    EXPECT_EQ(media[1].kind, "audio-info");
    EXPECT_EQ((std::vector<int> { media[1].a, media[1].b, media[1].c }), (std::vector<int> { 5, 6, 7 }));
    EXPECT_EQ(media[2].kind, "audio");
    // A received frame of 20 bytes is passed on: the minimum of 24 applies to sending only.
    EXPECT_EQ(media[2].data, std::vector<uint8_t>(20, 0x11));
    EXPECT_EQ(media[2].timestamp, 3);
}

TEST_F(MediaChannels, ReconnectIsNotDisturbedByTheEarlierRun)
{
    connectVideo();
    for (int round = 1; round <= 5; ++round) {
        video.disconnect();
        video.connect(receiver.address().c_str());
        // The connection from connectVideo has index 0, so after round 1 there must be two
        // connections and after round 5 six.
        ASSERT_TRUE(receiver.video().waitForConnections(static_cast<size_t>(round) + 1, kWait));
        ASSERT_TRUE(events.waitFor([&] {
            // Counting is needed because the success line of an earlier run would satisfy
            // waitForLine at once. Round 5 asks for more than five such lines, so for the sixth
            // connect.
            return std::count(events.lines.begin(), events.lines.end(), "2 video channel connect success") > round;
        }));
    }
    const char data[40] = {};
    EXPECT_TRUE(video.sendVideoFrame(data, 40, 1));
    // Index 5 is the newest connection; the 40-byte frame with its 28-byte header makes 68 bytes.
    EXPECT_TRUE(receiver.video().connection(5)->waitForBytes(68, kWait));
    EXPECT_TRUE(video.isRunning());
    // Each of the five disconnects ends one run. An exact five, together with isRunning, shows
    // that the late end of an old run did not take the current one down.
    EXPECT_TRUE(events.waitFor([&] { return std::count(events.lines.begin(), events.lines.end(), "2 exit video channel") == 5; }));
}

TEST_F(MediaChannels, AClosedConnectionComesBackAndARefusedOneIsGivenUp)
{
    connectVideo();
    connectAudio();
    audio.sendAudioInfo(1, 3, 2);
    // The sender's connect can finish before the receiver's accept loop has taken the connection.
    ASSERT_TRUE(receiver.video().waitForConnections(1, kWait));
    ASSERT_TRUE(receiver.audio().waitForConnections(1, kWait));
    // The receiver closes both: each channel connects again by itself.
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(receiver.video().closeNewest());
    ASSERT_TRUE(receiver.audio().closeNewest());
    ASSERT_TRUE(events.waitForLine("2 video connection ended, connecting again"));
    ASSERT_TRUE(events.waitForLine("2 audio connection ended, connecting again"));
    ASSERT_TRUE(receiver.video().waitForConnections(2, kWait));
    ASSERT_TRUE(receiver.audio().waitForConnections(2, kWait));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 2s);
    ASSERT_TRUE(events.waitFor([&] {
        return std::count(events.lines.begin(), events.lines.end(), "2 video channel connect success") == 2
            && std::count(events.lines.begin(), events.lines.end(), "2 connect audio channel success") == 2;
    }));
    // The new audio connection hears the format again before the next frame.
    const std::vector<char> frame(24, 0x33);
    ASSERT_TRUE(audio.sendAudioFrame(frame.data(), 24, 5));
    const auto bytes = WaitForBytes(receiver.audio(), 1, 11 + 32);
    ASSERT_EQ(bytes.size(), 11u + 32u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 11),
              Bytes({ 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x02 }));
    EXPECT_TRUE(video.isRunning());

    // Refused from now on: tried with growing pauses, given up within the window, reported once.
    receiver.video().setRefusing(true);
    const auto refused = std::chrono::steady_clock::now();
    ASSERT_TRUE(receiver.video().closeNewest());
    ASSERT_TRUE(events.waitForLine("4 video connection not back, given up"));
    const auto gaveUpAfter = std::chrono::steady_clock::now() - refused;
    EXPECT_GE(gaveUpAfter, 9s);
    EXPECT_LT(gaveUpAfter, 12s);
    ASSERT_TRUE(events.waitForLine("2 exit video channel"));
    EXPECT_FALSE(video.isRunning());
    ASSERT_TRUE(events.waitFor([&] { return !events.lost.empty(); }));
    EXPECT_EQ(events.lost, std::vector<std::string>({ "video " + receiver.address() }));
    // Pauses of 100, 200, 400 ms ... 2 s: a handful of tries, not a storm.
    EXPECT_GE(receiver.video().refusedCount(), 5u);
    EXPECT_LE(receiver.video().refusedCount(), 12u);
    // Audio stayed up all along.
    EXPECT_TRUE(audio.isRunning());
}

TEST_F(MediaChannels, ABrokenFramingIsLostAtOnce)
{
    receiver.video().setHandler([](const std::shared_ptr<Connection>& c) {
        const auto over = kestro::emu::LengthPrefixed(2097153, 64);
        c->send(over.data(), over.size());
        c->drain();
    });
    connectVideo();
    ASSERT_TRUE(events.waitForLine("4 video connection not back, given up"));
    ASSERT_TRUE(events.waitForLine("2 exit video channel"));
    EXPECT_EQ(receiver.video().connectionCount(), 1u);
    ASSERT_TRUE(events.waitFor([&] { return !events.lost.empty(); }));
    EXPECT_EQ(events.lost, std::vector<std::string>({ "video " + receiver.address() }));
}

enum class Reader { Never, Slow };

// A receiver that reads too slowly, or not at all, cannot hold a frame call past the one
// deadline of its message: the frame fails, the connection cut mid-message ends, and the
// channel connects again, its stream opening with a sequence parameter set.
class SlowReceiver : public MediaChannels, public testing::WithParamInterface<Reader> {};

TEST_P(SlowReceiver, FrameFailsWithinTheDeadlineAndTheChannelEnds)
{
    Gate& release = gate;
    // The first connection reads too slowly or not at all; the next one reads as a receiver does.
    std::atomic<int> accepted { 0 };
    if (GetParam() == Reader::Never) {
        receiver.video().setHandler([&](const std::shared_ptr<Connection>& c) {
            if (accepted++ == 0)
                release.wait();
            else
                c->drain();
        });
    } else {
        // About 80 KB/s: every partial write makes progress, so only a per-message budget ends it.
        receiver.video().setHandler([&](const std::shared_ptr<Connection>& c) {
            if (accepted++ > 0) {
                c->drain();
                return;
            }
            std::vector<uint8_t> chunk(4096);
            while (c->readExact(chunk.data(), chunk.size(), std::chrono::milliseconds(10000)))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
    }
    connectVideo();
    const std::vector<char> frame(16 << 20, 0x42);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(video.sendVideoFrame(frame.data(), static_cast<int>(frame.size()), 0));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, channel_socket::kSendTimeout - std::chrono::milliseconds(100));
    // The deadline plus a margin for a loaded machine.
    EXPECT_LT(took, channel_socket::kSendTimeout + std::chrono::seconds(2));
    EXPECT_TRUE(events.waitForLine("4 read video data failed"));
    gate.open();
    EXPECT_TRUE(events.waitForLine("2 video connection ended, connecting again"));
    ASSERT_TRUE(receiver.video().waitForConnections(2, kWait));
    ASSERT_TRUE(events.waitFor([&] {
        return std::count(events.lines.begin(), events.lines.end(), "2 video channel connect success") == 2;
    }));
    EXPECT_TRUE(video.isRunning());
    // Slices before the parameter sets are of no use to the new connection's receiver.
    EXPECT_FALSE(video.sendVideoFrame(frame.data(), 100, 7));
    const char sps[] = { 0, 0, 0, 1, 0x67, 0x42, 0, 0x1f };
    EXPECT_TRUE(video.sendVideoFrame(sps, sizeof sps, 8));
    EXPECT_TRUE(video.sendVideoFrame(frame.data(), 100, 9));
    const auto received = WaitForBytes(receiver.video(), 1, (28 + sizeof sps) + 128);
    ASSERT_EQ(received.size(), (28 + sizeof sps) + 128);
    EXPECT_EQ(received[28], 0);
    EXPECT_EQ(received[32], 0x67);
}

// The returned text becomes part of the test name, so it must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Readers, SlowReceiver, testing::Values(Reader::Never, Reader::Slow),
                         [](const testing::TestParamInfo<Reader>& info) {
                             return info.param == Reader::Never ? std::string("Never") : std::string("Slow");
                         });

TEST_F(MediaChannels, DisconnectFreesABlockedSenderAtOnce)
{
    // The receiver takes the first 64 KB, then reads no more.
    Gate& release = gate;
    receiver.video().setHandler([&release](const std::shared_ptr<Connection>& c) {
        std::vector<uint8_t> first(64 << 10);
        c->readExact(first.data(), first.size(), std::chrono::milliseconds(10000));
        release.wait();
    });
    connectVideo();
    const std::vector<char> frame(16 << 20, 0x42);
    std::thread sender([&] { EXPECT_FALSE(video.sendVideoFrame(frame.data(), static_cast<int>(frame.size()), 0)); });
    ASSERT_TRUE(receiver.video().waitForConnections(1, kWait));
    // Once 64 KB have arrived, the sender is certainly in the middle of its 16 MiB frame, so
    // disconnect meets a call in progress and not one about to start.
    ASSERT_TRUE(receiver.video().connection(0)->waitForBytes(64 << 10, kWait));
    const auto start = std::chrono::steady_clock::now();
    video.disconnect();
    // The join returns only when sendVideoFrame has given up, so the time measured covers both the
    // disconnect and the release of the sender.
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

} // namespace
