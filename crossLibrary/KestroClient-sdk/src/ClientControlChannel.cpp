#include "ClientControlChannel.h"

#include "KestroConfig.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

using ControlPacket::Bytes;
using ControlPacket::Code;
using ControlPacket::Kind;
using ControlPacket::Request;

// The state of one connection. The libevent callbacks get a raw pointer to it, which stays valid
// because the thread holds a shared pointer until after freeRun.
struct ClientControlChannel::Run {
    ClientControlChannel* channel = nullptr;
    std::string remote;

    // Owned by the loop thread.
    event_base* base = nullptr;
    bufferevent* bev = nullptr;
    event* ping = nullptr;
    event* wakeEvent = nullptr;
    // Tells a lost connection from an attempt that never came up; endRun reports only the first as
    // lost.
    bool tcpConnected = false;

    // Atomic because the loop thread reads it without the lock.
    std::atomic<bool> stop { false };

    // Shared with callers' threads, under lock.
    std::mutex lock;
    std::condition_variable changed;
    // The callers' view of wakeEvent: null until the loop is ready and again before the event is
    // freed, so a non-null value may be activated under the lock.
    event* wake = nullptr;
    bool accepting = false;
    // Set as the thread's last step. The destructor, waitIdle and the next run's thread wait for
    // it.
    bool finished = false;
    std::thread::id loopThread;
    std::deque<Bytes> queue;
};

namespace {

std::once_flag g_threadingInit;

const timeval kPingInterval { 0, ClientControlChannel::kPingIntervalUs };
const timeval kReadTimeout { 3, 0 };

} // namespace

// Asks the run to stop and waits until its thread has made its last callback. Destroying the
// channel from one of those callbacks would block forever, as the thread would wait for itself.
ClientControlChannel::~ClientControlChannel()
{
    disconnect();
    const auto run = currentRun();
    if (run) {
        std::unique_lock<std::mutex> guard(run->lock);
        run->changed.wait(guard, [&] { return run->finished; });
    }
}

long ClientControlChannel::steadyMs()
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Returns a shared pointer, so the run stays alive for the caller even if a connect replaces it
// right after.
std::shared_ptr<ClientControlChannel::Run> ClientControlChannel::currentRun() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_run;
}

// Only waits and does not ask the run to stop, so call disconnect first. True when there was no
// run or it finished in time.
bool ClientControlChannel::waitIdle(int timeoutMs) const
{
    const auto run = currentRun();
    if (!run)
        return true;
    std::unique_lock<std::mutex> guard(run->lock);
    return run->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return run->finished; });
}

void ClientControlChannel::connect(const char* localIp, const char* remoteIp)
{
    // Caller threads wake the loop and exit it, so libevent's locking must be on before any base exists.
    std::call_once(g_threadingInit, [] { evthread_use_pthreads(); });

    const char* local = localIp != nullptr ? localIp : "";
    const char* remote = remoteIp != nullptr ? remoteIp : "";
    const uint8_t lastByte = ControlPacket::localLastByte(local);
    std::shared_ptr<Run> run;
    std::shared_ptr<Run> previous;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_running)
            return;
        run = std::make_shared<Run>();
        run->channel = this;
        run->remote = remote;
        previous = m_run;
        m_run = run;
        m_running = true;
        m_localLastByte = lastByte;
        m_state = kNotConnected;
        m_lastActivity = -1;
    }
    clearOutstanding();
    log(1, "local=%s, remote=%s, lastByte=%d", local, remote, static_cast<int>(lastByte));
    try {
        std::thread([this, run, previous]() mutable { dispatchThreadFun(run, std::move(previous)); }).detach();
    } catch (const std::system_error&) {
        log(4, "control thread not started");
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_running = false;
        }
        std::lock_guard<std::mutex> guard(run->lock);
        run->finished = true;
        run->changed.notify_all();
    }
}

// Returns without waiting for the thread; waitIdle does that. A connect may follow at once.
void ClientControlChannel::disconnect()
{
    std::shared_ptr<Run> run;
    {
        // m_lock is released before the run's lock is taken. The two are never held together here,
        // so they need no locking order.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running)
            return;
        m_running = false;
        run = m_run;
    }
    std::lock_guard<std::mutex> guard(run->lock);
    // Set under the lock with which runLoop publishes wake: either runLoop sees stop before it
    // enters the loop, or wake is already set here and can be activated.
    run->stop = true;
    if (run->wake != nullptr)
        event_active(run->wake, EV_READ, 1);
}

