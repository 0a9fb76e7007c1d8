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

struct ClientControlChannel::Run {
    ClientControlChannel* channel = nullptr;
    std::string remote;

    // Owned by the loop thread.
    event_base* base = nullptr;
    bufferevent* bev = nullptr;
    event* ping = nullptr;
    event* wakeEvent = nullptr;
    bool tcpConnected = false;

    std::atomic<bool> stop { false };

    // Shared with callers' threads, under lock.
    std::mutex lock;
    std::condition_variable changed;
    event* wake = nullptr;
    bool accepting = false;
    bool finished = false;
    std::thread::id loopThread;
    std::deque<Bytes> queue;
};

namespace {

std::once_flag g_threadingInit;

const timeval kPingInterval { 0, ClientControlChannel::kPingIntervalUs };
const timeval kReadTimeout { 3, 0 };

} // namespace

ClientControlChannel::~ClientControlChannel()
{
    disconnect();
    const auto run = currentRun();
    if (run) {
        std::unique_lock<std::mutex> guard(run->lock);
        run->changed.wait(guard, [&] { return run->finished; });
    }
}

long ClientControlChannel::monotonicMs()
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::shared_ptr<ClientControlChannel::Run> ClientControlChannel::currentRun() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_run;
}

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

void ClientControlChannel::disconnect()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running)
            return;
        m_running = false;
        run = m_run;
    }
    std::lock_guard<std::mutex> guard(run->lock);
    run->stop = true;
    if (run->wake != nullptr)
        event_active(run->wake, EV_READ, 1);
}

void ClientControlChannel::changeState(int from, int to)
{
    // Compare and set: a connection that ended meanwhile (state 0) stays ended.
    m_state.compare_exchange_strong(from, to);
}

void ClientControlChannel::updateActiveTime()
{
    m_lastActivity = monotonicMs();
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
        previous->changed.wait(guard, [&] { return previous->finished; });
    }
    previous.reset();
    {
        std::lock_guard<std::mutex> guard(run->lock);
        run->loopThread = std::this_thread::get_id();
    }
    log(2, "control thread started");
    if (m_callback != nullptr)
        m_callback->onConnectReceiverStarted(run->remote.c_str());

    runLoop(*run);
    freeRun(*run);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_run == run) {
            m_running = false;
            m_state = kNotConnected;
        }
    }
    log(2, "exit control channel");
    if (m_callback != nullptr)
        m_callback->onDisconnectFromReceiver(run->remote.c_str());

    std::lock_guard<std::mutex> guard(run->lock);
    run->finished = true;
    run->changed.notify_all();
}

