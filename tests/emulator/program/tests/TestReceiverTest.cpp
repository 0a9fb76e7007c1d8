// The test receiver as a sender meets it, over its sockets: the password it asks for, the
// share's pictures decoded, the sound's level from PCM and MP3, mirror-back played and stopped;
// and where its window draws a picture.
#include "FitInside.h"
#include "MediaReceiver.h"
#include "MirrorbackStream.h"
#include "Sandbox.h"
#include "TestReceiver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace kestro::emu;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A sender's end of one port, from the sandbox's first address.
class SenderSocket {
public:
    explicit SenderSocket(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, kestro::test::kSandboxAddressA, &local.sin_addr);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, kestro::test::kSandboxAddressB, &remote.sin_addr);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
            && ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    ~SenderSocket() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    bool send(const std::vector<uint8_t>& bytes) const
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool read(void* out, size_t n, std::chrono::milliseconds timeout = 10s) const
    {
        auto* p = static_cast<uint8_t*>(out);
        const auto deadline = Clock::now() + timeout;
        for (size_t got = 0; got < n;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd pfd { m_fd, POLLIN, 0 };
            if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                return false;
            const ssize_t r = ::recv(m_fd, p + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    // One control packet, scrambled as the sender sends it.
    bool request(uint8_t code, std::vector<uint8_t> payload = {}) const
    {
        const ControlBytes packet = ScrambleControl(MakeControlPacket(1, code, std::move(payload), 1));
        return send(std::vector<uint8_t>(packet.begin(), packet.end()));
    }
    bool nextPacket(ControlBytes& plain) const
    {
        ControlBytes raw {};
        if (!read(raw.data(), raw.size()))
            return false;
        plain = ScrambleControl(raw);
        return true;
    }
    // The receiver's response to a request with this code (kind 2, the code in byte 6).
    bool response(uint8_t code, ControlBytes& plain) const
    {
        while (nextPacket(plain))
            if (plain[2] == 2 && plain[6] == code)
                return true;
        return false;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

std::vector<uint8_t> Be32(uint32_t v)
{
    return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) };
}

// The sender's audio messages: information (7 bytes) and a frame behind its time stamp.
std::vector<uint8_t> AudioInfo(uint8_t format)
{
    std::vector<uint8_t> m = Be32(7);
    m.insert(m.end(), { 0, 0, 0, 0, format, 1, 2 });
    return m;
}

std::vector<uint8_t> AudioFrame(const std::vector<uint8_t>& data, uint32_t stamp)
{
    std::vector<uint8_t> m = Be32(static_cast<uint32_t>(data.size() + 4));
    const auto s = Be32(stamp);
    m.insert(m.end(), s.begin(), s.end());
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

// A 440 Hz tone of this amplitude, stereo 16-bit, 44.1 kHz, little-endian.
std::vector<int16_t> Tone(float amplitude, int samples)
{
    std::vector<int16_t> pcm;
    for (int i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        pcm.push_back(v);
        pcm.push_back(v);
    }
    return pcm;
}

// The tone as MP3 frames, through libavcodec's LAME encoder.
std::vector<uint8_t> Mp3(const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec)
        return out;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = 44100;
    c->bit_rate = 128000;
    c->sample_fmt = AV_SAMPLE_FMT_S16P;
    av_channel_layout_default(&c->ch_layout, 2);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(c, codec, nullptr) == 0) {
        const auto drain = [&] {
            while (avcodec_receive_packet(c, packet) == 0) {
                out.insert(out.end(), packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        const size_t perFrame = static_cast<size_t>(c->frame_size);
        for (size_t at = 0; at + perFrame * 2 <= pcm.size(); at += perFrame * 2) {
            frame->nb_samples = c->frame_size;
            frame->format = c->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            av_frame_get_buffer(frame, 0);
            for (size_t i = 0; i < perFrame; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    reinterpret_cast<int16_t*>(frame->data[ch])[i] = pcm[at + i * 2 + ch];
            avcodec_send_frame(c, frame);
            av_frame_unref(frame);
            drain();
        }
        avcodec_send_frame(c, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return out;
}

TEST(TestReceiverTest, FitInsideKeepsThePicturesShape)
{
    struct Case {
        int pw, ph, ww, wh;
        FitRect expected;
    };
    const Case cases[] = {
        { 1920, 1080, 960, 530, { 9, 0, 942, 530 } },         // 16:9 in a window a little wider
        { 3840, 1080, 960, 530, { 0, 130, 960, 270 } },       // a wide screen: bars above and below
        { 1080, 1920, 960, 530, { 331, 0, 298, 530 } },       // portrait
        { 960, 530, 960, 530, { 0, 0, 960, 530 } },           // the same size
        { 40000, 40000, 50000, 40000, { 5000, 0, 40000, 40000 } }, // products past an int
        { 0, 1080, 960, 530, { 0, 0, 0, 0 } },
        { 1920, 1080, 960, 0, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        const FitRect fit = FitInside(c.pw, c.ph, c.ww, c.wh);
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh);
        EXPECT_EQ(fit.x, c.expected.x);
        EXPECT_EQ(fit.y, c.expected.y);
        EXPECT_EQ(fit.width, c.expected.width);
        EXPECT_EQ(fit.height, c.expected.height);
    }
}

TEST(TestReceiverTest, AsksForItsPasswordAndAcceptsOnlyThatOne)
{
    struct Case {
        const char* password;  // the receiver's
        uint8_t type;          // its answer to request 25
        const char* sent;      // nullptr: nothing sent
        uint8_t status;
    };
    const Case cases[] = {
        { "", 0, nullptr, 0 },
        { "2580", 2, "2580", 1 },
        { "2580", 2, "1111", 0 },
        { "2580", 2, "25801", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent ? c.sent : "no password");
        TestReceiverOptions options;
        options.password = c.password;
        TestReceiver receiver(options);
        ASSERT_TRUE(receiver.ok());
        SenderSocket control(kControlPort);
        ASSERT_TRUE(control.ok());
        ControlBytes answer {};
        ASSERT_TRUE(control.request(25));
        ASSERT_TRUE(control.response(25, answer));
        EXPECT_EQ(answer[8], c.type);
        if (!c.sent)
            continue;
        std::vector<uint8_t> secret { static_cast<uint8_t>(std::strlen(c.sent)) };
        secret.insert(secret.end(), c.sent, c.sent + std::strlen(c.sent));
        ASSERT_TRUE(control.request(26, secret));
        ASSERT_TRUE(control.response(26, answer));
        EXPECT_EQ(answer[3], c.status);
    }
}

TEST(TestReceiverTest, DecodesTheSharedPicturesThroughTheEmulator)
{
    TestReceiver receiver(TestReceiverOptions {});
    ASSERT_TRUE(receiver.ok());
    SenderSocket video(kVideoPort);
    ASSERT_TRUE(video.ok());
    MirrorbackStream sender(320, 240);
    ASSERT_TRUE(sender.ok());
    constexpr uint32_t kColour = 0x2060c0;
    uint32_t stamp = 0;
    std::optional<DecodedPicture> picture;
    ASSERT_TRUE(WaitFor([&] {
        EXPECT_TRUE(video.send(VideoFrameMessage(sender.encode(kColour), stamp++)));
        std::this_thread::sleep_for(20ms);
        if (auto taken = receiver.takePicture())
            picture = taken;
        return picture && ColoursClose(picture->Rgb(160, 120), kColour, 24);
    }));
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 240);
    EXPECT_GT(receiver.videoBytes(), 0u);
    EXPECT_GE(receiver.picturesDecoded(), 1u);
}

TEST(TestReceiverTest, MetersTheSoundFromPcmAndMp3)
{
    const std::vector<int16_t> tone = Tone(0.5f, 44100 / 2);
    std::vector<uint8_t> pcm(tone.size() * 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        pcm[i * 2] = static_cast<uint8_t>(tone[i] & 0xff);
        pcm[i * 2 + 1] = static_cast<uint8_t>((tone[i] >> 8) & 0xff);
    }
    const std::vector<uint8_t> mp3 = Mp3(tone);
    ASSERT_FALSE(mp3.empty()) << "no MP3 encoder";
    struct Case {
        const char* what;
        uint8_t format;
        const std::vector<uint8_t>& data;
    };
    for (const Case& c : { Case { "PCM", 1, pcm }, Case { "MP3", 2, mp3 } }) {
        SCOPED_TRACE(c.what);
        TestReceiver receiver(TestReceiverOptions {});
        ASSERT_TRUE(receiver.ok());
        SenderSocket audio(kAudioPort);
        ASSERT_TRUE(audio.ok());
        EXPECT_FLOAT_EQ(receiver.level().takePeak(), 0.0f);
        ASSERT_TRUE(audio.send(AudioInfo(c.format)));
        // In frames as the sender cuts them, about 4 KB each.
        for (size_t at = 0; at < c.data.size(); at += 4096) {
            const auto end = c.data.begin() + static_cast<std::ptrdiff_t>(std::min(c.data.size(), at + 4096));
            ASSERT_TRUE(audio.send(AudioFrame(std::vector<uint8_t>(c.data.begin() + static_cast<std::ptrdiff_t>(at), end), 0)));
        }
        float peak = 0.0f;
        EXPECT_TRUE(WaitFor([&] {
            peak = std::max(peak, receiver.level().takePeak());
            return peak >= 0.45f;
        }, 10s)) << peak;
        EXPECT_LE(peak, 0.6f);
    }
}

TEST(TestReceiverTest, PlaysMirrorbackUntilTheSenderStopsIt)
{
    TestReceiverOptions options;
    options.mirrorBack = true;
    TestReceiver receiver(options);
    ASSERT_TRUE(receiver.ok());
    SenderSocket control(kControlPort);
    SenderSocket video(kVideoPort);
    ASSERT_TRUE(control.ok());
    ASSERT_TRUE(video.ok());
    ControlBytes answer {};
    ASSERT_TRUE(control.request(100));
    ASSERT_TRUE(control.response(100, answer));
    EXPECT_EQ(answer[8], 0x01) << "mirror-back offered";

    ASSERT_TRUE(control.request(130));
    ASSERT_TRUE(control.response(130, answer));
    EXPECT_EQ(answer[3], 1);
    bool started = false;
    while (!started && control.nextPacket(answer))
        started = answer[2] == 3 && answer[3] == 136;
    ASSERT_TRUE(started) << "the receiver starts its stream";

    // The stream opens with a key frame behind its parameter sets, then keeps coming.
    const auto readFrame = [&](std::vector<uint8_t>& unit, std::chrono::milliseconds timeout) {
        uint8_t head[4];
        if (!video.read(head, sizeof head, timeout))
            return false;
        const uint32_t length = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
        std::vector<uint8_t> body(length);
        if (length < 24 || !video.read(body.data(), length))
            return false;
        unit.assign(body.begin() + 24, body.end());
        return true;
    };
    std::vector<uint8_t> unit;
    ASSERT_TRUE(readFrame(unit, 10s));
    EXPECT_EQ(AnnexBNalType(unit), 7);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(readFrame(unit, 10s)) << i;

    ASSERT_TRUE(control.request(131));
    ASSERT_TRUE(control.response(131, answer));
    // What was already on its way drains; then nothing more comes.
    while (readFrame(unit, 1s)) {
    }
    EXPECT_FALSE(readFrame(unit, 2s));
}

} // namespace