void ClientControlChannel::changeState(int from, int to)
{
    // Compare and set: a connection that ended meanwhile (state 0) stays ended.
    m_state.compare_exchange_strong(from, to);
}

// Pushes back the silence limit that onPingTime checks, just as received control bytes do in
// onRead.
void ClientControlChannel::updateActiveTime()
{
    m_lastActivity = m_clock();
}

void ClientControlChannel::dispatchThreadFun(const std::shared_ptr<Run>& run, std::shared_ptr<Run> previous)
{
    // A receiver that closes must not kill the process: writes on this thread get EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    if (previous) {
        std::unique_lock<std::mutex> guard(previous->lock);
        // Keeps two connections from overlapping and puts the old run's onDisconnectFromReceiver
        // before this run's onConnectReceiverStarted.
        previous->changed.wait(guard, [&] { return previous->finished; });
    }
    // Lets go of the old run now instead of holding it for as long as this connection lasts.
    previous.reset();
    {
        std::lock_guard<std::mutex> guard(run->lock);
        // Must be set before the run accepts packets, because writePacket compares against it.
        run->loopThread = std::this_thread::get_id();
    }
    log(2, "control thread started");
    if (m_callback != nullptr)
        m_callback->onConnectReceiverStarted(run->remote.c_str());

    runLoop(*run);
    freeRun(*run);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // After a disconnect and a new connect the flags belong to the newer run and must not be
        // cleared by this one.
        if (m_run == run) {
            m_running = false;
            m_state = kNotConnected;
        }
    }
    log(2, "exit control channel");
    if (m_callback != nullptr)
        m_callback->onDisconnectFromReceiver(run->remote.c_str());

    // Comes after the last callback and the last use of the channel's members, because a waiting
    // destructor goes on as soon as finished is set.
    std::lock_guard<std::mutex> guard(run->lock);
    run->finished = true;
    run->changed.notify_all();
}

