/*
 * Checks the byte-order, time, scrambling and address helpers against fixed values, and the socket
 * helper against real sockets of the operating system. The tests use no fixture and can run in any
 * order; the only state they leave behind is the time zone that the clock test sets for the
 * process. Conversions are tried in both directions, with guard bytes or offsets where a write
 * could spill over. For sockets the kernel is asked what was really set up, and failing input is
 * expected to give -1, 0 or null depending on the helper.
 */
#include "KestroClient-sdk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(NetUtils, BigEndianGoldenBytes)
{
    // 0x0780 is 7 * 256 + 128 = 1920. The byte 0x80 is negative where char is signed, so a reader
    // that does not mask it would get a wrong number.
    const char width[] = { 0x00, 0x00, 0x07, char(0x80) };
    EXPECT_EQ(Bytes2IntBe(width, 0), 1920);
    // The letters on both sides guard the four target bytes: a write at a wrong offset or of a
    // wrong width would change one of them.
    char out[6] = { 'x', 0, 0, 0, 0, 'y' };
    Int2BytesBe(1024, out, 1);
    const char expected[] = { 'x', 0x00, 0x00, 0x04, 0x00, 'y' };
    EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
    // A negative value must survive the way out and back, sign included.
    Int2BytesBe(-2, out, 1);
    EXPECT_EQ(Bytes2IntBe(out, 1), -2);
}

TEST(NetUtils, LittleEndianGoldenBytes)
{
    struct Case { unsigned char bytes[4]; int value; };
    // The cases cover a low byte above 0x7F, all bits set, the sign bit alone in the last byte,
    // and four different bytes that expose any swapped position.
    const Case cases[] = {
        { { 0xC8, 0x00, 0x00, 0x00 }, 200 },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, -1 },
        { { 0x00, 0x00, 0x00, 0x80 }, INT32_MIN },
        { { 0x78, 0x56, 0x34, 0x12 }, 0x12345678 },
    };
    for (const auto& c : cases) {
        const char* data = reinterpret_cast<const char*>(c.bytes);
        // Both readers must give the same result for the same bytes, and the writer must restore
        // those bytes exactly.
        EXPECT_EQ(BytesToInt(data, 0), c.value);
        EXPECT_EQ(Bytes2IntLe(data, 0), c.value);
        char out[4];
        IntToBytesLe(c.value, out, 0);
        EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0);
    }
}

TEST(NetUtils, CurrentMillionSecondsIsTimeOfDay)
{
    // With UTC, the local time of day equals the epoch seconds modulo 86400, so the expected value
    // needs no zone rules. The tzset call makes the C library take up the new setting.
    setenv("TZ", "UTC", 1);
    tzset();
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Drops whole days and keeps milliseconds: 90061.5 seconds leave 3661.5, so 3661500.
    const long expected = static_cast<long>((now.tv_sec % 86400) * 1000 + now.tv_nsec / 1000000);
    const long got = currentMillionSeconds();
    EXPECT_GE(got, 0);
    EXPECT_LT(got, 86400L * 1000);
    // Allow for the read happening a little later, and for midnight in between.
    const long diff = (got - expected + 86400L * 1000) % (86400L * 1000);
    // Adding a day before the modulo keeps the difference positive across midnight: expected
    // 86399900 and got 50 give 150, not a large negative number.
    EXPECT_LT(diff, 1000);
}

TEST(NetUtils, EncodeIsItsOwnInverseAndCyclesTheKey)
{
    // The loop below indexes the key modulo 13, so another key length has to stop the test here.
    ASSERT_EQ(std::strlen(keys), 13u);
    // Sixteen bytes are three more than the key, so the last three must use key characters 0 to 2
    // again.
    char packet[16];
    for (int i = 0; i < 16; ++i)
        packet[i] = static_cast<char>(i * 17);
    char scrambled[16];
    std::memcpy(scrambled, packet, 16);
    encode(scrambled, 0, 16);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(scrambled[j], static_cast<char>(packet[j] ^ keys[j % 13])) << j;
    encode(scrambled, 0, 16);
    EXPECT_EQ(std::memcmp(scrambled, packet, 16), 0);

    // An offset start still begins at key character 0; lengths of 0 or less do nothing.
    char offset[20] = {};
    // The buffer is all zero and XOR with zero yields the key itself, so positions 4 and 5 show
    // the key characters while 3 and 6 show that nothing outside the range was touched.
    encode(offset, 4, 2);
    EXPECT_EQ(offset[3], 0);
    EXPECT_EQ(offset[4], keys[0]);
    EXPECT_EQ(offset[5], keys[1]);
    EXPECT_EQ(offset[6], 0);
    char untouched[4] = { 1, 2, 3, 4 };
    encode(untouched, 0, 0);
    encode(untouched, 0, -5);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
}

