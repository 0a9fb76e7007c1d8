// Asks a PIN-code server which receiver a 6-digit code belongs to: one TCP exchange of two
// length-prefixed FlatBuffers messages.
#pragma once

#include "KestroChannelCallbacks.h"
#include "ThreadGroup.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DeviceCastChannel {
public:
    // Replies longer than this are refused; connect, request and reply together must end
    // within the exchange time-out, else the exchange fails.
    static constexpr size_t kMaxReplySize = 1024;
    static constexpr int kExchangeTimeoutSeconds = 5;

    DeviceCastChannel() = default;
    // Cuts a running exchange short and waits for it.
    ~DeviceCastChannel();
    DeviceCastChannel(const DeviceCastChannel&) = delete;
    DeviceCastChannel& operator=(const DeviceCastChannel&) = delete;

    // Starts an exchange, whose end is reported exactly once; a request made while one runs is
    // refused at once with 255 (the running one keeps its own event).
    void connect(const char* host, int port, const char* code);
    void setDeviceCastChannelCallback(DeviceCastChannelCallback* callback) { m_callback = callback; }

private:
    void dispatchThreadFun();
    // The outcome raised before the socket is closed; empty when the exchange ends with 255
    // after the close. fd is the exchange's socket (-1 when none was made).
    std::optional<_KestroClientSDKErrorCode> exchange(_PinCodeReceiverInfo& info, int& fd);
    void finish(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo& info);
    void report(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo& info);
    void closeSocket(int fd);

    std::string m_host;
    int m_port = 0;
    std::string m_code;
    std::atomic<bool> m_running { false };
    DeviceCastChannelCallback* m_callback = nullptr;
    std::mutex m_lock;          // start and end of an exchange
    std::mutex m_socketLock;    // the socket against a shutdown from the destructor
    int m_socket = -1;
    bool m_closing = false;
    // The exchange thread, detached; the destructor waits for it.
    kestro::ThreadGroup m_threads;
};

// The request: a finished CastCommand buffer for the code (without the length prefix).
std::vector<uint8_t> BuildPinCodeRequest(const char* code);
// Reads one reply body (after the length): 0 with info filled, 5 for an unregistered code, 255
// for anything else, including a buffer that fails verification. The data need no alignment.
_KestroClientSDKErrorCode DecodePinCodeServerReply(const uint8_t* data, size_t size, _PinCodeReceiverInfo& info);
