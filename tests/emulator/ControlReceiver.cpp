/*
 * Plays the receiving end of the control channel for tests: it records what the sender transmits
 * and answers from a script. Each connection is served by the listener's handler, which
 * unscrambles a packet, records it, and passes requests to answer; the response goes out at once
 * or is queued for the delay thread. The send calls work beside this on the newest connection. One
 * mutex guards the script, records, connections and queue, and one condition variable wakes both
 * waiting tests and the delay thread, which is why it is always notified with notify_all.
 */
#include "ControlReceiver.h"

#include <algorithm>
#include <cstddef>

namespace kestro::emu {

namespace {

constexpr uint8_t kReceiverLastByte = 2;
constexpr char kKey[] = KESTRO_RECEIVER_KEY;
constexpr size_t kKeyLength = sizeof kKey - 1;
static_assert(kKeyLength == 13, "the control key has 13 characters");

} // namespace

// XOR undoes itself, so the same call scrambles and unscrambles. With a 13-character key, bytes 13
// to 15 use key characters 0 to 2 again.
ControlBytes ScrambleControl(ControlBytes packet)
{
    // Byte i with key character i mod 13, from the start of the key for every packet.
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(packet[i] ^ static_cast<uint8_t>(kKey[i % kKeyLength]));
    return packet;
}

ControlBytes MakeControlPacket(uint8_t kind, uint8_t code, std::vector<uint8_t> payload, uint8_t lastByte)
{
    ControlBytes p {};
    p[0] = lastByte;
    p[1] = 4;
    p[2] = kind;
    p[3] = code;
    // Payload beyond 12 bytes is cut, and a shorter one leaves the rest of the packet zero.
    std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 12), p.begin() + 4);
    return p;
}

ControlAnswer ControlAnswer::respond(uint8_t status, std::vector<uint8_t> data, std::chrono::milliseconds delay)
{
    ControlAnswer a;
    a.status = status;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 8), a.data.begin());
    a.delay = delay;
    return a;
}

ControlAnswer ControlAnswer::respondValue(uint8_t status, int32_t littleEndian, std::chrono::milliseconds delay)
{
    // Shifting the unsigned form keeps the bit pattern of negative values: 258 becomes 2, 1, 0, 0
    // and -1 becomes four bytes of 255.
    const auto v = static_cast<uint32_t>(littleEndian);
    return respond(status, { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) }, delay);
}

ControlReceiver::ControlReceiver(TcpListener& listener)
    : m_listener(listener)
{
    m_script[0] = ControlAnswer::respond(1);
    m_script[25] = ControlAnswer::respond(1);
    m_script[41] = ControlAnswer::respond(1);
    m_script[100] = ControlAnswer::respond(1);
    m_delayThread = std::thread([this] { delayLoop(); });
    // Installed last, because a connection may be served as soon as the handler is set, and serve
    // relies on the script being filled in.
    m_listener.setHandler([this](const std::shared_ptr<Connection>& c) { serve(c); });
}

ControlReceiver::~ControlReceiver()
{
    // The handlers must end first, as they use the members and may still queue answers; only then
    // is the delay thread told to stop. Answers still queued at that point may go unsent.
    m_listener.stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        m_changed.notify_all();
    }
    m_delayThread.join();
}

void ControlReceiver::setAnswer(uint8_t code, ControlAnswer answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_script[code] = answer;
}

void ControlReceiver::clearAnswer(uint8_t code)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_script.erase(code);
}

void ControlReceiver::setSilent(bool silent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_silent = silent;
}

void ControlReceiver::serve(const std::shared_ptr<Connection>& connection)
{
    size_t index = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Taken under the same lock as the push, so the index in each record is the connection's
        // position in m_connections.
        index = m_connections.size();
        m_connections.push_back(connection);
    }
    ControlBytes raw {};
    while (connection->readExact(raw.data(), raw.size(), std::chrono::hours(1))) {
        const ControlBytes plain = ScrambleControl(raw);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Recorded before it is answered, so a test that sees the response also finds the
            // request among the packets.
            m_packets.push_back({ Clock::now(), index, plain });
            m_changed.notify_all();
        }
        if (plain[2] == 1)
            answer(connection, plain);
    }
    // Wakes waitForPeerClose. Taking the lock keeps the notification from falling between that
    // waiter's check and its sleep, where it would be lost.
    std::lock_guard<std::mutex> guard(m_lock);
    m_changed.notify_all();
}

