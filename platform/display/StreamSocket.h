// Whole-buffer reads and writes on a stream socket, for both ends of the virtual display
// driver's control device. Header-only: the driver library takes only the platform headers.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kestro::platform {

namespace stream_socket_detail {

// Repeats step over the rest of the buffer until all of it has gone; false once the peer has
// closed or a call failed for a reason other than a signal.
template <typename Byte, typename Step>
bool Whole(Byte* bytes, size_t size, Step step)
{
    while (size > 0) {
        const ssize_t n = step(bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace stream_socket_detail

// Never raises SIGPIPE: a peer that has gone away is a false result.
inline bool WriteAll(int fd, const void* data, size_t size)
{
    return stream_socket_detail::Whole(static_cast<const uint8_t*>(data), size,
        [fd](const uint8_t* bytes, size_t n) { return send(fd, bytes, n, MSG_NOSIGNAL); });
}

inline bool ReadAll(int fd, void* data, size_t size)
{
    return stream_socket_detail::Whole(static_cast<uint8_t*>(data), size,
        [fd](uint8_t* bytes, size_t n) { return recv(fd, bytes, n, 0); });
}

} // namespace kestro::platform
