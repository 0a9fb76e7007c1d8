// Code-to-address arithmetic and the discovery reply parser, as pure functions.
#include "CodeArithmetic.h"
#include "KestroCodeAlphabets.h"
#include "ReceiverReply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kestro::code;
using kestro::discovery::ParseReceiverReply;
using kestro::discovery::ReceiverReply;

namespace {

// For literals in the tables only: value() throws when the text is not an address, so a mistyped
// entry fails the test instead of comparing garbage.
uint32_t Address(const char* text)
{
    return ParseDottedAddress(text).value();
}

} // namespace

TEST(CodeAlphabets, HaveTheirSizesAndNoRepeatedCharacter)
{
    for (const char* alphabet : { kestro::kFiveCharacterCodeAlphabet, kestro::kSixCharacterCodeAlphabet }) {
        // strchr returns the first occurrence, so a character that appeared earlier yields a
        // pointer before alphabet + i and fails.
        for (size_t i = 0; alphabet[i] != '\0'; ++i)
            EXPECT_EQ(std::strchr(alphabet, alphabet[i]), alphabet + i) << alphabet[i];
    }
    // The three counts add up to 41, the base of the six-character code. Adding or removing a
    // character would change the address of existing codes.
    int digits = 0, upper = 0, lower = 0;
    for (const char* c = kestro::kSixCharacterCodeAlphabet; *c != '\0'; ++c) {
        digits += (*c >= '0' && *c <= '9');
        upper += (*c >= 'A' && *c <= 'Z');
        lower += (*c >= 'a' && *c <= 'z');
    }
    EXPECT_EQ(digits, 8);
    EXPECT_EQ(upper, 17);
    EXPECT_EQ(lower, 16);
}

TEST(EightDigitCode, Candidates)
{
    struct Case {
        const char* code;
        const char* adapter;
        int prefix, octet3, octet4;
        const char* candidate;
    };
    const Case cases[] = {
        { "05010020", "192.168.3.7", 5, 15, 17, "192.168.15.17" },
        { "00000000", "172.16.9.9", 0, 0, 0, "172.16.0.0" },
        { "99255255", "10.1.2.3", 99, 156, 156, "10.1.156.156" },
        { "05005007", "10.213.0.1", 5, 0, 2, "10.213.0.2" },
        { "31224224", "192.168.0.1", 31, 255, 255, "192.168.255.255" },
    };
    for (const auto& c : cases) {
        const auto parts = EightDigitCodeParts(c.code);
        // Stops before the optional is dereferenced below; reading an empty one would be
        // undefined.
        ASSERT_TRUE(parts.has_value()) << c.code;
        EXPECT_EQ(parts->prefix, c.prefix) << c.code;
        EXPECT_EQ(parts->octet3, c.octet3) << c.code;
        EXPECT_EQ(parts->octet4, c.octet4) << c.code;
        EXPECT_EQ(DottedAddress(EightDigitCandidate(Address(c.adapter), *parts)), c.candidate) << c.code;
    }
}

TEST(EightDigitCode, InvalidCodes)
{
    // 12345000: A = 345, A ^ 12 = 341 > 255 whatever B is.
    for (const char* code : { "12345000", "12345255", "00256000", "00000256", "00999999", "0123456", "0123456a", "012345678", "" })
        EXPECT_FALSE(EightDigitCodeParts(code).has_value()) << code;
    // A null pointer counts as an invalid code and must not be read.
    EXPECT_FALSE(EightDigitCodeParts(nullptr).has_value());
}

TEST(FiveCharacterCode, Candidates)
{
    struct Case {
        const char* code;
        const char* adapter;
        const char* candidate;
    };
    // The value is in base 34 and its low 24 bits replace the adapter's last three octets. "12345"
    // is 1 + 2*34 + 3*34^2 + 4*34^3 + 5*34^4 = 6842433, which is 104.104.65 behind the adapter's
    // 172.
    const Case cases[] = {
        { "00000", "192.168.3.7", "192.0.0.0" },
        { "10000", "192.168.3.7", "192.0.0.1" },    // the first character is the least significant
        { "01000", "192.168.3.7", "192.0.0.34" },
        { "00001", "192.168.3.7", "192.20.100.16" }, // 34^4
        { "12345", "172.16.0.1", "172.104.104.65" },
        { "ZZZZZ", "10.0.0.1", "10.181.74.31" },    // 34^5 - 1: bits above 23 dropped
        { "UD5FA", "10.213.0.1", "10.213.0.2" },
    };
    for (const auto& c : cases) {
        const auto value = FiveCharacterCodeValue(c.code);
        ASSERT_TRUE(value.has_value()) << c.code;
        EXPECT_EQ(DottedAddress(FiveCharacterCandidate(Address(c.adapter), *value)), c.candidate) << c.code;
    }
}

TEST(FiveCharacterCode, InvalidCodes)
{
    // Lower-case letters pass the C interface's check but are not in the alphabet.
    for (const char* code : { "ud5fa", "UD5Fa", "I0000", "O0000", "0000", "000000", "00-00", "" })
        EXPECT_FALSE(FiveCharacterCodeValue(code).has_value()) << code;
}