// Builds the socket and events, then stays in the loop until the run ends. An early return may
// leave some of them built; freeRun releases whatever exists.
void ClientControlChannel::runLoop(Run& run)
{
    // A disconnect may have come while this thread waited for the previous run.
    if (run.stop)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    if (inet_pton(AF_INET, run.remote.c_str(), &address.sin_addr) != 1) {
        log(4, "invalid receiver address");
        return;
    }
    run.base = event_base_new();
    if (run.base == nullptr)
        return;
    // With no descriptor and no flags the event never fires by itself, only through event_active.
    run.wakeEvent = event_new(run.base, -1, 0, onWake, &run);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (run.wakeEvent == nullptr || fd < 0) {
        // Until the bufferevent exists nothing else owns the descriptor, so it is closed by hand;
        // later BEV_OPT_CLOSE_ON_FREE does it.
        if (fd >= 0)
            close(fd);
        return;
    }
    const int on = 1;
    // Sends small packets at once instead of letting TCP hold them back to join them with later
    // ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    run.bev = bufferevent_socket_new(run.base, fd, BEV_OPT_CLOSE_ON_FREE);
    if (run.bev == nullptr) {
        close(fd);
        return;
    }
    bufferevent_setcb(run.bev, onRead, onWrite, onEvent, &run);
    // Only starts the connect. Its outcome arrives in onEvent once the loop runs.
    if (bufferevent_socket_connect(run.bev, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log(4, "control connect failed");
        return;
    }
    bufferevent_enable(run.bev, EV_READ | EV_WRITE);
    bufferevent_set_timeouts(run.bev, &kReadTimeout, nullptr);
    {
        std::lock_guard<std::mutex> guard(run.lock);
        run.wake = run.wakeEvent;
        // True before TCP is connected: packets written by then wait in the bufferevent's output
        // buffer.
        run.accepting = true;
        if (run.stop)
            return;
    }
    event_base_dispatch(run.base);
}

void ClientControlChannel::freeRun(Run& run)
{
    {
        std::lock_guard<std::mutex> guard(run.lock);
        // Cleared under the lock before anything is freed, so no caller can activate the event or
        // add a packet from here on.
        run.wake = nullptr;
        run.accepting = false;
        run.queue.clear();
    }
    // The timer and the events go before the base they belong to.
    if (run.ping != nullptr)
        event_free(run.ping);
    if (run.bev != nullptr)
        bufferevent_free(run.bev);
    if (run.wakeEvent != nullptr)
        event_free(run.wakeEvent);
    if (run.base != nullptr)
        event_base_free(run.base);
    run.ping = nullptr;
    run.bev = nullptr;
    run.wakeEvent = nullptr;
    run.base = nullptr;
}

// A drained output needs no action, since flushQueue hands packets over as they arrive and does
// not wait for room.
void ClientControlChannel::onWrite(bufferevent*, void*)
{
}

void ClientControlChannel::onRead(bufferevent* bev, void* arg)
{
    Run& run = *static_cast<Run*>(arg);
    ClientControlChannel& self = *run.channel;
    if (run.stop)
        return;
    // Any received bytes count as activity, even an incomplete packet.
    self.m_lastActivity = self.m_clock();
    evbuffer* input = bufferevent_get_input(bev);
    // Rounds down to whole packets: two and a half packets give the length of two, and the half
    // stays in the input until the rest arrives.
    const size_t whole = evbuffer_get_length(input) / ControlPacket::kSize * ControlPacket::kSize;
    if (whole == 0)
        return;
    // The input may lie in several pieces; this joins them so that packets can be read through one
    // pointer.
    const uint8_t* data = evbuffer_pullup(input, static_cast<ev_ssize_t>(whole));
    if (data == nullptr)
        return;
    const size_t used = self.processReceived(&run, data, whole);
    // Drained only after processing, because data points into this buffer. If the run stopped
    // midway, the unread packets stay behind.
    evbuffer_drain(input, used);
}

void ClientControlChannel::onEvent(bufferevent* bev, short events, void* arg)
{
    Run& run = *static_cast<Run*>(arg);
    ClientControlChannel& self = *run.channel;
    const bool failed = (events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) != 0;
    // An error or end of stream in the same event outweighs the connected flag.
    if ((events & BEV_EVENT_CONNECTED) != 0 && !failed) {
        self.onConnectedToReceiver(run);
        return;
    }
    if ((events & BEV_EVENT_TIMEOUT) != 0 && !failed) {
        self.log(1, "to timeout event");
        // Media frames also count as activity; the ping timer's silence rule decides.
        if (run.tcpConnected) {
            // libevent switches reading off after a read timeout, so without this no further
            // packet would be received.
            bufferevent_enable(bev, EV_READ);
            return;
        }
    }
    if (failed && run.tcpConnected)
        self.log(2, "control connection closed by the receiver");
    // Also reached by a timeout before the connection is up, so the 3 seconds of kReadTimeout
    // limit the connect attempt as well.
    self.endRun(run);
}

// Ends a run whose connection broke or never came up. A connected run that was not stopped is
// reported through onLostConnection; a failed attempt just leaves the loop and is reported by
// onDisconnectFromReceiver.
void ClientControlChannel::endRun(Run& run)
{
    {
        std::lock_guard<std::mutex> guard(run.lock);
        run.accepting = false;
        run.queue.clear();
    }
    if (run.bev != nullptr) {
        bufferevent_free(run.bev);
        // Null tells flushQueue and freeRun that the bufferevent is already gone.
        run.bev = nullptr;
    }
    // A closed connection is a lost one: report it now rather than after the silence time.
    if (run.tcpConnected && !run.stop)
        onLostConnection(run);
    else
        event_base_loopbreak(run.base);
}

void ClientControlChannel::onConnectedToReceiver(Run& run)
{
    {
        // A run that a newer connect has replaced must not mark the new one connected.
        std::lock_guard<std::mutex> guard(m_lock);
        if (run.stop || m_run.get() != &run)
            return;
        // Has to precede syncSettings, since the device name and the function check are sent only
        // in a connected state.
        m_state = kConnected;
    }
    run.tcpConnected = true;
    // The authentication type and support bytes must be this receiver's, not the previous one's.
    KestroConfig::GetInstance().authenticateType(0).supportFunction(_KestroSupportFunctions {});
    log(2, "control channel connected");
    if (m_callback != nullptr)
        m_callback->onConnectReceiverSuccess(run.remote.c_str());
    // Replaces the -1 set by connect; with that value the first timer call would see a silence far
    // over the limit and end the run.
    m_lastActivity = m_clock();
    // The timer fires once per evtimer_add, so onPingTime adds it again after each ping.
    run.ping = evtimer_new(run.base, onPingTime, &run);
    if (run.ping != nullptr)
        evtimer_add(run.ping, &kPingInterval);
    sendPingRequest();
    syncSettings();
}

void ClientControlChannel::onPingTime(int, short, void* arg)
{
    Run& run = *static_cast<Run*>(arg);
    ClientControlChannel& self = *run.channel;
    evtimer_del(run.ping);
    if (run.stop)
        return;
    const long last = self.m_lastActivity;
    // A silence of exactly kMaxSilenceMs still passes. The limit looks at any recorded activity,
    // not at answers to particular pings.
    if (self.m_clock() - last > kMaxSilenceMs) {
        self.log(2, "exceed max tiemout, need ot stop and reconnect again.");
        self.onLostConnection(run);
        return;
    }
    self.sendPingRequest();
    // Not reached when the run has stopped or the connection counts as lost, which ends the chain
    // of pings.
    evtimer_add(run.ping, &kPingInterval);
}

void ClientControlChannel::onWake(int, short, void* arg)
{
    Run& run = *static_cast<Run*>(arg);
    // Stop wins over waiting packets: those still in the queue are discarded by freeRun, not sent.
    if (run.stop) {
        event_base_loopbreak(run.base);
        return;
    }
    run.channel->flushQueue(run);
}

void ClientControlChannel::onLostConnection(Run& run)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_run.get() == &run) {
            m_state = kNotConnected;
            // Cleared before the callback, so a connect made from inside it is accepted; the new
            // thread then waits for this run to finish.
            m_running = false;
        }
    }
    // Makes onRead and processReceived ignore what is left of this run.
    run.stop = true;
    event_base_loopbreak(run.base);
    if (m_callback != nullptr)
        m_callback->onLostConnection(run.remote.c_str());
}