void ClientControlChannel::runLoop(Run& run)
{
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
    run.wakeEvent = event_new(run.base, -1, 0, onWake, &run);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (run.wakeEvent == nullptr || fd < 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    run.bev = bufferevent_socket_new(run.base, fd, BEV_OPT_CLOSE_ON_FREE);
    if (run.bev == nullptr) {
        close(fd);
        return;
    }
    bufferevent_setcb(run.bev, onRead, onWrite, onEvent, &run);
    if (bufferevent_socket_connect(run.bev, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log(4, "control connect failed");
        return;
    }
    bufferevent_enable(run.bev, EV_READ | EV_WRITE);
    bufferevent_set_timeouts(run.bev, &kReadTimeout, nullptr);
    {
        std::lock_guard<std::mutex> guard(run.lock);
        run.wake = run.wakeEvent;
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

void ClientControlChannel::onWrite(bufferevent*, void*)
{
}

void ClientControlChannel::onRead(bufferevent* bev, void* arg)
{
    Run& run = *static_cast<Run*>(arg);
    ClientControlChannel& self = *run.channel;
    if (run.stop)
        return;
    self.m_lastActivity = monotonicMs();
    evbuffer* input = bufferevent_get_input(bev);
    const size_t whole = evbuffer_get_length(input) / ControlPacket::kSize * ControlPacket::kSize;
    if (whole == 0)
        return;
    const uint8_t* data = evbuffer_pullup(input, static_cast<ev_ssize_t>(whole));
    if (data == nullptr)
        return;
    const size_t used = self.processReceived(&run, data, whole);
    evbuffer_drain(input, used);
}

void ClientControlChannel::onEvent(bufferevent* bev, short events, void* arg)
{
    Run& run = *static_cast<Run*>(arg);
    ClientControlChannel& self = *run.channel;
    const bool failed = (events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) != 0;
    if ((events & BEV_EVENT_CONNECTED) != 0 && !failed) {
        self.onConnectedToReceiver(run);
        return;
    }
    if ((events & BEV_EVENT_TIMEOUT) != 0 && !failed) {
        self.log(1, "to timeout event");
        // Media frames also count as activity; the ping timer's silence rule decides.
        if (run.tcpConnected) {
            bufferevent_enable(bev, EV_READ);
            return;
        }
    }
    if (failed && run.tcpConnected)
        self.log(2, "control connection closed by the receiver");
    self.endRun(run);
}

void ClientControlChannel::endRun(Run& run)
{
    {
        std::lock_guard<std::mutex> guard(run.lock);
        run.accepting = false;
        run.queue.clear();
    }
    if (run.bev != nullptr) {
        bufferevent_free(run.bev);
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
        m_state = kConnected;
    }
    run.tcpConnected = true;
    // The authentication type and support bytes must be this receiver's, not the previous one's.
    KestroConfig::GetInstance().authenticateType(0).supportFunction(_KestroSupportFunctions {});
    log(2, "control channel connected");
    if (m_callback != nullptr)
        m_callback->onConnectReceiverSuccess(run.remote.c_str());
    m_lastActivity = monotonicMs();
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
    if (monotonicMs() - last > kMaxSilenceMs) {
        self.log(2, "exceed max tiemout, need ot stop and reconnect again.");
        self.onLostConnection(run);
        return;
    }
    self.sendPingRequest();
    evtimer_add(run.ping, &kPingInterval);
}

void ClientControlChannel::onWake(int, short, void* arg)
{
    Run& run = *static_cast<Run*>(arg);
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
            m_running = false;
        }
    }
    run.stop = true;
    event_base_loopbreak(run.base);
    if (m_callback != nullptr)
        m_callback->onLostConnection(run.remote.c_str());
}

void ClientControlChannel::flushQueue(Run& run)
{
    std::deque<Bytes> packets;
    {
        std::lock_guard<std::mutex> guard(run.lock);
        packets.swap(run.queue);
    }
    if (run.bev == nullptr)
        return;
    for (const auto& p : packets)
        bufferevent_write(run.bev, p.data(), p.size());
}

void ClientControlChannel::writePacket(Run* run, const Bytes& packet)
{
    if (run == nullptr)
        return;
    Bytes scrambled = packet;
    ControlPacket::scramble(scrambled);
    bool onLoopThread = false;
    {
        std::lock_guard<std::mutex> guard(run->lock);
        if (!run->accepting)
            return;
        run->queue.push_back(scrambled);
        onLoopThread = run->loopThread == std::this_thread::get_id();
        if (!onLoopThread)
            event_active(run->wake, EV_READ, 1);
    }
    if (onLoopThread)
        flushQueue(*run);
}

void ClientControlChannel::doSendRequest(int code, const uint8_t* payload)
{
    log(1, "send request:%d", code);
    writePacket(currentRun().get(),
        ControlPacket::buildRequest(m_localLastByte, code, payload, payload != nullptr ? ControlPacket::kPayloadSize : 0));
}

void ClientControlChannel::sendResponse(Run* run, const Bytes& request, uint8_t status, const uint8_t* data)
{
    writePacket(run, ControlPacket::buildResponse(m_localLastByte, request, status, data,
                         data != nullptr ? ControlPacket::kDataSize : 0));
}

// ---- received packets ----

size_t ClientControlChannel::processReceived(const uint8_t* data, size_t length)
{
    return processReceived(currentRun().get(), data, length);
}

size_t ClientControlChannel::processReceived(Run* run, const uint8_t* data, size_t length)
{
    size_t used = 0;
    while (length - used >= ControlPacket::kSize) {
        if (run != nullptr && run->stop)
            break;
        Bytes packet;
        std::memcpy(packet.data(), data + used, ControlPacket::kSize);
        used += ControlPacket::kSize;
        ControlPacket::scramble(packet);
        processPacket(run, packet);
    }
    return used;
}

void ClientControlChannel::processPacket(Run* run, const Bytes& packet)
{
    switch (packet[2]) {
    case ControlPacket::kKindRequest:
        processRequest(run, packet);
        break;
    case ControlPacket::kKindResponse:
        processResponse(run, packet);
        break;
    case ControlPacket::kKindCommand:
        processCommand(run, packet);
        break;
    default:
        break;
    }
}

void ClientControlChannel::processRequest(Run* run, const Bytes& packet)
{
    const int code = packet[3];
    const char* remote = run != nullptr ? run->remote.c_str() : "";
    log(1, "got request, code=%d", code);
    switch (code) {
    case 0:
        log(1, "got ping request, send response");
        sendResponse(run, packet, 1, nullptr);
        break;
    case 2:
        if (m_callback != nullptr)
            m_callback->onReceiverRequestStopShareScreen(remote);
        changeState(kSharing, kConnected);
        break;
    case 38:
        if (m_callback != nullptr)
            m_callback->onServerRequestUpdateFrameRateAndResolution(remote, static_cast<int8_t>(packet[4]),
                static_cast<int8_t>(packet[5]), static_cast<int8_t>(packet[6]), static_cast<int8_t>(packet[7]));
        break;
    case 136:
        if (m_callback != nullptr)
            m_callback->onRequestStartMirrorBackSuccess(remote);
        break;
    default:
        break;
    }
}

void ClientControlChannel::processCommand(Run* run, const Bytes& packet)
{
    const char* remote = run != nullptr ? run->remote.c_str() : "";
    switch (packet[3]) {
    case 96:
        if (m_callback != nullptr)
            m_callback->onServerResponseAuthorizeResult(packet[4]);
        break;
    case 108:
        if (m_callback != nullptr)
            m_callback->onReceiverRequestStopAnnotation();
        break;
    case 109:
        if (m_callback != nullptr)
            m_callback->onReceiverRequestStartAnnotation();
        break;
    case 129:
        if (m_state == kConnected) {
            if (m_callback != nullptr)
                m_callback->onReceiverRequestStartShareScreen(remote);
        } else if (m_state == kSharing) {
            if (m_callback != nullptr)
                m_callback->onReceiverRequestStopShareScreen(remote);
            changeState(kSharing, kConnected);
        }
        break;
    case 136:
        if (m_callback != nullptr)
            m_callback->onRequestStartMirrorBackSuccess(remote);
        break;
    default:
        break;
    }
}

void ClientControlChannel::processResponse(Run* run, const Bytes& packet)
{
    const int code = packet[6];
    const bool ok = packet[3] == 1;
    const char* remote = run != nullptr ? run->remote.c_str() : "";
    const uint8_t* data = packet.data() + 8;
    const int value = ControlPacket::responseValue(packet);
    log(1, "got response, code==%d", code);
    ClientControlChannelCallback* cb = m_callback;
    switch (code) {
    case 1:
        if (ok) {
            changeState(kConnected, kSharing);
            if (cb != nullptr)
                cb->onRequestShareScreenSuccess(remote, data[0], data[1], data[2], data[3]);
        } else if (cb != nullptr) {
            cb->onRequestShareScreenFailed(remote, value);
        }
        break;
    case 2:
        changeState(kSharing, kConnected);
        if (cb != nullptr)
            cb->onRequestStopShareScreenSuccess(remote);
        break;
    case 25:
        if (ok)
            KestroConfig::GetInstance().authenticateType(data[0]);
        break;
    case 26:
        if (cb != nullptr)
            cb->onServerResponseAuthenticatePasswordResult(ok ? 0 : -1);
        break;
    case 35:
        if (cb != nullptr)
            cb->onServerResponseAuthenticatePinCoeResult(ok ? 0 : -1);
        break;
    case 41:
        if (cb != nullptr)
            cb->onConnectReceiverReady(remote);
        break;
    case 45:
        if (cb != nullptr) {
            if (ok)
                cb->onStartAnnotationSuccess();
            else
                cb->onStartAnnotationFailed(value);
        }
        break;
    case 57:
    case 131:
        if (cb != nullptr) {
            if (ok)
                cb->onRequestStopMirrorBackSuccess(remote);
            else
                cb->onRequestStopMirrorBackFailed(remote, value);
        }
        break;
    case 100:
        if (ok)
            KestroConfig::GetInstance().supportFunction(
                ControlPacket::decodeSupportFunctions(data[0], data[1], data[2], data[3]));
        break;
    case 130:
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
    doSendRequest(0, nullptr);
}

void ClientControlChannel::startShareScreen()
{
    if (m_state != kConnected)
        return;
    const uint8_t payload[ControlPacket::kPayloadSize] = { m_localLastByte, 1 };
    doSendRequest(1, payload);
}

void ClientControlChannel::stopShareScreen()
{
    if (!connected(m_state))
        return;
    const uint8_t payload[ControlPacket::kPayloadSize] = { m_localLastByte };
    doSendRequest(2, payload);
    changeState(kSharing, kConnected);
}

void ClientControlChannel::updateResolution(int width, int height)
{
    if (!connected(m_state))
        return;
    const uint8_t payload[ControlPacket::kPayloadSize] = { static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8) };
    doSendRequest(13, payload);
}

void ClientControlChannel::updateDeviceName(const char* name)
{
    if (!connected(m_state) || name == nullptr)
        return;
    sendDeviceNameChunks(name);
}

void ClientControlChannel::sendDeviceNameChunks(const std::string& name)
{
    if (!connected(m_state))
        return;
    bool first = true;
    for (const auto& chunk : ControlPacket::deviceNameChunks(name)) {
        uint8_t payload[ControlPacket::kPayloadSize] = {};
        std::memcpy(payload, chunk.data(), chunk.size());
        doSendRequest(first ? 15 : 16, payload);
        first = false;
    }
}

void ClientControlChannel::sendDeviceType()
{
    const uint8_t payload[ControlPacket::kPayloadSize] = { 5, static_cast<uint8_t>(KestroConfig::GetInstance().clientType()) };
    doSendRequest(20, payload);
}

void ClientControlChannel::requestGetAuthenticateType() { doSendRequest(25, nullptr); }

void ClientControlChannel::requestAuthenticate(const char* password)
{
    if (!connected(m_state))
        return;
    // The log shows the code only: the password must never reach it.
    doSendRequest(26, ControlPacket::secretPayload(password).data());
}

void ClientControlChannel::requestLongPress() { doSendRequest(32, nullptr); }

void ClientControlChannel::requestAuthenticatePinCode(const char* pin)
{
    doSendRequest(35, ControlPacket::secretPayload(pin).data());
}

void ClientControlChannel::sendParameterBegin() { doSendRequest(40, nullptr); }
void ClientControlChannel::sendParameterEnd() { doSendRequest(41, nullptr); }
void ClientControlChannel::startAnnotation() { doSendRequest(45, nullptr); }
void ClientControlChannel::stopAnnotation() { doSendRequest(46, nullptr); }
void ClientControlChannel::requestCancelAuthorizeWaiting() { doSendRequest(55, nullptr); }

void ClientControlChannel::startByom(int a, int b, int c, int d, int e, int f)
{
    if (!connected(m_state))
        return;
    const uint8_t payload[ControlPacket::kPayloadSize] = { static_cast<uint8_t>(a), static_cast<uint8_t>(b),
        static_cast<uint8_t>(c), static_cast<uint8_t>(d), static_cast<uint8_t>(e), static_cast<uint8_t>(f) };
    doSendRequest(56, payload);
}

void ClientControlChannel::stopByom()
{
    if (connected(m_state))
        doSendRequest(57, nullptr);
}

void ClientControlChannel::startMirrorBackAudio()
{
    if (!connected(m_state))
        return;
    const uint8_t payload[ControlPacket::kPayloadSize] = { 1 };
    doSendRequest(58, payload);
}

void ClientControlChannel::stopMirrorBackAudio()
{
    if (!connected(m_state))
        return;
    const uint8_t payload[ControlPacket::kPayloadSize] = { 0 };
    doSendRequest(58, payload);
}

void ClientControlChannel::restartMirrorBackEncoder()
{
    if (connected(m_state))
        doSendRequest(59, nullptr);
}

void ClientControlChannel::requestClearAllAnnotation() { doSendRequest(60, nullptr); }

void ClientControlChannel::sendKeyCode(int code)
{
    const auto key = ControlPacket::keyRequest(code);
    const uint8_t payload[ControlPacket::kPayloadSize] = { key.payload };
    doSendRequest(key.code, key.hasPayload ? payload : nullptr);
}

void ClientControlChannel::sendCheckFunctionRequest()
{
    if (connected(m_state))
        doSendRequest(100, nullptr);
}

void ClientControlChannel::startMirrorBack()
{
    if (connected(m_state))
        doSendRequest(130, nullptr);
}

void ClientControlChannel::stopMirrorBack()
{
    if (connected(m_state))
        doSendRequest(131, nullptr);
}

void ClientControlChannel::requestRefreshMirrorBackScreen() { doSendRequest(239, nullptr); }
