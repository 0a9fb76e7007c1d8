// The connection side shared by the video and audio ports: the receive thread's run and the
// sending of one message. What differs per port (its number, framing, texts and events) is
// passed in, so each channel keeps its own logging and callbacks.
#pragma once

#include "ChannelRun.h"
#include "KestroChannelCallbacks.h"
#include "MediaFraming.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace media_connection {

struct Port {
    int number;
    uint32_t receiveLimit;
    media_framing::Received (*readMessage)(const media_framing::ReadExact&, std::vector<uint8_t>&, media_framing::Message&);
};

using Connected = std::function<void(int result)>;
using Deliver = std::function<void(media_framing::Received kind, const media_framing::Message& message)>;

// A connection that ends while the run goes on is made again: the first try after firstPause,
// each pause twice the last (at most longestPause), until a connection stays up for steady or
// window has passed since the loss. A first connect that fails is not tried again, nor a
// connection whose receiver broke the framing (that counts as lost at once).
struct Reconnect {
    std::chrono::milliseconds window { 10000 };
    std::chrono::milliseconds firstPause { 100 };
    std::chrono::milliseconds longestPause { 2000 };
    std::chrono::milliseconds steady { 2000 };
    // An established connection ended; connecting again.
    std::function<void()> ended;
    // Not back within the window, or the framing broken: the run ends.
    std::function<void()> gaveUp;
};

// A reconnect that logs "<what> connection ended, connecting again" (level 2) and "<what>
// connection not back, given up" (level 4), then calls lost.
Reconnect LoggedReconnect(LogCallback* log, const char* what, std::function<void()> lost);

// The body of a run's thread: connects to the port, tells connected each try's result (0 once
// senders may use the socket), hands every frame and info message to deliver until the stream
// ends, connects again as reconnect says, then ends the run and closes its socket once no sender
// holds sendLock.
void Run(ChannelRun& run, const Port& port, int sendTimeoutSeconds, std::mutex& sendLock,
         const Connected& connected, const Deliver& deliver, const Reconnect& reconnect);

// Where a message goes: the current run's socket (-1 when none is up) and the number of its
// connection within the run (1 for the first).
struct Target {
    std::shared_ptr<ChannelRun> run;
    int fd = -1;
    int connection = 0;
};
Target CurrentTarget(const ChannelRuns& runs);

// Sends parts as one message to the target: 0 sent, -1 send error, -2 no socket yet. On a send
// error sendFailed (when set) runs first; then a message cut short ends the connection, since
// its rest would misframe every later one (the run connects again).
int SendData(const Target& target, std::vector<channel_socket::Part> parts,
             const std::function<void()>& sendFailed = {});
int SendData(const ChannelRuns& runs, std::vector<channel_socket::Part> parts,
             const std::function<void()>& sendFailed = {});

} // namespace media_connection