// Runs on the loop thread only, because run.bev is used without a lock.
void ClientControlChannel::flushQueue(Run& run)
{
    std::deque<Bytes> packets;
    {
        std::lock_guard<std::mutex> guard(run.lock);
        // Taking the whole queue at once keeps the order and frees the lock before the writes.
        packets.swap(run.queue);
    }
    if (run.bev == nullptr)
        return;
    for (const auto& p : packets)
        bufferevent_write(run.bev, p.data(), p.size());
}

bool ClientControlChannel::writePacket(Run* run, const Bytes& packet)
{
    if (run == nullptr)
        return false;
    Bytes scrambled = packet;
    ControlPacket::scramble(scrambled);
    bool onLoopThread = false;
    {
        std::lock_guard<std::mutex> guard(run->lock);
        if (!run->accepting)
            return false;
        run->queue.push_back(scrambled);
        onLoopThread = run->loopThread == std::this_thread::get_id();
        if (!onLoopThread)
            event_active(run->wake, EV_READ, 1);
    }
    if (onLoopThread)
        flushQueue(*run);
    return true;
}

void ClientControlChannel::doSendRequest(const Request& request)
{
    log(1, "send request:%d", static_cast<int>(request.code));
    // Marked before the write: the answer may come before writePacket returns.
    markOutstanding(request.code, true);
    if (!writePacket(currentRun().get(), ControlPacket::buildRequest(m_localLastByte, request)))
        markOutstanding(request.code, false);
}

void ClientControlChannel::markOutstanding(Code request, bool sent)
{
    const int answer = ControlPacket::awaitedResponse(request);
    if (answer < 0)
        return;
    std::lock_guard<std::mutex> guard(m_outstandingLock);
    m_outstanding[static_cast<size_t>(answer)] = sent;
}