TEST(SixCharacterCode, Addresses)
{
    struct Case {
        const char* code;
        const char* address;
    };
    // Six characters give all 32 bits, so no adapter is involved. '2' stands for 0 and the first
    // character is the least significant, so "232222" is 1 * 41. The largest codes exceed 32 bits
    // and wrap: 41^6 - 1 = 4750104240 leaves 455136944, which is 27.32.214.176.
    const Case cases[] = {
        { "222222", "0.0.0.0" },
        { "322222", "0.0.0.1" },    // only the first character has position 1
        { "232222", "0.0.0.41" },
        { "R4kHX3", "10.213.0.2" },
        { "yu329T", "139.74.97.147" },
        { "yyyyyy", "27.32.214.176" }, // 41^6 - 1 modulo 2^32
    };
    for (const auto& c : cases) {
        const auto address = SixCharacterCodeAddress(c.code);
        ASSERT_TRUE(address.has_value()) << c.code;
        EXPECT_EQ(DottedAddress(*address), c.address) << c.code;
    }
}

TEST(SixCharacterCode, InvalidCodes)
{
    for (const char* code : { "022222", "122222", "I22222", "l22222", "22222", "2222222", "" })
        EXPECT_FALSE(SixCharacterCodeAddress(code).has_value()) << code;
}

namespace {

// Builds a reply whose length fields are given apart from the contents, so a case can claim more
// bytes than it holds. Nothing here checks that they agree.
std::vector<uint8_t> Reply(uint8_t blockLength, std::vector<uint8_t> block, uint32_t nameLength, const std::string& name,
                           uint32_t versionLength, const std::string& version)
{
    std::vector<uint8_t> out { 0x00, blockLength };
    for (uint8_t b : block)
        out.push_back(b);
    // Lengths go out least significant byte first: 6 becomes 06 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(nameLength >> (8 * i)));
    for (char c : name)
        out.push_back(static_cast<uint8_t>(c));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(versionLength >> (8 * i)));
    for (char c : version)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

} // namespace

TEST(ReceiverReplyParser, ReadsTheFieldsOfAReply)
{
    // Written out byte by byte instead of through Reply, so a mistake about the layout in that
    // helper could not hide the same mistake in the parser.
    const uint8_t golden[] = {
        0x02, 0x04,                         // not read, address block length 4
        192, 168, 1, 20,                    // the receiver's own address
        0x06, 0x00, 0x00, 0x00,             // name length 6
        'R', 'o', 'o', 'm', '-', '6',
        0x03, 0x00, 0x00, 0x00,             // version length 3
        '2', '.', '1',
    };
    ReceiverReply reply;
    ParseReceiverReply(golden, sizeof golden, reply);
    EXPECT_STREQ(reply.local, "192.168.1.20");
    EXPECT_STREQ(reply.name, "Room-6");
    EXPECT_STREQ(reply.version, "2.1");
}

TEST(ReceiverReplyParser, HostileLengthsStayInsideTheDatagramAndTheBuffers)
{
    const std::string longName(100, 'N');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* local;
        std::string name;
        std::string version;
    };
    // A claimed length is limited by the bytes left and by the 39 characters a field can show. For
    // length 0xFFFFFFFF the bytes after "abc" are 01 00 00 00 'v', and the text ends at the first
    // zero, which gives "abc\x01". With a 255-byte block the address is its first four bytes, and
    // the name is still found behind the whole block.
    const Case cases[] = {
        { "empty datagram", {}, "0.0.0.0", "", "" },
        { "cut inside the name", { 0, 4, 1, 2, 3, 4, 10, 0, 0, 0, 'a', 'b' }, "1.2.3.4", "ab", "" },
        { "name of 100 characters", Reply(4, { 9, 9, 9, 9 }, 100, longName, 1, "v"), "9.9.9.9", std::string(39, 'N'), "v" },
        { "version of 100 characters", Reply(4, { 9, 9, 9, 9 }, 1, "n", 100, longName), "9.9.9.9", "n", std::string(39, 'N') },
        // The name runs on into the version's length field; the version lies past the datagram.
        { "name length 0xFFFFFFFF", Reply(4, { 1, 1, 1, 1 }, 0xFFFFFFFFu, "abc", 1, "v"), "1.1.1.1", "abc\x01", "" },
        { "version length 0x80000000", Reply(4, { 1, 1, 1, 1 }, 1, "n", 0x80000000u, "xyz"), "1.1.1.1", "n", "xyz" },
        { "address block of 255", Reply(255, std::vector<uint8_t>(255, 7), 1, "n", 1, "v"), "7.7.7.7", "n", "v" },
        // Without an address block the name length is read as the address.
        { "no address block", Reply(0, {}, 2, "ab", 1, "v"), "2.0.0.0", "ab", "v" },
    };
    for (const auto& c : cases) {
        // A fresh reply for each case, so a field the parser failed to fill could not pass with
        // the previous case's text.
        ReceiverReply reply;
        ParseReceiverReply(c.bytes.data(), c.bytes.size(), reply);
        EXPECT_STREQ(reply.local, c.local) << c.what;
        EXPECT_EQ(reply.name, c.name) << c.what;
        EXPECT_EQ(reply.version, c.version) << c.what;
    }
}
