// Audio port of a receiver connection: sends encoded frames, receives mirror-back audio.
#pragma once

#include "ChannelRun.h"
#include "KestroChannelCallbacks.h"
#include "MediaConnection.h"

#include <array>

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
    // A later connection of the run gets the last information message before anything else,
    // so that its receiver knows the format again; false when that send failed.
    bool resendInfoTo(const media_connection::Target& target);

    ClientAudioChannelCallback* m_callback = nullptr;
    // Under m_sendLock: the last information message and the connection that has it.
    std::array<uint8_t, media_framing::kAudioInfoSize> m_lastInfo {};
    bool m_haveInfo = false;
    std::shared_ptr<ChannelRun> m_infoRun;
    int m_infoConnection = 0;
    LogCallback* m_log = nullptr;
    // Holds one message's bytes together and keeps the socket open while they go out.
    std::mutex m_sendLock;
    ChannelRuns m_runs;
};