bool ClientControlChannel::takeOutstanding(Code answered)
{
    std::lock_guard<std::mutex> guard(m_outstandingLock);
    const auto at = static_cast<size_t>(answered);
    const bool outstanding = m_outstanding[at];
    m_outstanding[at] = false;
    return outstanding;
}

void ClientControlChannel::clearOutstanding()
{
    std::lock_guard<std::mutex> guard(m_outstandingLock);
    m_outstanding.reset();
}

void ClientControlChannel::replayOutstanding(bool all)
{
    std::lock_guard<std::mutex> guard(m_outstandingLock);
    if (all)
        m_outstanding.set();
    else
        m_outstanding.reset();
}

void ClientControlChannel::sendResponse(Run* run, const Bytes& request, uint8_t status)
{
    // Goes to the run the request came from, not to whichever run is current by now.
    writePacket(run, ControlPacket::buildResponse(m_localLastByte, request, status));
}

// ---- received packets ----

size_t ClientControlChannel::processReceived(const uint8_t* data, size_t length)
{
    // Also works before the first connect: with a null run packets are still handled, the remote
    // address is empty and responses are dropped.
    return processReceived(currentRun().get(), data, length);
}

size_t ClientControlChannel::processReceived(Run* run, const uint8_t* data, size_t length)
{
    size_t used = 0;
    while (length - used >= ControlPacket::kSize) {
        // Checked before each packet, because the callback for the one before may have called
        // disconnect.
        if (run != nullptr && run->stop)
            break;
        Bytes packet;
        std::memcpy(packet.data(), data + used, ControlPacket::kSize);
        used += ControlPacket::kSize;
        // Undone with the same call that writePacket applies before sending.
        ControlPacket::scramble(packet);
        processPacket(run, packet);
    }
    return used;
}

void ClientControlChannel::processPacket(Run* run, const Bytes& packet)
{
    switch (ControlPacket::kind(packet)) {
    case Kind::Request:
        processRequest(run, packet);
        break;
    case Kind::Response:
        processResponse(run, packet);
        break;
    case Kind::Command:
        processCommand(run, packet);
        break;
    // Packets of other kinds are skipped but still count as used, so they do not block those
    // behind them.
    default:
        break;
    }
}

// Shared by processRequest and processCommand, because this notice is handled in both forms.
void ClientControlChannel::onMirrorBackStarted(const char* remote)
{
    if (m_callback != nullptr)
        m_callback->onRequestStartMirrorBackSuccess(remote);
}

// The callback runs while the state is still kSharing. If it calls stopShareScreen, that already
// changes the state, and the changeState below then does nothing.
void ClientControlChannel::onReceiverStopsShare(const char* remote)
{
    if (m_callback != nullptr)
        m_callback->onReceiverRequestStopShareScreen(remote);
    changeState(kSharing, kConnected);
}

void ClientControlChannel::processRequest(Run* run, const Bytes& packet)
{
    const Code code = ControlPacket::code(packet);
    const char* remote = run != nullptr ? run->remote.c_str() : "";
    log(1, "got request, code=%d", static_cast<int>(code));
    switch (code) {
    case Code::Ping:
        log(1, "got ping request, send response");
        // Ping is the only request answered here; the others just lead to callbacks.
        sendResponse(run, packet, 1);
        break;
    case Code::StopShareScreen:
        onReceiverStopsShare(remote);
        break;
    case Code::UpdateFrameRateAndResolution:
        if (m_callback != nullptr) {
            const auto v = ControlPacket::frameRateAndResolution(packet);
            m_callback->onServerRequestUpdateFrameRateAndResolution(remote, v[0], v[1], v[2], v[3]);
        }
        break;
    case Code::StartMirrorBackSuccess:
        onMirrorBackStarted(remote);
        break;
    default:
        break;
    }
}

