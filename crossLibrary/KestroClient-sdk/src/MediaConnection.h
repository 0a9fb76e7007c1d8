// The connection side shared by the video and audio ports: the receive thread's run and the
// sending of one message. What differs per port (its number, framing, texts and events) is
// passed in, so each channel keeps its own logging and callbacks.
#pragma once

#include "ChannelRun.h"
#include "MediaFraming.h"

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

// The body of a run's thread: connects to the port, tells connected the result (0 once senders
// may use the socket), hands every frame and info message to deliver until the stream ends or
// the run stops, then ends the run and closes its socket once no sender holds sendLock.
void Run(ChannelRun& run, const Port& port, int sendTimeoutSeconds, std::mutex& sendLock,
         const Connected& connected, const Deliver& deliver);

// Sends parts as one message on the current run's socket: 0 sent, -1 send error, -2 no socket
// yet. On a send error sendFailed (when set) runs first; then a message cut short ends the run,
// since its rest would misframe every later one.
int SendData(const ChannelRuns& runs, std::vector<channel_socket::Part> parts,
             const std::function<void()>& sendFailed = {});

} // namespace media_connection
