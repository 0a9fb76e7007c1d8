// Whole-buffer transfers on a stream socket: every byte goes (or arrives), across partial
// transfers and signals, or the result says why not.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace kestro::platform {

enum class TransferStatus {
    Done,     // every byte went through
    Closed,   // the peer closed (end of stream, or a reset or broken pipe)
    TimedOut, // the deadline passed first (or the socket's own send/receive timeout)
    Failed,   // any other error; errno tells
};

struct TransferResult {
    TransferStatus status;
    size_t bytes; // how many went through before the result
    explicit operator bool() const { return status == TransferStatus::Done; }
};

using TransferDeadline = std::chrono::steady_clock::time_point;

struct SendPiece {
    const void* data;
    size_t size;
};

// Without a deadline the calls block as the socket does; with one they never block past it.
// Sends never raise SIGPIPE.
// The pieces go out back to back as one message, gathered into each send so that a small head
// never waits for its data.
TransferResult SendWhole(int fd, const SendPiece* pieces, size_t count,
    std::optional<TransferDeadline> deadline = std::nullopt);
TransferResult SendWhole(int fd, const void* data, size_t size, std::optional<TransferDeadline> deadline = std::nullopt);
TransferResult ReceiveWhole(int fd, void* data, size_t size, std::optional<TransferDeadline> deadline = std::nullopt);

// Waits until fd is ready for events (an error or hang-up counts as ready, so that the next call
// reports it); false once the deadline has passed.
bool WaitReady(int fd, short events, TransferDeadline deadline);

} // namespace kestro::platform
