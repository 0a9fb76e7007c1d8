// Touch back-control port: touches made on the receiver's screen while this PC shares,
// handed on as pointer events in a 1920 x 1080 space.
#pragma once

#include "ChannelRun.h"
#include "KestroChannelCallbacks.h"

class ClientTouchChannel {
public:
    static constexpr int kPort = 11101;

    ClientTouchChannel() = default;
    ~ClientTouchChannel() { m_runs.stopAndJoin(); }

    void connect(const char* ip);
    void disconnect();
    bool isRunning() const { return m_runs.running(); }
    void setClientTouchChannelCallback(ClientTouchChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    void dispatchThreadFun(const std::shared_ptr<ChannelRun>& run);

    ClientTouchChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
    ChannelRuns m_runs;
};
