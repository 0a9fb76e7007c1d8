// Mirror-back touch port: the mouse actions made in this PC's mirror-back window, sent as
// touches on the receiver's screen. Connects 2 s after it is started.
#pragma once

#include "ChannelRun.h"
#include "KestroChannelCallbacks.h"

#include <mutex>

class ClientMirrorBackTouchChannel {
public:
    static constexpr int kPort = 11110;

    ClientMirrorBackTouchChannel() = default;
    ~ClientMirrorBackTouchChannel() { m_runs.stopAndJoin(); }

    void connect(const char* ip);
    void disconnect();
    // Started, though the connection may not be up yet.
    bool isConnected() const;
    void touchMirrirBack(int left, int top, int width, int height, int count, const _KestroTouchEvent* events);
    void setLogCallback(LogCallback* log) { m_log = log; }
    // The wait before connecting; tests shorten it.
    void setConnectDelay(std::chrono::milliseconds delay) { m_connectDelay = delay; }

private:
    void dispatchThreadFun(const std::shared_ptr<ChannelRun>& run);

    LogCallback* m_log = nullptr;
    std::chrono::milliseconds m_connectDelay { 2000 };
    std::mutex m_sendLock;
    ChannelRuns m_runs;
};
