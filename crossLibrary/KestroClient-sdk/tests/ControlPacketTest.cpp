// The control packets: golden bytes of every request the sender builds, of its response and of
// the scrambling, and the values read from received packets.
#include "ControlPacket.h"
#include "KestroNetUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using ControlPacket::Bytes;
using ControlPacket::Code;
using ControlPacket::Request;

namespace {

// The sender's last octet in every row below.
constexpr uint8_t kLast = 23;

// Puts kLast in byte 0, which is why each expected row begins with 23. The packet comes back
// unscrambled, because scramble is a separate step that works in place.
Bytes Addressed(const Request& r)
{
    return ControlPacket::buildRequest(kLast, r);
}

} // namespace

// Whole packets are compared, so a stray value in an unused payload byte fails the row just as a
// wrong code does.
TEST(ControlPacket, RequestsTheSenderBuilds)
{
    // Arguments wider than their field lose the high bits: 1920 is 0x0780 and goes out as 0x80,
    // 0x07; 0x12345 leaves 0x2345; 258 is 0x102 and leaves 2; key 300 leaves 300 - 256 = 44. Keys
    // 1 and 2 have codes of their own and an empty payload, while the other keys tested share code
    // 61 and carry the key in the payload.
    const struct {
        const char* what;
        Request request;
        // Sixteen bytes: four of header, then twelve of payload. A password or PIN spends the
        // first payload byte on its length, which leaves room for 11 characters.
        Bytes expected;
    } cases[] = {
        { "ping", { Code::Ping },
          { 23, 4, 1, 0, // last octet, version 4, request, code 0
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "start share", ControlPacket::startShareScreen(kLast),
          { 23, 4, 1, 1,
            23, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, // last octet, 1
        { "stop share", ControlPacket::stopShareScreen(kLast),
          { 23, 4, 1, 2,
            23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, // last octet
        { "display size 1920 x 1080", ControlPacket::updateResolution(1920, 1080),
          { 23, 4, 1, 13,
            0x80, 0x07, 0x38, 0x04, 0, 0, 0, 0, 0, 0, 0, 0 } }, // width, height: low byte first
        { "display size keeps 16 bits", ControlPacket::updateResolution(0x12345, -1),
          { 23, 4, 1, 13,
            0x45, 0x23, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "device type", ControlPacket::deviceType(0x103),
          { 23, 4, 1, 20,
            5, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, // 5, client type's low byte
        { "password", ControlPacket::authenticate("s3cret"),
          { 23, 4, 1, 26,
            6, 's', '3', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0 } }, // length, characters
        { "no password", ControlPacket::authenticate(nullptr),
          { 23, 4, 1, 26,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "PIN of 11", ControlPacket::authenticatePinCode("12345678901"),
          { 23, 4, 1, 35,
            11, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1' } },
        { "PIN cut to 11", ControlPacket::authenticatePinCode("123456789012345"),
          { 23, 4, 1, 35,
            11, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1' } },
        { "empty PIN", ControlPacket::authenticatePinCode(""),
          { 23, 4, 1, 35,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "BYOM", ControlPacket::startByom(3, 258, 5, 1, 6, -1),
          { 23, 4, 1, 56,
            3, 2, 5, 1, 6, 0xFF, 0, 0, 0, 0, 0, 0 } }, // the six arguments' low bytes
        { "mirror-back audio on", ControlPacket::mirrorBackAudio(true),
          { 23, 4, 1, 58,
            1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "mirror-back audio off", ControlPacket::mirrorBackAudio(false),
          { 23, 4, 1, 58,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "key 1", ControlPacket::keyCode(1),
          { 23, 4, 1, 132,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "key 2", ControlPacket::keyCode(2),
          { 23, 4, 1, 133,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "key 0", ControlPacket::keyCode(0),
          { 23, 4, 1, 61,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, // the key code
        { "key 300", ControlPacket::keyCode(300),
          { 23, 4, 1, 61,
            44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, // its low byte
        { "key -1", ControlPacket::keyCode(-1),
          { 23, 4, 1, 61,
            0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Addressed(c.request), c.expected) << c.what;
}

// A chunk carries neither an index nor a length. Only the code tells the first chunk from a
// further one, and only zero padding shows where a short chunk ends.
TEST(ControlPacket, DeviceNameInChunksOfTwelve)
{
    const auto requests = ControlPacket::deviceName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    const Bytes expected[] = {
        { 23, 4, 1, 15, // first chunk
          'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L' },
        { 23, 4, 1, 16, // further chunk
          'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X' },
        { 23, 4, 1, 16, // the last one shorter, zero after it
          'Y', 'Z', '0', '1', '2', '3', 0, 0, 0, 0, 0, 0 },
    };
    // Stops the test here on a wrong count, since the loop below indexes three requests.
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Addressed(requests[i]), expected[i]) << i;

    // An empty name yields no request at all, and a name of exactly 12 yields one full chunk with
    // no empty one behind it. 39 characters split into 3 * 12 + 3.
    const struct { std::string name; std::vector<size_t> sizes; } cases[] = {
        { "", {} }, { "A", { 1 } }, { std::string(12, 'n'), { 12 } }, { std::string(13, 'n'), { 12, 1 } },
        { std::string(39, 'n'), { 12, 12, 12, 3 } },
    };
    for (const auto& c : cases) {
        const auto chunks = ControlPacket::deviceName(c.name);
        ASSERT_EQ(chunks.size(), c.sizes.size()) << c.name.size();
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].code, i == 0 ? Code::DeviceNameFirst : Code::DeviceNameFurther);
            // A full chunk has no terminating zero, so the count needs the bound of 12; strlen
            // could read on past the payload.
            EXPECT_EQ(strnlen(reinterpret_cast<const char*>(chunks[i].payload.data()), 12), c.sizes[i]);
        }
    }
}

// Requester and responder have different last octets, 9 and 23, so a response that mixed up the
// two would not match.
TEST(ControlPacket, ResponseToAPing)
{
    const Bytes ping = ControlPacket::buildRequest(9, { Code::Ping });
    const Bytes expected = {
        23, 4, 2, 1, // responder's last octet, version 4, response, status 1
        9, 4, 0, 0, // request bytes 0 and 1, code answered (ping), 0
        0, 0, 0, 0, 0, 0, 0, 0, // no data
    };
    EXPECT_EQ(ControlPacket::buildResponse(kLast, ping, 1), expected);
}

// The key starts again at its first character with every packet, so a packet can be unscrambled
// without knowing what was sent before it.
TEST(ControlPacket, ScramblingUsesTheKeyPerPacket)
{
    // The loop below wraps at 13, so its expectation holds only for a key of that length. Packet
    // bytes 13, 14 and 15 meet key characters 0, 1 and 2 again.
    ASSERT_EQ(std::strlen(keys), 13u);
    const Bytes plain = Addressed(ControlPacket::startShareScreen(kLast));
    Bytes scrambled = plain;
    ControlPacket::scramble(scrambled);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(scrambled[i], plain[i] ^ static_cast<uint8_t>(keys[i % 13])) << i;
    // XOR with the same key undoes itself, so one function serves both directions and the second
    // call must restore the plain packet.
    ControlPacket::scramble(scrambled);
    EXPECT_EQ(scrambled, plain);

    // The checks above hold with whatever 13-character key is built in; only the fixed bytes below
    // depend on its value. The skip leaves the test at once, so checks that do not depend on the
    // key belong before it.
    if (std::strcmp(keys, "Qv7rLm2xTa9Kc") != 0)
        GTEST_SKIP() << "golden bytes are those of the default key";
    // The first byte, for example, is 23 ^ 'Q' = 0x17 ^ 0x51 = 0x46.
    const Bytes golden = {
        0x46, 0x72, 0x36, 0x73, // 23, 4, 1, 1 with key characters 0 to 3
        0x5B, 0x6C, 0x32, 0x78, 0x54, 0x61, 0x39, 0x4B, 0x63, // 23, 1, 0... with characters 4 to 12
        0x51, 0x76, 0x37, // zeros with characters 0 to 2 again
    };
    // The buffer is plain again after the second call, so this third call scrambles it afresh.
    ControlPacket::scramble(scrambled);
    EXPECT_EQ(scrambled, golden);
}

TEST(ControlPacket, LocalLastByte)
{
    // A number above 255 keeps its low byte, 300 - 256 = 44. With five numbers the fourth one
    // counts, not the last. Empty and null text both give 0.
    const struct { const char* text; int last; } cases[] = {
        { "192.168.1.23", 23 }, { "10.213.0.1", 1 }, { "10.213.0.255", 255 },
        { "", 0 }, { nullptr, 0 }, { "1.2.3.300", 44 }, { "1.2.3.4.5", 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlPacket::localLastByte(c.text), c.last) << (c.text ? c.text : "(null)");
}

// Byte 2 decides how the rest is read. A request or command has its code in byte 3 and its payload
// from byte 4; a response has its status in byte 3, the code it answers in byte 6 and its data
// from byte 8.
TEST(ControlPacket, ReceivedPacketFields)
{
    const Bytes shareAccepted = {
        2, 4, 2, 1, // receiver's last octet, version 4, response, status 1
        23, 4, 1, 0, // request bytes 0 and 1, code answered (start share), 0
        30, 1, 2, 200, 0, 0, 0, 0, // data: four values
    };
    EXPECT_EQ(ControlPacket::kind(shareAccepted), ControlPacket::Kind::Response);
    EXPECT_EQ(ControlPacket::answeredCode(shareAccepted), Code::StartShareScreen);
    EXPECT_TRUE(ControlPacket::accepted(shareAccepted));
    // The parentheses keep the commas inside the braces from splitting the macro's arguments. The
    // value 200 stays 200 here, because these four bytes are read as unsigned.
    EXPECT_EQ(ControlPacket::shareScreenValues(shareAccepted), (std::array<int, 4> { 30, 1, 2, 200 }));

    const Bytes shareRefused = {
        2, 4, 2, 0, // status 0
        23, 4, 1, 0, // start share answered
        0x18, 0, 0, 0, 0, 0, 0, 0, // data: reason 24, little-endian
    };
    EXPECT_FALSE(ControlPacket::accepted(shareRefused));
    EXPECT_EQ(ControlPacket::responseValue(shareRefused), 24);

    // A status of 3 counts as refused just like 0, and the four data bytes are read as one signed
    // number, so all ones give -1 and not 4294967295.
    const Bytes refusedAllOnes = {
        2, 4, 2, 3, // status 3
        23, 4, 130, 0, // start mirror-back answered
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, // data: -1
    };
    EXPECT_FALSE(ControlPacket::accepted(refusedAllOnes));
    EXPECT_EQ(ControlPacket::answeredCode(refusedAllOnes), Code::StartMirrorBack);
    EXPECT_EQ(ControlPacket::responseValue(refusedAllOnes), -1);

    const Bytes authenticateType = {
        2, 4, 2, 1,
        23, 4, 25, 0, // authentication type answered
        2, 0, 0, 0, 0, 0, 0, 0, // data: type 2
    };
    EXPECT_EQ(ControlPacket::answeredCode(authenticateType), Code::GetAuthenticateType);
    EXPECT_EQ(ControlPacket::authenticateType(authenticateType), 2);

    // The same byte 200 that start share reports as 200 becomes 200 - 256 = -56 here, since this
    // request's values are signed.
    const Bytes frameRate = {
        2, 4, 1, 38, // receiver's last octet, version 4, request, frame rate and resolution
        30, 0, 2, 200, 0, 0, 0, 0, 0, 0, 0, 0, // payload: four signed bytes
    };
    EXPECT_EQ(ControlPacket::code(frameRate), Code::UpdateFrameRateAndResolution);
    EXPECT_EQ(ControlPacket::frameRateAndResolution(frameRate), (std::array<int, 4> { 30, 0, 2, -56 }));

    // 255 must not turn into -1, which a signed read would make of it.
    const Bytes authorized = {
        2, 4, 3, 96, // command, authorisation result
        255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // payload: the answer, unsigned
    };
    EXPECT_EQ(ControlPacket::kind(authorized), ControlPacket::Kind::Command);
    EXPECT_EQ(ControlPacket::code(authorized), Code::AuthorizeResult);
    EXPECT_EQ(ControlPacket::authorizeResult(authorized), 255);
}

// Ten of the twelve flags each hang on one bit of d0 to d3; flags 9 and 10 stay 0 even when all
// the bits are set.
TEST(ControlPacket, SupportFunctions)
{
    // Single bits pin down the mapping: 0x20 in d0 sets flag 4 alone, and 0x02 in d1 sets flag 6
    // alone. Bits 0x10 and 0x40 of d0, the upper six bits of d1 and the upper seven of d2 and d3
    // set nothing.
    const struct { uint8_t d[4]; std::vector<int> flags; } cases[] = {
        { { 0x9F, 0x03, 0x01, 0x01 }, { 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1 } },
        { { 0x10, 0x00, 0x00, 0x00 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { { 0x20, 0x00, 0x00, 0x00 }, { 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 } },
        { { 0x40, 0xFC, 0xFE, 0xFE }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1 } },
        { { 0x00, 0x02, 0x00, 0x00 }, { 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        const Bytes response = {
            2, 4, 2, 1, // receiver's last octet, version 4, response, status 1
            23, 4, 100, 0, // support functions answered
            c.d[0], c.d[1], c.d[2], c.d[3], 0, 0, 0, 0, // data d0 to d3
        };
        const auto f = ControlPacket::supportFunctions(response);
        // The message names a row by d0 alone, so each row needs a d0 of its own to be told apart.
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(f.flags[i], c.flags[i]) << "byte " << i << " of " << int(c.d[0]);
    }
}

TEST(ControlPacket, AwaitedResponses)
{
    using ControlPacket::Code;
    const struct {
        Code request;
        int response;
    } cases[] = {
        { Code::StartShareScreen, 1 }, { Code::StopShareScreen, 2 }, { Code::GetAuthenticateType, 25 },
        { Code::Authenticate, 26 }, { Code::AuthenticatePinCode, 35 }, { Code::ParameterEnd, 41 },
        { Code::StartAnnotation, 45 }, { Code::StopByom, 57 }, { Code::CheckFunction, 100 },
        { Code::StartMirrorBack, 130 }, { Code::StopMirrorBack, 131 },
        // The BYOM start is answered as a mirror-back start.
        { Code::StartByom, 130 },
        // Answers that act on nothing.
        { Code::Ping, -1 }, { Code::ParameterBegin, -1 }, { Code::DeviceNameFirst, -1 }, { Code::KeyCode, -1 },
        { Code::StopAnnotation, -1 }, { Code::RefreshMirrorBackScreen, -1 }, { Code::UpdateResolution, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlPacket::awaitedResponse(c.request), c.response) << int(c.request);
}
