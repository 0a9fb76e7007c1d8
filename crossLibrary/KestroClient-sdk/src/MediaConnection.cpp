#include "MediaConnection.h"

#include <algorithm>

namespace media_connection {

namespace {

using Clock = std::chrono::steady_clock;

// Serves one established connection until its stream ends or the run stops; false when the
// receiver broke the framing.
bool Serve(ChannelRun& run, const Port& port, const Deliver& deliver)
{
    const int fd = run.sendSocket();
    std::vector<uint8_t> buffer(port.receiveLimit);
    const media_framing::ReadExact read = [fd](uint8_t* out, size_t n) { return channel_socket::ReceiveExact(fd, out, n); };
    while (run.running()) {
        media_framing::Message message;
        const auto kind = port.readMessage(read, buffer, message);
        if (kind == media_framing::Received::kBroken)
            return false;
        if (kind == media_framing::Received::kEnd)
            break;
        if (kind != media_framing::Received::kIgnored)
            deliver(kind, message);
    }
    return true;
}

} // namespace

Reconnect LoggedReconnect(LogCallback* log, const char* what, std::function<void()> lost)
{
    Reconnect reconnect;
    reconnect.ended = [log, what] {
        if (log != nullptr)
            log->logMsg(2, "%s connection ended, connecting again", what);
    };
    reconnect.gaveUp = [log, what, lost = std::move(lost)] {
        if (log != nullptr)
            log->logMsg(4, "%s connection not back, given up", what);
        lost();
    };
    return reconnect;
}

void Run(ChannelRun& run, const Port& port, int sendTimeoutSeconds, std::mutex& sendLock,
         const Connected& connected, const Deliver& deliver, const Reconnect& reconnect)
{
    bool first = true;
    bool retrying = false;
    Clock::time_point lostAt;
    std::chrono::milliseconds pause = reconnect.firstPause;
    while (run.running()) {
        if (retrying) {
            const auto left = reconnect.window - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lostAt);
            if (left <= std::chrono::milliseconds(0)) {
                if (reconnect.gaveUp)
                    reconnect.gaveUp();
                break;
            }
            if (run.waitForStop(std::min(pause, left)))
                break;
            pause = std::min(pause * 2, reconnect.longestPause);
        }
        const int result = channel_socket::Connect(run, run.ip(), port.number, sendTimeoutSeconds);
        const auto connectedAt = Clock::now();
        bool framed = true;
        if (result == 0) {
            run.setConnected();
            connected(0);
            framed = Serve(run, port, deliver);
        } else {
            connected(result);
        }
        {
            std::lock_guard<std::mutex> guard(sendLock);
            run.closeSocket();
        }
        if ((first && result != 0) || !run.running())
            break;
        // A receiver that broke the framing would break it again: the channel is lost.
        if (!framed) {
            if (reconnect.gaveUp)
                reconnect.gaveUp();
            break;
        }
        first = false;
        // A connection that stayed up was a success: a later loss has a window of its own.
        if (!retrying || (result == 0 && Clock::now() - connectedAt >= reconnect.steady)) {
            retrying = true;
            lostAt = Clock::now();
            pause = reconnect.firstPause;
            if (reconnect.ended)
                reconnect.ended();
        }
    }
    run.stop();
    std::lock_guard<std::mutex> guard(sendLock);
    run.closeSocket();
}

Target CurrentTarget(const ChannelRuns& runs)
{
    Target target;
    target.run = runs.current();
    if (target.run)
        target.fd = target.run->sendSocket(&target.connection);
    return target;
}

int SendData(const Target& target, std::vector<channel_socket::Part> parts, const std::function<void()>& sendFailed)
{
    if (target.fd < 0)
        return -2;
    size_t sent = 0;
    if (channel_socket::SendAll(target.fd, std::move(parts), sent, channel_socket::kSendTimeout))
        return 0;
    if (sendFailed)
        sendFailed();
    if (sent > 0)
        target.run->dropConnection();
    return -1;
}

int SendData(const ChannelRuns& runs, std::vector<channel_socket::Part> parts, const std::function<void()>& sendFailed)
{
    return SendData(CurrentTarget(runs), std::move(parts), sendFailed);
}

} // namespace media_connection
