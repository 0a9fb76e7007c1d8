/*
 * Looks up a PIN code on a server by one TCP request and reply, on a thread of its own, and
 * reports the outcome through the callback. connect stores the arguments and starts
 * dispatchThreadFun, which runs exchange, reports and closes the socket. m_running admits one
 * exchange at a time; the stored host, port and code are written only while it is false, so the
 * thread reads them without a lock. m_socketLock covers m_socket and m_closing, through which the
 * destructor interrupts a blocked exchange.
 */
#include "DeviceCastChannel.h"

#include "ChannelRun.h"
#include "KestroNetUtils.h"
#include "cast_generated.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace cast = com::vemro::ombrel::cast::commands;

namespace {

// A missing text leaves out untouched, so the caller must have cleared it. Longer text is cut to
// size - 1 bytes plus the terminator; size must be at least 1, or the subtraction would wrap.
void CopyText(const flatbuffers::String* text, char* out, size_t size)
{
    if (text == nullptr)
        return;
    const size_t n = std::min<size_t>(text->size(), size - 1);
    std::memcpy(out, text->data(), n);
    out[n] = '\0';
}

using channel_socket::Deadline;

// Connects in non-blocking mode, since a blocking connect could not be held to the deadline. The
// descriptor stays non-blocking afterwards.
bool ConnectBy(int fd, const sockaddr_in& server, Deadline deadline)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
        return true;
    // An interrupted connect carries on in the background, so EINTR is waited for just like
    // EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    if (!kestro::platform::WaitReady(fd, POLLOUT, deadline))
        return false;
    // The socket also becomes writable when the attempt has failed; only SO_ERROR tells the two
    // apart.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

// The string and both tables are finished before the root that refers to them, because a
// FlatBuffers builder cannot nest one table inside another under construction. A null code is sent
// as an empty string.
std::vector<uint8_t> BuildPinCodeRequest(const char* code)
{
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto text = builder.CreateString(code != nullptr ? code : "");
    const auto data = cast::CreateQueryServerRequestData(builder, text);
    const auto cmd = cast::CreateRequestCmd(builder);
    const auto root = cast::CreateCastCommand(builder, cast::CmdType_RequestCmd, cmd.Union(),
                                              cast::CommandData_QueryServerRequestData, data.Union());
    builder.Finish(root);
    // The builder frees its buffer on return, so the bytes are copied out.
    return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

namespace {

// The outcome a reply decides; empty when it decides none (not a response, a success without
// response data, or a buffer that fails verification), which ends the exchange with 255.
std::optional<_KestroClientSDKErrorCode> ReadPinCodeServerReply(const uint8_t* data, size_t size, _PinCodeReceiverInfo& info)
{
    // Clearing comes first so that info is all zero on a refusal too, and so that fields missing
    // from the reply read as empty strings.
    std::memset(&info, 0, sizeof info);
    if (size == 0 || size > DeviceCastChannel::kMaxReplySize)
        return std::nullopt;
    // FlatBuffers reads scalars in place: give it an aligned copy.
    alignas(8) uint8_t buffer[DeviceCastChannel::kMaxReplySize];
    std::memcpy(buffer, data, size);
    flatbuffers::Verifier verifier(buffer, size);
    // Field access follows offsets stored in the data, so nothing may be read from the buffer
    // before this check has passed.
    if (!cast::VerifyCastCommandBuffer(verifier))
        return std::nullopt;
    const cast::CastCommand* command = cast::GetCastCommand(buffer);
    if (command->cmd_type() != cast::CmdType_ResponseCmd)
        return std::nullopt;
    const cast::ResponseCmd* response = command->cmd_as_ResponseCmd();
    // A response without a body counts as status 0.
    const int status = response != nullptr ? static_cast<int>(response->statusCode()) : 0;
    if (status == cast::StatusCode_NotRegistered)
        return 5;
    if (status != cast::StatusCode_Success)
        return 255;
    const cast::QueryServerResponseData* answer = command->data_as_QueryServerResponseData();
    if (answer == nullptr)
        return std::nullopt;
    CopyText(answer->name(), info.name, sizeof info.name);
    CopyText(answer->ombrelVersion(), info.version, sizeof info.version);
    // ipCount starts at zero from the clearing above and serves as the write index; addresses
    // after the fifth are dropped.
    if (const auto* list = answer->ipList()) {
        for (flatbuffers::uoffset_t i = 0; i < list->size() && info.ipCount < 5; ++i)
            CopyText(list->Get(i), info.ipList[info.ipCount++], sizeof info.ipList[0]);
    }
    return 0;
}

} // namespace

// Folds an undecided reply into 255. The channel calls the helper directly, because it reports an
// undecided reply at a different moment from a decided one.
_KestroClientSDKErrorCode DecodePinCodeServerReply(const uint8_t* data, size_t size, _PinCodeReceiverInfo& info)
{
    return ReadPinCodeServerReply(data, size, info).value_or(255);
}

DeviceCastChannel::~DeviceCastChannel()
{
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        // Set under the same lock as the shutdown: an exchange that has not registered its socket
        // yet finds the flag when it does, and shuts the socket down itself.
        m_closing = true;
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
    }
    // Waits with the lock released, since the exchange needs it to register and close its socket;
    // holding it here would deadlock.
    m_threads.waitAll();
}

// The refusal at the end is reported on the caller's own thread, after m_lock has been released.
void DeviceCastChannel::connect(const char* host, int port, const char* code)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running) {
            m_host = host != nullptr ? host : "";
            m_port = port;
            m_code = code != nullptr ? code : "";
            // Set before the thread starts. A quick exchange could otherwise clear the flag first,
            // and the channel would then stay busy for good.
            m_running = true;
            try {
                m_threads.spawn([this] { dispatchThreadFun(); });
                return;
            } catch (const std::system_error&) {
                m_running = false;
            }
        }
    }
    // Busy with an earlier code, or no thread for the exchange: this request ends here, still
    // with its one event; a running exchange keeps its own.
    if (m_callback != nullptr)
        m_callback->onPinCodeServerResponseReceiverAddress(255, nullptr);
}