void ControlReceiver::answer(const std::shared_ptr<Connection>& connection, const ControlBytes& request)
{
    ControlAnswer a;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_script.find(request[3]);
        if (m_silent || it == m_script.end())
            return;
        // Copied so that closing, resetting and sending happen without the lock, while a test may
        // replace the script entry.
        a = it->second;
    }
    switch (a.action) {
    case ControlAnswer::kIgnore:
        return;
    case ControlAnswer::kClose:
        connection->close();
        return;
    case ControlAnswer::kReset:
        connection->reset();
        return;
    case ControlAnswer::kRespond:
        break;
    }
    ControlBytes response {};
    response[0] = kReceiverLastByte;
    response[1] = 4;
    response[2] = 2;
    response[3] = a.status;
    // Bytes 4 to 6 repeat bytes 0, 1 and 3 of the request, the last being its code; byte 7 stays
    // zero and the data fills bytes 8 to 15.
    response[4] = request[0];
    response[5] = request[1];
    response[6] = request[3];
    std::copy(a.data.begin(), a.data.end(), response.begin() + 8);
    if (a.delay.count() > 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_delayed.push_back({ Clock::now() + a.delay, connection, response });
        // The delay thread may be asleep until a later due time and has to look for the earliest
        // entry again.
        m_changed.notify_all();
        return;
    }
    sendTo(connection, response);
}

void ControlReceiver::delayLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stopping) {
        if (m_delayed.empty()) {
            m_changed.wait(guard);
            continue;
        }
        const auto next = std::min_element(m_delayed.begin(), m_delayed.end(),
            [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
        if (Clock::now() < next->due) {
            // Wakes early when an entry is added or the receiver stops; the loop then starts over,
            // since next may no longer be valid or the earliest.
            m_changed.wait_until(guard, next->due);
            continue;
        }
        // Copied and erased before unlocking, because a push from answer may reallocate the vector
        // and invalidate next.
        Delayed d = *next;
        m_delayed.erase(next);
        // Read when the answer falls due, not when it was queued: one that falls due during
        // silence is dropped, not postponed.
        const bool silent = m_silent;
        guard.unlock();
        if (!silent)
            d.connection->send(ScrambleControl(d.bytes).data(), d.bytes.size());
        guard.lock();
    }
}

bool ControlReceiver::sendTo(const std::shared_ptr<Connection>& connection, const ControlBytes& plain)
{
    if (!connection)
        return false;
    const ControlBytes scrambled = ScrambleControl(plain);
    return connection->send(scrambled.data(), scrambled.size());
}

std::shared_ptr<Connection> ControlReceiver::newest() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections.empty() ? nullptr : m_connections.back();
}

bool ControlReceiver::sendRequest(uint8_t code, std::vector<uint8_t> payload)
{
    return sendTo(newest(), MakeControlPacket(1, code, std::move(payload), kReceiverLastByte));
}

bool ControlReceiver::sendCommand(uint8_t code, std::vector<uint8_t> payload)
{
    return sendTo(newest(), MakeControlPacket(3, code, std::move(payload), kReceiverLastByte));
}

bool ControlReceiver::sendResponse(uint8_t code, uint8_t status, std::vector<uint8_t> data)
{
    ControlBytes p {};
    p[0] = kReceiverLastByte;
    p[1] = 4;
    p[2] = 2;
    p[3] = status;
    // The code sits in byte 6, as in answer; there is no request to repeat, so bytes 4 and 5 stay
    // zero.
    p[6] = code;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 8), p.begin() + 8);
    return sendTo(newest(), p);
}

bool ControlReceiver::sendRaw(const std::vector<uint8_t>& bytes)
{
    const auto c = newest();
    return c && c->send(bytes.data(), bytes.size());
}

void ControlReceiver::closeConnection()
{
    if (const auto c = newest())
        c->close();
}

void ControlReceiver::resetConnection()
{
    if (const auto c = newest())
        c->reset();
}

std::vector<ControlPacketRecord> ControlReceiver::packets() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets;
}

std::vector<ControlPacketRecord> ControlReceiver::requests(uint8_t code) const
{
    std::vector<ControlPacketRecord> out;
    // Works on the copy packets() returns, so the lock isn't held while filtering.
    for (const auto& p : packets())
        if (p.kind() == 1 && p.code() == code)
            out.push_back(p);
    return out;
}

bool ControlReceiver::waitFor(const std::function<bool(const std::vector<ControlPacketRecord>&)>& done,
                              std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate runs with m_lock held, so it must judge by the records it is given; calling
    // packets() or another locking method from it would deadlock. It is also tried once before the
    // first wait.
    return m_changed.wait_for(guard, timeout, [&] { return done(m_packets); });
}

bool ControlReceiver::waitForRequests(uint8_t code, size_t count, std::chrono::milliseconds timeout) const
{
    return waitFor([&](const std::vector<ControlPacketRecord>& all) {
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const ControlPacketRecord& p) {
                   return p.kind() == 1 && p.code() == code;
               })) >= count;
    }, timeout);
}

bool ControlReceiver::waitForPeerClose(std::chrono::milliseconds timeout) const
{
    // newest() takes m_lock itself, so it has to run before the guard below. A connection accepted
    // later doesn't change which one is watched.
    const auto c = newest();
    if (!c)
        return false;
    // The serving thread notifies when its read ends.
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return c->closedByPeer(); });
}

} // namespace kestro::emu
