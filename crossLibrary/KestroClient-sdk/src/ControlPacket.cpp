#include "ControlPacket.h"

#include "KestroNetUtils.h"

#include <algorithm>
#include <cstring>

namespace ControlPacket {

namespace {

Bytes build(uint8_t lastByte, uint8_t kind, int code, const uint8_t* payload, size_t payloadLength)
{
    Bytes p {};
    p[0] = lastByte;
    p[1] = kVersion;
    p[2] = kind;
    p[3] = static_cast<uint8_t>(code);
    if (payload != nullptr)
        std::memcpy(p.data() + 4, payload, std::min(payloadLength, kPayloadSize));
    return p;
}

} // namespace

Bytes buildRequest(uint8_t lastByte, int code, const uint8_t* payload, size_t payloadLength)
{
    return build(lastByte, kKindRequest, code, payload, payloadLength);
}

Bytes buildCommand(uint8_t lastByte, int code, const uint8_t* payload, size_t payloadLength)
{
    return build(lastByte, kKindCommand, code, payload, payloadLength);
}

Bytes buildResponse(uint8_t lastByte, const Bytes& request, uint8_t status, const uint8_t* data, size_t dataLength)
{
    Bytes p {};
    p[0] = lastByte;
    p[1] = kVersion;
    p[2] = kKindResponse;
    p[3] = status;
    p[4] = request[0];
    p[5] = request[1];
    p[6] = request[3];
    if (data != nullptr)
        std::memcpy(p.data() + 8, data, std::min(dataLength, kDataSize));
    return p;
}

void scramble(Bytes& packet)
{
    scramble(packet.data());
}

void scramble(uint8_t* packet)
{
    encode(reinterpret_cast<char*>(packet), 0, static_cast<int>(kSize));
}

uint8_t localLastByte(const char* text)
{
    uint8_t octets[4] = {};
    size_t index = 0;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            if (index < 4)
                octets[index] = static_cast<uint8_t>(octets[index] * 10 + (*c - '0'));
        } else {
            ++index;
        }
    }
    return octets[3];
}

_KestroSupportFunctions decodeSupportFunctions(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3)
{
    auto bit = [](uint8_t value, int n) { return static_cast<unsigned char>((value >> n) & 1); };
    _KestroSupportFunctions f {};
    f.flags[0] = bit(d0, 0);
    f.flags[1] = bit(d0, 1);
    f.flags[2] = bit(d0, 2);
    f.flags[3] = bit(d0, 3);
    f.flags[4] = bit(d0, 5);
    f.flags[5] = bit(d1, 0);
    f.flags[6] = bit(d1, 1);
    f.flags[7] = bit(d2, 0);
    f.flags[8] = bit(d3, 0);
    f.flags[11] = bit(d0, 7);
    return f;
}

KeyRequest keyRequest(int keyCode)
{
    if (keyCode == 1)
        return { 132, false, 0 };
    if (keyCode == 2)
        return { 133, false, 0 };
    return { 61, true, static_cast<uint8_t>(keyCode) };
}

std::vector<std::string> deviceNameChunks(const std::string& name)
{
    std::vector<std::string> chunks;
    for (size_t at = 0; at < name.size(); at += kDeviceNameChunk)
        chunks.push_back(name.substr(at, kDeviceNameChunk));
    return chunks;
}

std::array<uint8_t, kPayloadSize> secretPayload(const char* text)
{
    std::array<uint8_t, kPayloadSize> payload {};
    const size_t n = text != nullptr ? strnlen(text, kMaxSecretLength) : 0;
    payload[0] = static_cast<uint8_t>(n);
    if (n > 0)
        std::memcpy(payload.data() + 1, text, n);
    return payload;
}

int responseValue(const Bytes& response)
{
    return BytesToInt(reinterpret_cast<const char*>(response.data()), 8);
}

} // namespace ControlPacket
