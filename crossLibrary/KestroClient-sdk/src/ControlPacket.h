// The control channel's 16-byte packets: layout, building, scrambling and the small tables
// behind the codes. Pure functions, shared by the channel, its tests and the emulator's tests.
#pragma once

#include "KestroClient-sdk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Request or command (kind 1 or 3) as it stands on the wire before scrambling.
struct _RequestPackage {
    uint8_t lastByte;
    uint8_t version;
    uint8_t kind;
    uint8_t code;
    uint8_t payload[12];
};

// Response (kind 2) before scrambling.
struct _ResponsePackage {
    uint8_t lastByte;
    uint8_t version;
    uint8_t kind;
    uint8_t status;
    uint8_t requestByte0;
    uint8_t requestByte1;
    uint8_t requestCode;
    uint8_t reserved;
    uint8_t data[8];
};

static_assert(sizeof(_RequestPackage) == 16, "requests are 16 bytes on the wire");
static_assert(sizeof(_ResponsePackage) == 16, "responses are 16 bytes on the wire");

namespace ControlPacket {

constexpr size_t kSize = 16;
constexpr size_t kPayloadSize = 12;
constexpr size_t kDataSize = 8;
constexpr uint8_t kVersion = 4;
constexpr uint8_t kKindRequest = 1;
constexpr uint8_t kKindResponse = 2;
constexpr uint8_t kKindCommand = 3;
constexpr size_t kDeviceNameChunk = 12;
constexpr size_t kMaxSecretLength = 11;

using Bytes = std::array<uint8_t, kSize>;

// payload may be null (all zero); at most 12 bytes of it are used.
Bytes buildRequest(uint8_t lastByte, int code, const uint8_t* payload, size_t payloadLength);
Bytes buildCommand(uint8_t lastByte, int code, const uint8_t* payload, size_t payloadLength);
// Answers request (an unscrambled packet); data may be null (all zero).
Bytes buildResponse(uint8_t lastByte, const Bytes& request, uint8_t status, const uint8_t* data, size_t dataLength);

// The same operation scrambles and unscrambles.
void scramble(Bytes& packet);
void scramble(uint8_t* packet);

// Fourth octet of a dotted IPv4 text, digits accumulated in 8-bit arithmetic.
uint8_t localLastByte(const char* text);

// Data bytes d0..d3 of an accepted support response, as the 12 flags.
_KestroSupportFunctions decodeSupportFunctions(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3);

// Code and payload byte 0 of the request that carries a key event.
struct KeyRequest {
    int code;
    bool hasPayload;
    uint8_t payload;
};
KeyRequest keyRequest(int keyCode);

// The device name cut into 12-character chunks; an empty name gives none.
std::vector<std::string> deviceNameChunks(const std::string& name);

// Length byte followed by at most 11 characters, for passwords and PIN codes.
std::array<uint8_t, kPayloadSize> secretPayload(const char* text);

// Data bytes 0 to 3 of a response, little-endian signed.
int responseValue(const Bytes& response);

} // namespace ControlPacket
