#include "DeviceCastChannel.h"

#include "KestroNetUtils.h"
#include "cast_generated.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace cast = com::vemro::ombrel::cast::commands;

namespace {

void CopyText(const flatbuffers::String* text, char* out, size_t size)
{
    if (text == nullptr)
        return;
    const size_t n = std::min<size_t>(text->size(), size - 1);
    std::memcpy(out, text->data(), n);
    out[n] = '\0';
}

bool SendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

std::vector<uint8_t> BuildPinCodeRequest(const char* code)
{
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto text = builder.CreateString(code != nullptr ? code : "");
    const auto data = cast::CreateQueryServerRequestData(builder, text);
    const auto cmd = cast::CreateRequestCmd(builder);
    const auto root = cast::CreateCastCommand(builder, cast::CmdType_RequestCmd, cmd.Union(),
                                              cast::CommandData_QueryServerRequestData, data.Union());
    builder.Finish(root);
    return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

namespace {

// The outcome a reply decides; empty when it decides none (not a response, a success without
// response data, or a buffer that fails verification), which ends the exchange with 255.
std::optional<_KestroClientSDKErrorCode> ReadPinCodeServerReply(const uint8_t* data, size_t size, _PinCodeReceiverInfo& info)
{
    std::memset(&info, 0, sizeof info);
    if (size == 0 || size > DeviceCastChannel::kMaxReplySize)
        return std::nullopt;
    // FlatBuffers reads scalars in place: give it an aligned copy.
    alignas(8) uint8_t buffer[DeviceCastChannel::kMaxReplySize];
    std::memcpy(buffer, data, size);
    flatbuffers::Verifier verifier(buffer, size);
    if (!cast::VerifyCastCommandBuffer(verifier))
        return std::nullopt;
    const cast::CastCommand* command = cast::GetCastCommand(buffer);
    if (command->cmd_type() != cast::CmdType_ResponseCmd)
        return std::nullopt;
    const cast::ResponseCmd* response = command->cmd_as_ResponseCmd();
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
    if (const auto* list = answer->ipList()) {
        for (flatbuffers::uoffset_t i = 0; i < list->size() && info.ipCount < 5; ++i)
            CopyText(list->Get(i), info.ipList[info.ipCount++], sizeof info.ipList[0]);
    }
    return 0;
}

} // namespace

_KestroClientSDKErrorCode DecodePinCodeServerReply(const uint8_t* data, size_t size, _PinCodeReceiverInfo& info)
{
    return ReadPinCodeServerReply(data, size, info).value_or(255);
}

DeviceCastChannel::~DeviceCastChannel()
{
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_closing = true;
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
    }
    m_threads.waitAll();
}

void DeviceCastChannel::connect(const char* host, int port, const char* code)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_running)
            return;
        m_host = host != nullptr ? host : "";
        m_port = port;
        m_code = code != nullptr ? code : "";
        m_running = true;
        try {
            m_threads.spawn([this] { dispatchThreadFun(); });
            return;
        } catch (const std::system_error&) {
            m_running = false;
        }
    }
    // No thread for the exchange: it ends here, still with its one event.
    if (m_callback != nullptr)
        m_callback->onPinCodeServerResponseReceiverAddress(255, nullptr);
}

void DeviceCastChannel::dispatchThreadFun()
{
    _PinCodeReceiverInfo info {};
    const auto code = exchange(info);
    if (code)
        report(*code, info);
    closeSocket();
    if (!code)
        report(255, info);
    m_running = false;
}

void DeviceCastChannel::report(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo& info)
{
    if (m_callback != nullptr)
        m_callback->onPinCodeServerResponseReceiverAddress(code, code == 0 ? &info : nullptr);
}

std::optional<_KestroClientSDKErrorCode> DeviceCastChannel::exchange(_PinCodeReceiverInfo& info)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(m_host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return 4;
    sockaddr_in server {};
    std::memcpy(&server, found->ai_addr, sizeof server);
    freeaddrinfo(found);
    server.sin_port = htons(static_cast<uint16_t>(m_port));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 1;
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_socket = fd;
        if (m_closing)
            ::shutdown(fd, SHUT_RDWR);
    }
    // The send time-out also bounds the connect.
    const timeval sendTimeout { kSendTimeoutSeconds, 0 };
    const timeval receiveTimeout { kReceiveTimeoutSeconds, 0 };
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
        return 1;

    sendPinCode(fd);

    uint8_t length[4];
    if (!ReceiveAll(fd, length, sizeof length))
        return std::nullopt;
    const uint32_t size = static_cast<uint32_t>(Bytes2IntBe(reinterpret_cast<const char*>(length), 0));
    if (size == 0 || size > kMaxReplySize)
        return std::nullopt;
    uint8_t body[kMaxReplySize];
    if (!ReceiveAll(fd, body, size))
        return std::nullopt;
    return ReadPinCodeServerReply(body, size, info);
}

void DeviceCastChannel::sendPinCode(int fd)
{
    const std::vector<uint8_t> request = BuildPinCodeRequest(m_code.c_str());
    char length[4];
    Int2BytesBe(static_cast<int>(request.size()), length, 0);
    if (SendAll(fd, reinterpret_cast<const uint8_t*>(length), sizeof length))
        SendAll(fd, request.data(), request.size());
}

void DeviceCastChannel::closeSocket()
{
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}
