/*
 * Plain helpers with C linkage convert integers at a byte offset, apply a repeating XOR key, check
 * IPv4 text and wrap socket calls. They keep no changing state between calls. The socket opener
 * and the address parser report failure as -1, while the address accessor returns null with a
 * length of 0.
 */
#include "KestroNetUtils.h"
#include "ByteOrder.h"
#include "KestroBuildConfig.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {

const char* const keys = KESTRO_SCRAMBLE_KEY;

static_assert(sizeof(KESTRO_SCRAMBLE_KEY) - 1 == 13, "the scrambling key has 13 characters");

// The cast keeps the bit pattern, so bytes FF FF FF FE come out as -2.
int Bytes2IntBe(const char* data, int pos)
{
    return static_cast<int>(byte_order::GetBe32(reinterpret_cast<const uint8_t*>(data + pos)));
}

int Bytes2IntLe(const char* data, int pos)
{
    return static_cast<int>(byte_order::GetLe32(reinterpret_cast<const uint8_t*>(data + pos)));
}

int BytesToInt(const char* data, int pos)
{
    return Bytes2IntLe(data, pos);
}

void Int2BytesBe(int value, char* buf, int pos)
{
    byte_order::PutBe32(static_cast<uint32_t>(value), reinterpret_cast<uint8_t*>(buf + pos));
}

void IntToBytesLe(int value, char* buf, int pos)
{
    byte_order::PutLe32(static_cast<uint32_t>(value), reinterpret_cast<uint8_t*>(buf + pos));
}

// Counts milliseconds since local midnight, not since the epoch: 01:02:03.004 gives 3723004. The
// value drops back to 0 at midnight, so a difference taken across it is negative.
long currentMillionSeconds(void)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec) * 1000L) + now.tv_nsec / 1000000L;
}

// XOR is its own inverse, so the same call made twice restores the bytes. The key restarts at its
// first character on each call whatever start is, and again at j = 13. Data handled in pieces
// therefore matches one whole call only if the pieces begin at multiples of 13.
void encode(char* buf, int start, int length)
{
    const size_t keyLength = std::strlen(keys);
    for (int j = 0; j < length; ++j)
        buf[start + j] = static_cast<char>(buf[start + j] ^ keys[static_cast<size_t>(j) % keyLength]);
}

int validateIp(const char* text)
{
    in_addr addr {};
    // inet_pton wants all four decimal parts, so "10.0.0" gives 0, as null does.
    return text != nullptr && inet_pton(AF_INET, text, &addr) == 1 ? 1 : 0;
}

/* Sockets need no start-up on POSIX: report "2.2 granted". */
int netutils_init(void)
{
    return 0;
}

int netutils_cleanup(void)
{
    return 0;
}

// Port is read and written: 0 lets the system choose, and the bound number is stored back. On
// failure it stays as it was. The caller owns the returned descriptor.
int netutils_init_socket(unsigned short* port, int ipv6, int udp)
{
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const int fd = socket(family, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    // This has to precede bind, which is where the option takes effect.
    int result = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(*port);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(*port);
        length = sizeof *a;
    }
    if (result == 0)
        result = bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
    // Reads back the actual port, which is known only now if 0 was asked for.
    if (result == 0)
        result = getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    if (result != 0) {
        // close may overwrite errno, and the caller needs the cause of the first failure.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

int netutils_parse_address(int family, const char* host, void* out, unsigned size)
{
    if ((family != AF_INET && family != AF_INET6) || host == nullptr || out == nullptr)
        return -1;
    addrinfo hints {};
    hints.ai_family = family;
    // AI_NUMERICHOST accepts only literal addresses, so a host name fails here instead of waiting
    // on a name lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0)
        return -1;
    int result = -1;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // An address larger than the caller's buffer is passed over, never cut short.
        if (a->ai_family == family && a->ai_addrlen <= size) {
            std::memcpy(out, a->ai_addr, a->ai_addrlen);
            result = static_cast<int>(a->ai_addrlen);
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

// The result points into the given address and lives only as long as that does.
const unsigned char* netutils_get_address(const struct sockaddr* address, int* length)
{
    static const unsigned char mapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    if (address != nullptr && address->sa_family == AF_INET) {
        *length = 4;
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    }
    if (address != nullptr && address->sa_family == AF_INET6) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        if (std::memcmp(bytes, mapped, sizeof mapped) == 0) {
            *length = 4;
            return bytes + 12;
        }
        *length = 16;
        return bytes;
    }
    *length = 0;
    return nullptr;
}

} // extern "C"
