/*
 * Checks that SendWhole and ReceiveWhole move all bytes or say why not, over a local socket pair.
 * Data flows from end a to end b, with a helper thread on one side where a transfer would
 * otherwise block for good. The tests cover partial steps, signals, a closed peer, deadlines and
 * bad descriptors, and compare the status, the byte count and often the bytes themselves. Helper
 * threads are joined before their results are read, which is what makes the plain shared variables
 * valid to use.
 */
#include <gtest/gtest.h>

#include "net/WholeBuffer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace kestro::platform;
using namespace std::chrono_literals;

namespace {

// Owns both descriptors; -1 marks an end that is closed or was never opened. A test may close one
// end early, and the destructor then skips it.
struct SocketPair {
    int a = -1;
    int b = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
        // Small buffers, so that large transfers go through in many partial steps.
        const int size = 4096;
        ::setsockopt(a, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(b, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~SocketPair()
    {
        CloseA();
        CloseB();
    }
    void CloseA()
    {
        if (a >= 0)
            ::close(a);
        // Without this the destructor would close the number again, which may by then belong to
        // another file.
        a = -1;
    }
    void CloseB()
    {
        if (b >= 0)
            ::close(b);
        b = -1;
    }
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // i * 7 alone repeats every 256 bytes, so a lost or doubled block could go unnoticed. i >> 9
    // shifts the values by one every 512 bytes: with seed 2, byte 0 is 2 and byte 512 is 3.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// Reads with plain recv in small, uneven steps until the peer closes.
std::vector<uint8_t> DrainInSmallSteps(int fd)
{
    std::vector<uint8_t> got;
    uint8_t buffer[997];
    size_t step = 1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, step, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that the peer has closed; an error also ends the loop with what has arrived so
        // far.
        if (n <= 0)
            return got;
        got.insert(got.end(), buffer, buffer + n);
        // Steps run 1, 133, 265 and so on; the remainder plus one stays within 1 to 997, so it
        // never exceeds the buffer and is never 0, which would look like a close.
        step = (step + 131) % sizeof buffer + 1;
    }
}

// Atomic because the handler runs in the signalled thread while the test thread reads the count.
std::atomic<int> g_signals { 0 };
void CountSignal(int) { g_signals.fetch_add(1); }

// A handler without SA_RESTART, so that a blocked call returns EINTR.
struct InterruptingSignal {
    // Keeps the old handler, which the destructor puts back. The object must exist before the
    // first SIGUSR1 is sent, as the default action ends the process.
    struct sigaction previous {};
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }
};

// Signals the thread until it has taken several signals, then runs release.
template <typename Release>
void InterruptRepeatedly(pthread_t thread, Release release)
{
    const int start = g_signals.load();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Counts signals taken, not sent, since equal pending signals merge into one. The thread must
    // stay blocked until release runs, or pthread_kill could hit one that has ended.
    while (g_signals.load() < start + 5 && std::chrono::steady_clock::now() < deadline) {
        pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(2ms);
    }
    // EXPECT rather than ASSERT: release has to run even on failure, or the blocked thread could
    // never be joined.
    EXPECT_GE(g_signals.load(), start + 5);
    release();
}

void ExpectDone(const TransferResult& result, size_t bytes)
{
    EXPECT_EQ(result.status, TransferStatus::Done);
    EXPECT_TRUE(result);
    EXPECT_EQ(result.bytes, bytes);
}

} // namespace

TEST(WholeBuffer, GatheredPiecesArriveWholeThroughPartialWritesAndReads)
{
    for (const bool withDeadline : { false, true }) {
        SCOPED_TRACE(withDeadline ? "with a deadline" : "blocking");
        SocketPair pair;
        ASSERT_GE(pair.a, 0);
        const std::vector<uint8_t> head = Pattern(3, 1);
        const std::vector<uint8_t> body = Pattern(300000, 2);
        const std::vector<uint8_t> tail = Pattern(17, 3);
        std::vector<uint8_t> received;
        // Has to run before the send starts: 300020 bytes do not fit in the small socket buffers,
        // so a blocking send needs someone reading.
        std::thread reader([&] { received = DrainInSmallSteps(pair.b); });

        // The empty piece with a null pointer in the middle must be passed over without ending the
        // transfer.
        const SendPiece pieces[] = { { head.data(), head.size() }, { nullptr, 0 }, { body.data(), body.size() },
            { tail.data(), tail.size() } };
        const auto result = withDeadline ? SendWhole(pair.a, pieces, 4, std::chrono::steady_clock::now() + 60s)
                                         : SendWhole(pair.a, pieces, 4);
        // The reader stops only when the peer closes, so joining before this would hang.
        pair.CloseA();
        reader.join();

        ExpectDone(result, head.size() + body.size() + tail.size());
        std::vector<uint8_t> expected = head;
        expected.insert(expected.end(), body.begin(), body.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(received, expected);
    }
}

TEST(WholeBuffer, ReceiveWaitsForEveryByteOfADribble)
{
    for (const bool withDeadline : { false, true }) {
        SCOPED_TRACE(withDeadline ? "with a deadline" : "blocking");
        SocketPair pair;
        const std::vector<uint8_t> sent = Pattern(5000, 9);
        std::thread writer([&] {
            for (size_t at = 0; at < sent.size();) {
                // Writes 1 to 61 bytes at a time: at 0 it sends 1 byte, at 1 two, at 3 four. One
                // recv may thus return far less than the 5000 bytes asked for.
                const size_t step = std::min<size_t>(sent.size() - at, 1 + at % 61);
                const ssize_t n = ::send(pair.a, sent.data() + at, step, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                at += static_cast<size_t>(n);
            }
        });
        std::vector<uint8_t> received(sent.size());
        const auto result = withDeadline
            ? ReceiveWhole(pair.b, received.data(), received.size(), std::chrono::steady_clock::now() + 60s)
            : ReceiveWhole(pair.b, received.data(), received.size());
        writer.join();
        ExpectDone(result, sent.size());
        EXPECT_EQ(received, sent);
    }
}

TEST(WholeBuffer, SignalsDuringABlockedTransferAreRetried)
{
    InterruptingSignal signal;
    SocketPair pair;

    // A receive blocked on an empty socket.
    uint8_t word[8] = {};
    // Starts as Failed, so a result that is never assigned cannot pass.
    TransferResult received { TransferStatus::Failed, 0 };
    std::thread receiver([&] { received = ReceiveWhole(pair.b, word, sizeof word); });
    // Only these 8 bytes let the receiver finish, so it is still waiting while the signals arrive.
    InterruptRepeatedly(receiver.native_handle(), [&] { ASSERT_EQ(::send(pair.a, "abcdefgh", 8, MSG_NOSIGNAL), 8); });
    receiver.join();
    ExpectDone(received, sizeof word);
    EXPECT_EQ(std::memcmp(word, "abcdefgh", 8), 0);

    // A send blocked on a full socket.
    const std::vector<uint8_t> big = Pattern(1 << 20, 4);
    TransferResult sent { TransferStatus::Failed, 0 };
    std::thread sender([&] { sent = SendWhole(pair.a, big.data(), big.size()); });
    std::vector<uint8_t> drained(big.size());
    InterruptRepeatedly(
        sender.native_handle(), [&] { ExpectDone(ReceiveWhole(pair.b, drained.data(), drained.size()), big.size()); });
    sender.join();
    ExpectDone(sent, big.size());
    EXPECT_EQ(drained, big);
}

TEST(WholeBuffer, PeerCloseEndsTheTransferWithWhatWentThrough)
{
    {
        SocketPair pair;
        // Data sent before the close is still delivered: the receiver gets 3 of the 8 bytes, then
        // sees the end.
        ASSERT_EQ(::send(pair.a, "xyz", 3, MSG_NOSIGNAL), 3);
        pair.CloseA();
        uint8_t buffer[8];
        const auto result = ReceiveWhole(pair.b, buffer, sizeof buffer);
        EXPECT_EQ(result.status, TransferStatus::Closed);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.bytes, 3u);
        EXPECT_EQ(std::memcmp(buffer, "xyz", 3), 0);
    }
    {
        // No SIGPIPE: the process goes on and the result tells.
        SocketPair pair;
        // With the reading end gone, a plain send would raise SIGPIPE, whose default action ends
        // the process.
        pair.CloseB();
        const std::vector<uint8_t> bytes = Pattern(100, 5);
        const auto result = SendWhole(pair.a, bytes.data(), bytes.size());
        EXPECT_EQ(result.status, TransferStatus::Closed);
        EXPECT_EQ(result.bytes, 0u);
    }
}

TEST(WholeBuffer, DeadlineEndsAStalledTransfer)
{
    SocketPair pair;
    uint8_t buffer[4];
    // Nothing is ever sent, so only the deadline can end this call.
    const auto received = ReceiveWhole(pair.b, buffer, sizeof buffer, std::chrono::steady_clock::now() + 50ms);
    EXPECT_EQ(received.status, TransferStatus::TimedOut);
    EXPECT_EQ(received.bytes, 0u);

    // Nobody reads: what fits in the buffers goes, then the deadline ends the rest.
    const std::vector<uint8_t> big = Pattern(4 << 20, 6);
    const auto sent = SendWhole(pair.a, big.data(), big.size(), std::chrono::steady_clock::now() + 100ms);
    EXPECT_EQ(sent.status, TransferStatus::TimedOut);
    EXPECT_GT(sent.bytes, 0u);
    EXPECT_LT(sent.bytes, big.size());
}

TEST(WholeBuffer, OtherErrorsFail)
{
    uint8_t buffer[4];
    const int fds[2] = { -1, -1 };
    // -1 is no open descriptor, so the system call fails with an error that is neither a close nor
    // a timeout.
    EXPECT_EQ(ReceiveWhole(fds[0], buffer, sizeof buffer).status, TransferStatus::Failed);
    EXPECT_EQ(SendWhole(fds[1], buffer, sizeof buffer).status, TransferStatus::Failed);
    // Nothing to move is done at once.
    EXPECT_EQ(SendWhole(fds[1], buffer, 0).status, TransferStatus::Done);
}