void ClientControlChannel::processCommand(Run* run, const Bytes& packet)
{
    const char* remote = run != nullptr ? run->remote.c_str() : "";
    switch (ControlPacket::code(packet)) {
    case Code::AuthorizeResult:
        if (m_callback != nullptr)
            m_callback->onServerResponseAuthorizeResult(ControlPacket::authorizeResult(packet));
        break;
    case Code::ReceiverStopAnnotation:
        if (m_callback != nullptr)
            m_callback->onReceiverRequestStopAnnotation();
        break;
    case Code::ReceiverStartAnnotation:
        if (m_callback != nullptr)
            m_callback->onReceiverRequestStartAnnotation();
        break;
    case Code::ReceiverShareScreen:
        // One code serves as a toggle: it asks for a start when connected and means a stop while
        // sharing. In another state it is ignored.
        if (m_state == kConnected) {
            if (m_callback != nullptr)
                m_callback->onReceiverRequestStartShareScreen(remote);
        } else if (m_state == kSharing) {
            onReceiverStopsShare(remote);
        }
        break;
    case Code::StartMirrorBackSuccess:
        onMirrorBackStarted(remote);
        break;
    default:
        break;
    }
}

void ClientControlChannel::processResponse(Run* run, const Bytes& packet)
{
    const Code code = ControlPacket::answeredCode(packet);
    const bool ok = ControlPacket::accepted(packet);
    const char* remote = run != nullptr ? run->remote.c_str() : "";
    const int value = ControlPacket::responseValue(packet);
    log(1, "got response, code==%d", static_cast<int>(code));
    if (ControlPacket::awaitedResponse(code) == static_cast<int>(code) && !takeOutstanding(code)) {
        log(1, "no request outstanding for response code==%d, dropped", static_cast<int>(code));
        return;
    }
    ClientControlChannelCallback* cb = m_callback;
    switch (code) {
    case Code::StartShareScreen:
        if (ok) {
            changeState(kConnected, kSharing);
            if (cb != nullptr) {
                const auto v = ControlPacket::shareScreenValues(packet);
                cb->onRequestShareScreenSuccess(remote, v[0], v[1], v[2], v[3]);
            }
        } else if (cb != nullptr) {
            cb->onRequestShareScreenFailed(remote, value);
        }
        break;
    case Code::StopShareScreen:
        changeState(kSharing, kConnected);
        if (cb != nullptr)
            cb->onRequestStopShareScreenSuccess(remote);
        break;
    case Code::GetAuthenticateType:
        if (ok)
            KestroConfig::GetInstance().authenticateType(ControlPacket::authenticateType(packet));
        break;
    case Code::Authenticate:
        if (cb != nullptr)
            cb->onServerResponseAuthenticatePasswordResult(ok ? 0 : -1);
        break;
    case Code::AuthenticatePinCode:
        if (cb != nullptr)
            cb->onServerResponseAuthenticatePinCoeResult(ok ? 0 : -1);
        break;
    case Code::ParameterEnd:
        if (cb != nullptr)
            cb->onConnectReceiverReady(remote);
        break;
    case Code::StartAnnotation:
        if (cb != nullptr) {
            if (ok)
                cb->onStartAnnotationSuccess();
            else
                cb->onStartAnnotationFailed(value);
        }
        break;
    case Code::StopByom:
    case Code::StopMirrorBack:
        if (cb != nullptr) {
            if (ok)
                cb->onRequestStopMirrorBackSuccess(remote);
            else
                cb->onRequestStopMirrorBackFailed(remote, value);
        }
        break;
    case Code::CheckFunction:
        if (ok)
            KestroConfig::GetInstance().supportFunction(ControlPacket::supportFunctions(packet));
        break;
    case Code::StartMirrorBack:
        if (!ok && cb != nullptr)
            cb->onRequestStartMirrorBackFailed(remote, value);
        break;
    default:
        break;
    }
}

// ---- requests ----

void ClientControlChannel::syncSettings()
{
    // Begin and end enclose the settings, so this order must hold; the answer to the end request
    // triggers onConnectReceiverReady.
    sendParameterBegin();
    char name[40] = {};
    KestroConfig::GetInstance().deviceNameCopy(name, sizeof name);
    sendDeviceNameChunks(name);
    sendDeviceType();
    sendCheckFunctionRequest();
    requestGetAuthenticateType();
    sendParameterEnd();
}

void ClientControlChannel::sendPingRequest()
{
    log(1, "send ping request");
    doSendRequest({ Code::Ping });
}

void ClientControlChannel::startShareScreen()
{
    // Sends nothing while already sharing. The state moves to kSharing only when the receiver
    // accepts.
    if (m_state == kConnected)
        doSendRequest(ControlPacket::startShareScreen(m_localLastByte));
}

