// The control connection to one receiver (TCP 11102): scrambled 16-byte packets, a ping every
// 500 ms, loss after more than 3000 ms without received bytes, and every request, response and
// command of the control codes.
//
// Each connect gets a run of its own (event base, bufferevent, timer, wake-up event, send queue)
// owned by its loop thread. Callers never touch the bufferevent: their packets go through the
// run's queue and the loop thread writes them, so a write can never meet a freed bufferevent. A
// new run waits until the previous run's thread has raised its last event.
#pragma once

#include "ControlPacket.h"
#include "KestroChannelCallbacks.h"

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct bufferevent;
struct event;
struct event_base;

class ClientControlChannel {
public:
    static constexpr uint16_t kPort = 11102;
    static constexpr int kPingIntervalUs = 500000;
    static constexpr long kMaxSilenceMs = 3000;

    // States of the connection.
    enum State { kNotConnected = 0, kConnected = 2, kSharing = 3 };

    // Milliseconds of a clock that never goes back: the silence rule's time. Tests pass one they
    // move by hand.
    using Clock = std::function<long()>;
    static long steadyMs();

    explicit ClientControlChannel(Clock clock = steadyMs) : m_clock(std::move(clock)) { }
    ClientControlChannel(const ClientControlChannel&) = delete;
    ClientControlChannel& operator=(const ClientControlChannel&) = delete;
    // Ends the running connection and waits until its thread has raised its last event.
    ~ClientControlChannel();

    void connect(const char* localIp, const char* remoteIp);
    void disconnect();
    void updateActiveTime();
    void setClientControlChannelCallback(ClientControlChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

    int state() const { return m_state; }
    bool running() const { return m_running; }
    // Blocks until the thread of the latest run has ended (true) or the timeout passed.
    bool waitIdle(int timeoutMs) const;

    // Requests of the sender.
    void sendPingRequest();
    void startShareScreen();
    void stopShareScreen();
    void updateResolution(int width, int height);
    void updateDeviceName(const char* name);
    void sendDeviceType();
    void requestGetAuthenticateType();
    void requestAuthenticate(const char* password);
    void requestLongPress();
    void requestAuthenticatePinCode(const char* pin);
    void sendParameterBegin();
    void sendParameterEnd();
    void startAnnotation();
    void stopAnnotation();
    void requestCancelAuthorizeWaiting();
    void startByom(int a, int b, int c, int d, int e, int f);
    void stopByom();
    void startMirrorBackAudio();
    void stopMirrorBackAudio();
    void restartMirrorBackEncoder();
    void requestClearAllAnnotation();
    void sendKeyCode(int code);
    void sendCheckFunctionRequest();
    void startMirrorBack();
    void stopMirrorBack();
    void requestRefreshMirrorBackScreen();

    // The received-packet handler: unscrambles and dispatches every whole 16-byte packet of
    // data and returns the bytes consumed. The loop thread feeds it; fuzzing and replay feed it
    // directly, after setting the state they start from with replayState.
    size_t processReceived(const uint8_t* data, size_t length);
    void replayState(int state) { m_state = state; }
    // Every request whose answer acts is taken as sent and not yet answered (all), or none is.
    void replayOutstanding(bool all);

private:
    struct Run;

    static bool connected(int state) { return state == kConnected || state == kSharing; }
    void changeState(int from, int to);

    std::shared_ptr<Run> currentRun() const;
    void dispatchThreadFun(const std::shared_ptr<Run>& run, std::shared_ptr<Run> previous);
    void runLoop(Run& run);
    static void freeRun(Run& run);
    static void onRead(bufferevent* bev, void* arg);
    static void onWrite(bufferevent* bev, void* arg);
    static void onEvent(bufferevent* bev, short events, void* arg);
    static void onPingTime(int fd, short events, void* arg);
    static void onWake(int fd, short events, void* arg);
    void onConnectedToReceiver(Run& run);
    void onLostConnection(Run& run);
    void endRun(Run& run);
    void flushQueue(Run& run);

    size_t processReceived(Run* run, const uint8_t* data, size_t length);
    void processPacket(Run* run, const ControlPacket::Bytes& packet);
    void processRequest(Run* run, const ControlPacket::Bytes& packet);
    void processResponse(Run* run, const ControlPacket::Bytes& packet);
    void processCommand(Run* run, const ControlPacket::Bytes& packet);
    // Received both as a request and as a command.
    void onMirrorBackStarted(const char* remote);
    void onReceiverStopsShare(const char* remote);
    void syncSettings();
    void sendDeviceNameChunks(const std::string& name);

    // The answer to a request counts only while that request is outstanding: one per code,
    // cleared by its answer and by every new connection.
    void markOutstanding(ControlPacket::Code request, bool sent);
    bool takeOutstanding(ControlPacket::Code answered);
    void clearOutstanding();

    void doSendRequest(const ControlPacket::Request& request);
    void sendResponse(Run* run, const ControlPacket::Bytes& request, uint8_t status);
    // False when the run takes no packets (not connected or ending).
    bool writePacket(Run* run, const ControlPacket::Bytes& packet);

    template <typename... Args>
    void log(int level, const char* format, Args... args)
    {
        if (m_log == nullptr)
            return;
        if constexpr (sizeof...(Args) == 0)
            m_log->logMsg(level, "%s", format);
        else
            m_log->logMsg(level, format, args...);
    }

    const Clock m_clock;
    mutable std::mutex m_lock;
    std::shared_ptr<Run> m_run;
    std::atomic<bool> m_running { false };
    std::atomic<uint8_t> m_localLastByte { 0 };
    LogCallback* m_log = nullptr;
    std::atomic<int> m_state { kNotConnected };
    // Of m_clock, so that the silence rule holds across midnight and clock changes.
    std::atomic<long> m_lastActivity { -1 };
    ClientControlChannelCallback* m_callback = nullptr;
    std::mutex m_outstandingLock;
    std::bitset<256> m_outstanding;
};
