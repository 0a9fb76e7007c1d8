// Audio port of a receiver connection: sends encoded frames, receives mirror-back audio.
#pragma once

#include "ChannelRun.h"
#include "KestroChannelCallbacks.h"

#include <mutex>

class ClientAudioTcpChannel {
public:
    static constexpr int kPort = 11103;

    ClientAudioTcpChannel() = default;
    ~ClientAudioTcpChannel() { m_runs.stopAndJoin(); }

    void connect(const char* ip);
    void disconnect();
    // True when the whole message went out; sent on the caller's thread.
    bool sendAudioFrame(const char* data, int length, int timestamp);
    void sendAudioInfo(int format, int sampleRate, int channels);
    bool isRunning() const { return m_runs.running(); }
    void setClientAudioChannelCallback(ClientAudioChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    void dispatchThreadFun(const std::shared_ptr<ChannelRun>& run);
    // 0 sent, -1 send error, -2 no socket yet.
    int sendData(std::vector<channel_socket::Part> parts);

    ClientAudioChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
    // Holds one message's bytes together and keeps the socket open while they go out.
    std::mutex m_sendLock;
    ChannelRuns m_runs;
};
