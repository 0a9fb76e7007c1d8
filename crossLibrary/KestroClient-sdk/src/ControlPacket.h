// The control channel's 16-byte packets: their codes, layout, scrambling, and every payload the
// sender builds or reads. Pure functions, shared by the channel, its tests and the fuzz target.
//
// Request or command (kind 1 or 3): byte 0 the sender's last address octet, 1 the version, 2 the
// kind, 3 the code, 4 to 15 the payload. Response (kind 2): 0 the responder's last octet, 1 the
// version, 2 the kind, 3 the status (1 success), 4 and 5 bytes 0 and 1 of the request answered,
// 6 its code, 7 zero, 8 to 15 the data.
#pragma once

#include "KestroClient-sdk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ControlPacket {

constexpr size_t kSize = 16;
constexpr size_t kPayloadSize = 12;
constexpr size_t kDataSize = 8;
constexpr uint8_t kVersion = 4;
constexpr size_t kDeviceNameChunk = 12;
constexpr size_t kMaxSecretLength = 11;

enum class Kind : uint8_t { Request = 1, Response = 2, Command = 3 };

// Codes of the requests the sender sends (responses name the request they answer by its code),
// and of the requests and commands a receiver sends.
enum class Code : uint8_t {
    Ping = 0,
    StartShareScreen = 1,
    StopShareScreen = 2,
    UpdateResolution = 13,
    DeviceNameFirst = 15,
    DeviceNameFurther = 16,
    DeviceType = 20,
    GetAuthenticateType = 25,
    Authenticate = 26,
    LongPress = 32,
    AuthenticatePinCode = 35,
    UpdateFrameRateAndResolution = 38, // from the receiver
    ParameterBegin = 40,
    ParameterEnd = 41,
    StartAnnotation = 45,
    StopAnnotation = 46,
    CancelAuthorizeWaiting = 55,
    StartByom = 56,
    StopByom = 57,
    MirrorBackAudio = 58,
    RestartMirrorBackEncoder = 59,
    ClearAllAnnotation = 60,
    KeyCode = 61,
    AuthorizeResult = 96, // command from the receiver
    CheckFunction = 100,
    ReceiverStopAnnotation = 108, // command from the receiver
    ReceiverStartAnnotation = 109, // command from the receiver
    ReceiverShareScreen = 129, // command from the receiver: start or stop, by the state
    StartMirrorBack = 130,
    StopMirrorBack = 131,
    KeyCodeOne = 132,
    KeyCodeTwo = 133,
    StartMirrorBackSuccess = 136, // request or command from the receiver
    RefreshMirrorBackScreen = 239,
};

using Bytes = std::array<uint8_t, kSize>;
using Payload = std::array<uint8_t, kPayloadSize>;

// A request before it is addressed: its code and 12 payload bytes (zero where unused).
struct Request {
    Code code;
    Payload payload {};
};

Bytes buildRequest(uint8_t lastByte, const Request& request);
// The answer to request (an unscrambled packet), without data: the sender's only response.
Bytes buildResponse(uint8_t lastByte, const Bytes& request, uint8_t status);

// The same operation scrambles and unscrambles.
void scramble(Bytes& packet);
void scramble(uint8_t* packet);

// Fourth octet of a dotted IPv4 text, digits accumulated in 8-bit arithmetic.
uint8_t localLastByte(const char* text);

// ---- requests the sender builds ----

Request startShareScreen(uint8_t lastByte);
Request stopShareScreen(uint8_t lastByte);
Request updateResolution(int width, int height);
// Requests 15 and then 16 for each further 12-character chunk; an empty name gives none.
std::vector<Request> deviceName(const std::string& name);
Request deviceType(int clientType);
// A length byte followed by at most 11 characters.
Request authenticate(const char* password);
Request authenticatePinCode(const char* pin);
// The low bytes of the six arguments, in order.
Request startByom(int a, int b, int c, int d, int e, int f);
Request mirrorBackAudio(bool on);
// Key codes 1 and 2 have requests of their own; any other goes as request 61.
Request keyCode(int key);

// ---- packets the sender reads ----

// Any byte value: kinds outside the three are dropped by the reader.
inline Kind kind(const Bytes& packet) { return static_cast<Kind>(packet[2]); }
// The code of a request or command.
inline Code code(const Bytes& packet) { return static_cast<Code>(packet[3]); }
// The code of the request a response answers.
inline Code answeredCode(const Bytes& response) { return static_cast<Code>(response[6]); }
inline bool accepted(const Bytes& response) { return response[3] == 1; }
// The code of the response that answers this request when that response acts on anything
// (an event, the state or the receiver's facts); -1 when its answer acts on nothing. The BYOM
// start is answered as a mirror-back start is.
int awaitedResponse(Code request);
// Data bytes 0 to 3 of a response, little-endian signed: a refusal's reason.
int responseValue(const Bytes& response);
// Data bytes 0 to 3 of an accepted start-share response, 0 to 255 each.
std::array<int, 4> shareScreenValues(const Bytes& response);
// Data byte 0 of an accepted authentication-type response.
int authenticateType(const Bytes& response);
// Data bytes 0 to 3 of an accepted support response, as the 12 flags.
_KestroSupportFunctions supportFunctions(const Bytes& response);
// Payload bytes 0 to 3 of request 38, each a signed byte.
std::array<int, 4> frameRateAndResolution(const Bytes& request);
// Payload byte 0 of command 96, 0 to 255; 1 means granted.
int authorizeResult(const Bytes& command);

} // namespace ControlPacket