// A decided outcome is reported before the close, an undecided one after it. In the first case a
// new exchange may already be running when this one closes, which is why the descriptor is kept in
// a local variable and not read back from m_socket.
void DeviceCastChannel::dispatchThreadFun()
{
    _PinCodeReceiverInfo info {};
    int fd = -1;
    const auto code = exchange(info, fd);
    if (code)
        finish(*code, info);
    closeSocket(fd);
    if (!code)
        finish(255, info);
}

void DeviceCastChannel::finish(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo& info)
{
    // Free before the event, so that the host may ask for the next code from its handler.
    m_running = false;
    report(code, info);
}

// info points into the exchange thread's stack, so it is valid only during the call.
void DeviceCastChannel::report(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo& info)
{
    if (m_callback != nullptr)
        m_callback->onPinCodeServerResponseReceiverAddress(code, code == 0 ? &info : nullptr);
}

// Returns 4 when the host does not resolve and 1 when no connection is made. fd is set as soon as
// the socket exists, so the caller can close it on every path.
std::optional<_KestroClientSDKErrorCode> DeviceCastChannel::exchange(_PinCodeReceiverInfo& info, int& fd)
{
    // One budget for the whole exchange: a server that dribbles its reply cannot hold it longer.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kExchangeTimeoutSeconds);
    addrinfo hints {};
    // Asking for IPv4 only is what makes the copy into a sockaddr_in below valid. Just the first
    // address found is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(m_host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return 4;
    sockaddr_in server {};
    std::memcpy(&server, found->ai_addr, sizeof server);
    freeaddrinfo(found);
    server.sin_port = htons(static_cast<uint16_t>(m_port));

    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 1;
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_socket = fd;
        // Registering and checking happen under one lock, so either the destructor sees this
        // socket or this thread sees m_closing.
        if (m_closing)
            ::shutdown(fd, SHUT_RDWR);
    }
    if (!ConnectBy(fd, server, deadline))
        return 1;

    const std::vector<uint8_t> request = BuildPinCodeRequest(m_code.c_str());
    uint8_t prefix[4];
    // The prefix is big-endian and counts the body alone: 100 bytes are announced as 00 00 00 64.
    Int2BytesBe(static_cast<int>(request.size()), reinterpret_cast<char*>(prefix), 0);
    const kestro::platform::SendPiece message[] = { { prefix, sizeof prefix }, { request.data(), request.size() } };
    (void)kestro::platform::SendWhole(fd, message, 2, deadline);

    uint8_t length[4];
    if (!kestro::platform::ReceiveWhole(fd, length, sizeof length, deadline))
        return std::nullopt;
    // Taken as unsigned, a negative length becomes a huge one and is refused by the same upper
    // bound that keeps the body within its buffer.
    const uint32_t size = static_cast<uint32_t>(Bytes2IntBe(reinterpret_cast<const char*>(length), 0));
    if (size == 0 || size > kMaxReplySize)
        return std::nullopt;
    uint8_t body[kMaxReplySize];
    if (!kestro::platform::ReceiveWhole(fd, body, size, deadline))
        return std::nullopt;
    return ReadPinCodeServerReply(body, size, info);
}

// The close happens under the lock and after m_socket is cleared, so the destructor cannot shut
// down a descriptor number that has since been given to something else.
void DeviceCastChannel::closeSocket(int fd)
{
    if (fd < 0)
        return;
    std::lock_guard<std::mutex> guard(m_socketLock);
    // A next exchange may have registered its own socket already.
    if (m_socket == fd)
        m_socket = -1;
    ::close(fd);
}
