#include "ControlPacket.h"

#include "ByteOrder.h"
#include "KestroNetUtils.h"

#include <cstring>

namespace ControlPacket {

namespace {

constexpr size_t kPayloadAt = 4;
constexpr size_t kDataAt = 8;

const uint8_t* data(const Bytes& response) { return response.data() + kDataAt; }

// Byte 0 takes the length and the text starts at byte 1, so 11 characters fill the 12-byte payload
// exactly and longer text is cut. "1234" gives 4, the four characters, then zeros; null gives
// length 0.
Request secret(Code code, const char* text)
{
    Request r { code };
    const size_t n = text != nullptr ? strnlen(text, kMaxSecretLength) : 0;
    r.payload[0] = static_cast<uint8_t>(n);
    if (n > 0)
        std::memcpy(r.payload.data() + 1, text, n);
    return r;
}

} // namespace

Bytes buildRequest(uint8_t lastByte, const Request& request)
{
    Bytes p {};
    p[0] = lastByte;
    p[1] = kVersion;
    p[2] = static_cast<uint8_t>(Kind::Request);
    p[3] = static_cast<uint8_t>(request.code);
    std::memcpy(p.data() + kPayloadAt, request.payload.data(), kPayloadSize);
    return p;
}

Bytes buildResponse(uint8_t lastByte, const Bytes& request, uint8_t status)
{
    Bytes p {};
    p[0] = lastByte;
    p[1] = kVersion;
    p[2] = static_cast<uint8_t>(Kind::Response);
    p[3] = status;
    p[4] = request[0];
    p[5] = request[1];
    p[6] = request[3];
    return p;
}

int awaitedResponse(Code request)
{
    switch (request) {
    case Code::StartShareScreen:
    case Code::StopShareScreen:
    case Code::GetAuthenticateType:
    case Code::Authenticate:
    case Code::AuthenticatePinCode:
    case Code::ParameterEnd:
    case Code::StartAnnotation:
    case Code::StopByom:
    case Code::CheckFunction:
    case Code::StartMirrorBack:
    case Code::StopMirrorBack:
        return static_cast<int>(request);
    case Code::StartByom:
        return static_cast<int>(Code::StartMirrorBack);
    default:
        return -1;
    }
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

Request startShareScreen(uint8_t lastByte)
{
    return { Code::StartShareScreen, { lastByte, 1 } };
}

Request stopShareScreen(uint8_t lastByte)
{
    return { Code::StopShareScreen, { lastByte } };
}

// Both sizes go low byte first: 1920 (0x0780) is sent as 0x80, 0x07. Bits above the low 16 are
// dropped.
Request updateResolution(int width, int height)
{
    return { Code::UpdateResolution, { static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                         static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8) } };
}

// A 30-byte name gives chunks of 12, 12 and 6 bytes, the last padded with zeros. A full chunk has
// no terminator, because copy adds none.
std::vector<Request> deviceName(const std::string& name)
{
    std::vector<Request> requests;
    for (size_t at = 0; at < name.size(); at += kDeviceNameChunk) {
        Request r { at == 0 ? Code::DeviceNameFirst : Code::DeviceNameFurther };
        name.copy(reinterpret_cast<char*>(r.payload.data()), kDeviceNameChunk, at);
        requests.push_back(r);
    }
    return requests;
}

Request deviceType(int clientType)
{
    return { Code::DeviceType, { 5, static_cast<uint8_t>(clientType) } };
}

Request authenticate(const char* password)
{
    return secret(Code::Authenticate, password);
}

Request authenticatePinCode(const char* pin)
{
    return secret(Code::AuthenticatePinCode, pin);
}

Request startByom(int a, int b, int c, int d, int e, int f)
{
    return { Code::StartByom, { static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                                  static_cast<uint8_t>(d), static_cast<uint8_t>(e), static_cast<uint8_t>(f) } };
}

Request mirrorBackAudio(bool on)
{
    return { Code::MirrorBackAudio, { static_cast<uint8_t>(on ? 1 : 0) } };
}

Request keyCode(int key)
{
    if (key == 1)
        return { Code::KeyCodeOne };
    if (key == 2)
        return { Code::KeyCodeTwo };
    return { Code::KeyCode, { static_cast<uint8_t>(key) } };
}

int responseValue(const Bytes& response)
{
    return static_cast<int>(byte_order::GetLe32(data(response)));
}

std::array<int, 4> shareScreenValues(const Bytes& response)
{
    const uint8_t* d = data(response);
    return { d[0], d[1], d[2], d[3] };
}

int authenticateType(const Bytes& response)
{
    return data(response)[0];
}

// Bits 4 and 6 of the first byte are not read, and flags 9 and 10 stay zero. A first byte of 0xA1
// has bits 0, 5 and 7 set, which gives flags 0, 4 and 11.
_KestroSupportFunctions supportFunctions(const Bytes& response)
{
    const uint8_t* d = data(response);
    auto bit = [](uint8_t value, int n) { return static_cast<unsigned char>((value >> n) & 1); };
    _KestroSupportFunctions f {};
    f.flags[0] = bit(d[0], 0);
    f.flags[1] = bit(d[0], 1);
    f.flags[2] = bit(d[0], 2);
    f.flags[3] = bit(d[0], 3);
    f.flags[4] = bit(d[0], 5);
    f.flags[5] = bit(d[1], 0);
    f.flags[6] = bit(d[1], 1);
    f.flags[7] = bit(d[2], 0);
    f.flags[8] = bit(d[3], 0);
    f.flags[11] = bit(d[0], 7);
    return f;
}

// The casts through int8_t keep the sign: 0xFF is returned as -1, not 255.
std::array<int, 4> frameRateAndResolution(const Bytes& request)
{
    const uint8_t* p = request.data() + kPayloadAt;
    return { static_cast<int8_t>(p[0]), static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2]), static_cast<int8_t>(p[3]) };
}

int authorizeResult(const Bytes& command)
{
    return command[kPayloadAt];
}

} // namespace ControlPacket
