/*
 * Repeats single socket calls until a whole buffer has gone through, or until the peer, an error
 * or a deadline ends it. SendWhole and ReceiveWhole each hand Whole two lambdas, one that makes
 * the call and one that moves the position; Whole keeps the count, retries and picks the status.
 * Under a deadline the calls themselves don't block, and the waiting is done in WaitReady.
 */
#include "net/WholeBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace kestro::platform {

namespace {

// One step's failure, as a status; EAGAIN without a deadline is the socket's own timeout.
TransferStatus StatusOf(int error)
{
    switch (error) {
    case EPIPE:
    case ECONNRESET:
        return TransferStatus::Closed;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two values are equal, a second case label would not compile.
    case EWOULDBLOCK:
#endif
        return TransferStatus::TimedOut;
    default:
        return TransferStatus::Failed;
    }
}

// Runs step until it has moved every byte. step(dontWait) makes one call and returns its result.
// advance(n) moves past n bytes that went through.
template <typename Step, typename Advance>
TransferResult Whole(int fd, short events, size_t size, const std::optional<TransferDeadline>& deadline, Step step,
    Advance advance)
{
    // poll can report a socket ready and the next call still block, so under a deadline each call
    // is made non-blocking.
    const int dontWait = deadline ? MSG_DONTWAIT : 0;
    size_t moved = 0;
    while (moved < size) {
        const ssize_t n = step(dontWait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && deadline && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The deadline is looked at here alone, so bytes that are ready still move after it
            // has passed.
            if (!WaitReady(fd, events, *deadline))
                return { TransferStatus::TimedOut, moved };
            continue;
        }
        if (n == 0)
            return { TransferStatus::Closed, moved };
        if (n < 0)
            return { StatusOf(errno), moved };
        moved += static_cast<size_t>(n);
        advance(static_cast<size_t>(n));
    }
    return { TransferStatus::Done, moved };
}

} // namespace

bool WaitReady(int fd, short events, TransferDeadline deadline)
{
    for (;;) {
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and report the
        // deadline as passed too early.
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd ready { fd, events, 0 };
        // Long waits go in slices of at most a minute, which keeps the value within an int. A
        // result of 0 ends a slice, and the loop works out the time left again.
        const int r = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r != 0)
            return true;
    }
}

TransferResult SendWhole(int fd, const SendPiece* pieces, size_t count, std::optional<TransferDeadline> deadline)
{
    std::vector<iovec> rest;
    size_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].size == 0)
            continue;
        rest.push_back({ const_cast<void*>(pieces[i].data), pieces[i].size });
        size += pieces[i].size;
    }
    size_t first = 0;
    return Whole(
        fd, POLLOUT, size, deadline,
        [&](int dontWait) {
            msghdr message {};
            message.msg_iov = rest.data() + first;
            message.msg_iovlen = rest.size() - first;
            return ::sendmsg(fd, &message, MSG_NOSIGNAL | dontWait);
        },
        [&](size_t n) {
            // Passes the pieces that went out completely, then trims the one cut in the middle.
            // With pieces of 4 and 10 bytes and n = 6, the first is passed, n becomes 2, and the
            // second starts 2 bytes further on with 8 left.
            while (first < rest.size() && n >= rest[first].iov_len) {
                n -= rest[first].iov_len;
                ++first;
            }
            if (first < rest.size()) {
                rest[first].iov_base = static_cast<uint8_t*>(rest[first].iov_base) + n;
                rest[first].iov_len -= n;
            }
        });
}

TransferResult SendWhole(int fd, const void* data, size_t size, std::optional<TransferDeadline> deadline)
{
    const SendPiece piece { data, size };
    return SendWhole(fd, &piece, 1, deadline);
}

TransferResult ReceiveWhole(int fd, void* data, size_t size, std::optional<TransferDeadline> deadline)
{
    auto* next = static_cast<uint8_t*>(data);
    size_t left = size;
    return Whole(
        fd, POLLIN, size, deadline, [&](int dontWait) { return ::recv(fd, next, left, dontWait); },
        [&](size_t n) {
            next += n;
            left -= n;
        });
}

} // namespace kestro::platform
