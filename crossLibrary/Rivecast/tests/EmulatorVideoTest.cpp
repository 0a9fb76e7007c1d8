// The emulator's video port against a real encoder: it decodes what a sender writes, and it
// notices a stream that lost a picture (a decoder would only conceal it).
#include "media/OpenH264Encoder.h"

#include "ReceiverEmulator.h"
#include "VideoReceiver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace std::chrono_literals;
using namespace kestro::emu;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Encoded units of frames whose grey level moves, frame by frame.
std::vector<std::vector<std::vector<uint8_t>>> EncodeFrames(int count)
{
    OpenH264Encoder encoder;
    encoder.Init(kWidth, kHeight, 30, 60, 1000000);
    std::vector<std::vector<std::vector<uint8_t>>> frames;
    // The chroma planes have half the width and half the height, 160x120 or 19200 bytes each, and
    // keep one value throughout.
    std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4, 90), v(kWidth * kHeight / 4, 200);
    for (int n = 0; n < count; ++n) {
        for (int row = 0; row < kHeight; ++row)
            for (int col = 0; col < kWidth; ++col)
                y[row * kWidth + col] = static_cast<uint8_t>((col + row + n * 8) & 0xff);
        std::vector<std::vector<uint8_t>> units;
        uint8_t* packet = nullptr;
        // Returns the first unit of the frame; NextPacket hands out the others until the length is
        // no longer positive. Each packet is copied and then freed here, as the caller owns it.
        int length = encoder.EncodeFrame(&packet, kWidth, kHeight, y.data(), kWidth, u.data(), kWidth / 2, v.data(),
                                         kWidth / 2);
        while (length > 0) {
            units.emplace_back(packet, packet + length);
            std::free(packet);
            packet = nullptr;
            length = encoder.NextPacket(&packet);
        }
        frames.push_back(std::move(units));
    }
    return frames;
}

// Writes video frame messages as the sender's channel does.
class Sender {
public:
    explicit Sender(const std::string& address)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kVideoPort);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        // Only recorded here, because a fatal gtest assertion cannot be used in a constructor; the
        // tests assert it before sending.
        connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Sender() { close(fd); }
    void Frame(const std::vector<uint8_t>& unit, uint32_t timestamp)
    {
        // A message is a 28 byte header followed by the unit. Bytes 0 to 3 hold the length and
        // bytes 24 to 27 the timestamp, both big-endian, and the rest stays zero. The length
        // leaves out its own four bytes: a unit of 100 bytes gives 124 in a message of 128.
        std::vector<uint8_t> m(28, 0);
        const uint32_t length = htonl(static_cast<uint32_t>(unit.size() + 24));
        std::memcpy(m.data(), &length, 4);
        const uint32_t stamp = htonl(timestamp);
        std::memcpy(m.data() + 24, &stamp, 4);
        m.insert(m.end(), unit.begin(), unit.end());
        // MSG_NOSIGNAL turns a connection closed by the other side into a failed assertion instead
        // of a SIGPIPE that ends the process. A failure leaves only this method, not the calling
        // test.
        ASSERT_EQ(send(fd, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
    }
    int fd = -1;
    bool connected = false;
};

// Starts an emulator and a receiver on its video port, then encodes twelve frames for the test to
// send. The order of the members matters: video is built from emu and must be destroyed before it.
class EmulatorVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OpenH264Encoder::LibraryAvailable())
            GTEST_SKIP() << "OpenH264 is not installed";
        ASSERT_TRUE(emu.ok());
        frames = EncodeFrames(12);
        ASSERT_EQ(frames.size(), 12u);
    }
    ReceiverEmulator emu;
    VideoReceiver video{emu.video()};
    std::vector<std::vector<std::vector<uint8_t>>> frames;
};

TEST_F(EmulatorVideo, DecodesAWholeStream)
{
    Sender sender(emu.address());
    ASSERT_TRUE(sender.connected);
    size_t units = 0;
    for (size_t n = 0; n < frames.size(); ++n)
        for (const auto& unit : frames[n]) {
            sender.Frame(unit, static_cast<uint32_t>(n * 33));
            ++units;
        }
    ASSERT_TRUE(video.waitForPictures(frames.size(), 10s));
    // Units and pictures are counted apart, since one frame may be written as several units.
    EXPECT_EQ(video.frameCount(), units);
    // Type 7 is a sequence parameter set, which a decoder needs before the first slice.
    EXPECT_EQ(video.frames().front().nalType, 7);
    EXPECT_EQ(video.frames().back().timestamp, 11u * 33);
    EXPECT_EQ(video.decodeErrors(), 0u);
    const DecodedPicture last = video.lastPicture();
    EXPECT_EQ(last.width, kWidth);
    EXPECT_EQ(last.height, kHeight);
    // The ramp gives 10 + 10 + 88 = 108 for this pixel in frame 11; the margin of 12 allows for
    // lossy coding.
    EXPECT_NEAR(last.Y(10, 10), (10 + 10 + 11 * 8) & 0xff, 12);
}

TEST_F(EmulatorVideo, NoticesALostPicture)
{
    Sender sender(emu.address());
    ASSERT_TRUE(sender.connected);
    for (size_t n = 0; n < frames.size(); ++n) {
        // Leaves out one whole frame, so the stamps jump from 132 to 198 and later pictures build
        // on one that never arrived.
        if (n == 5)
            continue;
        for (const auto& unit : frames[n])
            sender.Frame(unit, static_cast<uint32_t>(n * 33));
    }
    // Eleven pictures are still expected, so the loss has to show in decodeErrors and not in the
    // count.
    ASSERT_TRUE(video.waitForPictures(frames.size() - 1, 10s));
    EXPECT_GE(video.decodeErrors(), 1u);
}

} // namespace