TEST(NetUtils, ValidateIp)
{
    // Only four decimal parts from 0 to 255 pass. Host names, a missing or extra part, a leading
    // space and IPv6 text are refused.
    const struct { const char* text; int valid; } cases[] = {
        { "192.168.1.1", 1 }, { "10.213.0.2", 1 }, { "0.0.0.0", 1 }, { "255.255.255.255", 1 },
        { "192.168.1.256", 0 }, { "localhost", 0 }, { "receiver.example", 0 }, { "1.2.3", 0 },
        { "1.2.3.4.5", 0 }, { "", 0 }, { " 1.2.3.4", 0 }, { "::1", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(validateIp(c.text), c.valid) << c.text;
    EXPECT_EQ(validateIp(nullptr), 0);
}

TEST(NetUtils, InitAndCleanup)
{
    EXPECT_EQ(netutils_init(), 0);
    EXPECT_EQ(netutils_cleanup(), 0);
}

TEST(NetUtils, InitSocketBindsAndReportsThePort)
{
    for (int udp : { 0, 1 }) {
        // Port 0 lets the system choose, and the helper must write the chosen port back into the
        // variable.
        unsigned short port = 0;
        const int fd = netutils_init_socket(&port, 0, udp);
        ASSERT_GE(fd, 0);
        EXPECT_NE(port, 0);
        int type = 0;
        socklen_t length = sizeof type;
        // The socket type and the reuse option are read back from the kernel, so they describe the
        // socket itself and not what the helper claims.
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
        EXPECT_EQ(type, udp ? SOCK_DGRAM : SOCK_STREAM);
        int reuse = 0;
        length = sizeof reuse;
        getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &length);
        EXPECT_NE(reuse, 0);
        close(fd);
    }
    // A port that is taken (without reuse on the other socket) fails with -1.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // The zeroed address also asks for port 0; getsockname below then tells which port was given.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof addr;
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length);
    // The helper takes its port in host byte order, so the network-order value is converted first.
    unsigned short taken = ntohs(addr.sin_port);
    EXPECT_EQ(netutils_init_socket(&taken, 0, 0), -1);
    close(holder);
}

TEST(NetUtils, ParseAddress)
{
    sockaddr_storage out {};
    // Success returns the size of the address structure for that family, so a caller can pass it
    // on as a length.
    EXPECT_EQ(netutils_parse_address(AF_INET, "10.1.2.3", &out, sizeof out), int(sizeof(sockaddr_in)));
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&out);
    EXPECT_EQ(ntohl(v4->sin_addr.s_addr), 0x0A010203u);
    EXPECT_EQ(netutils_parse_address(AF_INET6, "::1", &out, sizeof out), int(sizeof(sockaddr_in6)));
    EXPECT_EQ(netutils_parse_address(AF_INET, "not-an-address", &out, sizeof out), -1);
    EXPECT_EQ(netutils_parse_address(AF_UNIX, "10.1.2.3", &out, sizeof out), -1);
    EXPECT_EQ(netutils_parse_address(AF_INET, nullptr, &out, sizeof out), -1);
    EXPECT_EQ(netutils_parse_address(AF_INET, "10.1.2.3", nullptr, sizeof out), -1);
    // Four bytes would hold the bare address but not a sockaddr_in, so the size check must refuse
    // it before writing.
    EXPECT_EQ(netutils_parse_address(AF_INET, "10.1.2.3", &out, 4), -1); // too small for the address
}

TEST(NetUtils, GetAddress)
{
    // Starts at a value no call should leave in place, which shows that the length is really
    // written.
    int length = -1;
    sockaddr_in6 mapped {};
    mapped.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:10.1.2.3", &mapped.sin6_addr);
    // An IPv4 address mapped into IPv6 is reported as plain IPv4: 4 bytes taken from the end of
    // the 16.
    const unsigned char* bytes = netutils_get_address(reinterpret_cast<sockaddr*>(&mapped), &length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[3], 3);

    sockaddr_in6 v6 {};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
    bytes = netutils_get_address(reinterpret_cast<sockaddr*>(&v6), &length);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(bytes[0], 0xfe);

    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.168.7.9", &v4.sin_addr);
    bytes = netutils_get_address(reinterpret_cast<sockaddr*>(&v4), &length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(bytes[3], 9);

    sockaddr other {};
    other.sa_family = AF_UNIX;
    // An unsupported family gives null and also resets the length, which still held 4 from the
    // call before.
    EXPECT_EQ(netutils_get_address(&other, &length), nullptr);
    EXPECT_EQ(length, 0);
}
