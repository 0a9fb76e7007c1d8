// The control packets' layout and the tables behind the codes.
#include "ControlPacket.h"
#include "KestroNetUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using ControlPacket::Bytes;

TEST(ControlPacket, RequestAndResponseLayout)
{
    const uint8_t payload[] = { 23, 1 };
    const Bytes request = ControlPacket::buildRequest(23, 1, payload, sizeof payload);
    const Bytes expected = {
        23, 4, 1, 1, // last octet, version 4, request, code 1 (start share)
        23, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // payload: last octet, 1
    };
    EXPECT_EQ(request, expected);

    const Bytes ping = ControlPacket::buildRequest(9, 0, nullptr, 0);
    const Bytes answer = ControlPacket::buildResponse(23, ping, 1, nullptr, 0);
    const Bytes expectedAnswer = {
        23, 4, 2, 1, // responder's last octet, version 4, response, status 1
        9, 4, 0, 0, // request bytes 0 and 1, code answered (ping), 0
        0, 0, 0, 0, 0, 0, 0, 0, // no data
    };
    EXPECT_EQ(answer, expectedAnswer);

    // Longer payloads and data are cut to the packet.
    const std::vector<uint8_t> big(40, 0xAB);
    const Bytes cut = ControlPacket::buildRequest(1, 61, big.data(), big.size());
    EXPECT_EQ(cut[15], 0xAB);
    const Bytes cutAnswer = ControlPacket::buildResponse(1, ping, 0, big.data(), big.size());
    EXPECT_EQ(cutAnswer[7], 0);
    EXPECT_EQ(cutAnswer[15], 0xAB);
}

TEST(ControlPacket, ScramblingUsesTheKeyPerPacket)
{
    ASSERT_EQ(std::strlen(keys), 13u);
    const Bytes plain = ControlPacket::buildRequest(23, 13, nullptr, 0);
    Bytes scrambled = plain;
    ControlPacket::scramble(scrambled);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(scrambled[i], plain[i] ^ static_cast<uint8_t>(keys[i % 13])) << i;
    ControlPacket::scramble(scrambled);
    EXPECT_EQ(scrambled, plain);
}

TEST(ControlPacket, LocalLastByte)
{
    const struct { const char* text; int last; } cases[] = {
        { "192.168.1.23", 23 }, { "10.213.0.1", 1 }, { "10.213.0.255", 255 },
        { "", 0 }, { nullptr, 0 }, { "1.2.3.300", 44 }, { "1.2.3.4.5", 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlPacket::localLastByte(c.text), c.last) << (c.text ? c.text : "(null)");
}

TEST(ControlPacket, SupportFunctions)
{
    const struct { uint8_t d[4]; std::vector<int> flags; } cases[] = {
        { { 0x9F, 0x03, 0x01, 0x01 }, { 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1 } },
        { { 0x10, 0x00, 0x00, 0x00 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { { 0x20, 0x00, 0x00, 0x00 }, { 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 } },
        { { 0x40, 0xFC, 0xFE, 0xFE }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1 } },
        { { 0x00, 0x02, 0x00, 0x00 }, { 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        const auto f = ControlPacket::decodeSupportFunctions(c.d[0], c.d[1], c.d[2], c.d[3]);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(f.flags[i], c.flags[i]) << "byte " << i << " of " << int(c.d[0]);
    }
}

TEST(ControlPacket, KeyCodes)
{
    const struct { int key; int code; bool payload; int byte0; } cases[] = {
        { 1, 132, false, 0 }, { 2, 133, false, 0 }, { 0, 61, true, 0 }, { 3, 61, true, 3 },
        { 300, 61, true, 44 }, { -1, 61, true, 255 },
    };
    for (const auto& c : cases) {
        const auto k = ControlPacket::keyRequest(c.key);
        EXPECT_EQ(k.code, c.code) << c.key;
        EXPECT_EQ(k.hasPayload, c.payload) << c.key;
        EXPECT_EQ(k.payload, c.byte0) << c.key;
    }
}

TEST(ControlPacket, DeviceNameChunks)
{
    const struct { std::string name; std::vector<size_t> sizes; } cases[] = {
        { "", {} }, { "A", { 1 } }, { std::string(12, 'n'), { 12 } }, { std::string(13, 'n'), { 12, 1 } },
        { std::string(30, 'n'), { 12, 12, 6 } }, { std::string(39, 'n'), { 12, 12, 12, 3 } },
    };
    for (const auto& c : cases) {
        const auto chunks = ControlPacket::deviceNameChunks(c.name);
        ASSERT_EQ(chunks.size(), c.sizes.size()) << c.name.size();
        std::string joined;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].size(), c.sizes[i]);
            joined += chunks[i];
        }
        EXPECT_EQ(joined, c.name);
    }
}

TEST(ControlPacket, SecretPayloadHoldsAtMostElevenCharacters)
{
    const struct { const char* text; std::vector<uint8_t> expected; } cases[] = {
        { "abc", { 3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { nullptr, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "12345678901", { 11, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1' } },
        { "123456789012345", { 11, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1' } },
    };
    for (const auto& c : cases) {
        const auto p = ControlPacket::secretPayload(c.text);
        EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.end()), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(ControlPacket, ResponseValueIsLittleEndianSigned)
{
    Bytes r {};
    r[8] = 0x18;
    EXPECT_EQ(ControlPacket::responseValue(r), 24);
    r[8] = r[9] = r[10] = r[11] = 0xFF;
    EXPECT_EQ(ControlPacket::responseValue(r), -1);
}