void ClientControlChannel::stopShareScreen()
{
    if (!connected(m_state))
        return;
    doSendRequest(ControlPacket::stopShareScreen(m_localLastByte));
    // Does not wait for the answer, so startShareScreen can be used again straight away.
    changeState(kSharing, kConnected);
}

void ClientControlChannel::updateResolution(int width, int height)
{
    if (connected(m_state))
        doSendRequest(ControlPacket::updateResolution(width, height));
}

void ClientControlChannel::updateDeviceName(const char* name)
{
    // A null name must stop here, because the call below would build a std::string from it.
    if (!connected(m_state) || name == nullptr)
        return;
    sendDeviceNameChunks(name);
}

void ClientControlChannel::sendDeviceNameChunks(const std::string& name)
{
    if (!connected(m_state))
        return;
    // A name may need several requests; they are queued one by one in the order of the chunks.
    for (const auto& request : ControlPacket::deviceName(name))
        doSendRequest(request);
}

void ClientControlChannel::sendDeviceType()
{
    doSendRequest(ControlPacket::deviceType(KestroConfig::GetInstance().clientType()));
}

// Has no state check of its own: without a run that accepts packets, writePacket drops the
// request.
void ClientControlChannel::requestGetAuthenticateType() { doSendRequest({ Code::GetAuthenticateType }); }

void ClientControlChannel::requestAuthenticate(const char* password)
{
    // The log shows the code only: the password must never reach it.
    if (connected(m_state))
        doSendRequest(ControlPacket::authenticate(password));
}

void ClientControlChannel::requestLongPress() { doSendRequest({ Code::LongPress }); }

void ClientControlChannel::requestAuthenticatePinCode(const char* pin)
{
    // As with the password, only the request code is logged.
    doSendRequest(ControlPacket::authenticatePinCode(pin));
}

void ClientControlChannel::sendParameterBegin() { doSendRequest({ Code::ParameterBegin }); }
void ClientControlChannel::sendParameterEnd() { doSendRequest({ Code::ParameterEnd }); }
void ClientControlChannel::startAnnotation() { doSendRequest({ Code::StartAnnotation }); }
void ClientControlChannel::stopAnnotation() { doSendRequest({ Code::StopAnnotation }); }
void ClientControlChannel::requestCancelAuthorizeWaiting() { doSendRequest({ Code::CancelAuthorizeWaiting }); }

void ClientControlChannel::startByom(int a, int b, int c, int d, int e, int f)
{
    if (connected(m_state))
        doSendRequest(ControlPacket::startByom(a, b, c, d, e, f));
}

void ClientControlChannel::stopByom()
{
    if (connected(m_state))
        doSendRequest({ Code::StopByom });
}

void ClientControlChannel::startMirrorBackAudio()
{
    // Start and stop use the same request builder and differ only in the flag.
    if (connected(m_state))
        doSendRequest(ControlPacket::mirrorBackAudio(true));
}

void ClientControlChannel::stopMirrorBackAudio()
{
    if (connected(m_state))
        doSendRequest(ControlPacket::mirrorBackAudio(false));
}

void ClientControlChannel::restartMirrorBackEncoder()
{
    if (connected(m_state))
        doSendRequest({ Code::RestartMirrorBackEncoder });
}

void ClientControlChannel::requestClearAllAnnotation() { doSendRequest({ Code::ClearAllAnnotation }); }

void ClientControlChannel::sendKeyCode(int code) { doSendRequest(ControlPacket::keyCode(code)); }

void ClientControlChannel::sendCheckFunctionRequest()
{
    if (connected(m_state))
        doSendRequest({ Code::CheckFunction });
}

void ClientControlChannel::startMirrorBack()
{
    if (connected(m_state))
        doSendRequest({ Code::StartMirrorBack });
}

void ClientControlChannel::stopMirrorBack()
{
    if (connected(m_state))
        doSendRequest({ Code::StopMirrorBack });
}

// Sent without a state check, and processResponse has no case for its answer, so the caller gets
// no result.
void ClientControlChannel::requestRefreshMirrorBackScreen() { doSendRequest({ Code::RefreshMirrorBackScreen }); }
