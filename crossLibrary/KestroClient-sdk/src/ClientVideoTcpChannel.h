// Video port of a receiver connection: sends encoded frames, receives mirror-back video.
#pragma once

#include "ChannelRun.h"
#include "KestroChannelCallbacks.h"
#include "MediaConnection.h"

#include <mutex>

class ClientVideoTcpChannel {
public:
    static constexpr int kPort = 11104;

    ClientVideoTcpChannel() = default;
    ~ClientVideoTcpChannel() { m_runs.stopAndJoin(); }

    void connect(const char* ip);
    void disconnect();
    // True when the whole message went out; sent on the caller's thread.
    bool sendVideoFrame(const char* data, int length, int timestamp);
    void sendVideoInfo(int codec);
    bool isRunning() const { return m_runs.running(); }
    void setClientVideoChannelCallback(ClientVideoChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    void dispatchThreadFun(const std::shared_ptr<ChannelRun>& run);
    // 0 sent, -1 send error, -2 no socket yet.
    int sendData(std::vector<channel_socket::Part> parts);
    int sendTo(const media_connection::Target& target, std::vector<channel_socket::Part> parts);
    static bool OpensSequence(const char* data, int length);

    ClientVideoChannelCallback* m_callback = nullptr;
    // The connection of the run whose stream has opened with a sequence parameter set: a later
    // connection takes frames only from the next one on (under m_sendLock).
    std::shared_ptr<ChannelRun> m_openedRun;
    int m_openedConnection = 0;
    LogCallback* m_log = nullptr;
    // Holds one message's bytes together and keeps the socket open while they go out.
    std::mutex m_sendLock;
    ChannelRuns m_runs;
};
