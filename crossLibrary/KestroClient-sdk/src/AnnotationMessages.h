// Annotation messages (FlatBuffers, schema/annotation.fbs) and their framing on the annotation
// port: to the receiver one byte 2, a big-endian length and the buffer; from the receiver a
// big-endian length of 1 to 65 535 and the buffer.
#pragma once

#include "KestroClient-sdk.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace annotation_messages {

inline constexpr uint8_t kSenderLeadByte = 2;
inline constexpr uint32_t kMaxReceivedLength = 65535;
inline constexpr size_t kReceiveBufferSize = 65536;

enum DataType : uint8_t { kPenWrite = 1, kEraser = 2, kStart = 3, kTouchBeginResult = 4, kEnd = 5 };

// Finished buffers. Refused (empty) when a screen size is not positive, the count is negative
// or points are missing.
std::vector<uint8_t> BuildPenWrite(int screenWidth, int screenHeight, long color, float penWidth, int count,
                                   const _KestroAnnotationPointData* points);
std::vector<uint8_t> BuildEraser(int screenWidth, int screenHeight, float eraserWidth, int count,
                                 const _KestroAnnotationPointData* points);
std::vector<uint8_t> BuildStart();
std::vector<uint8_t> BuildEnd();

// The 5 bytes that go ahead of a buffer sent to the receiver.
void BuildSendHead(uint32_t length, uint8_t out[5]);

struct Message {
    int dataType = 0;
    long color = 0;
    float width = 0;
    std::vector<_KestroAnnotationPointData> points;
    bool touchBeginFailed = false;
};

// Verifies and reads one received buffer; absent fields and tables read as their defaults.
// False when the buffer does not verify.
bool ParseMessage(const uint8_t* data, size_t size, Message& out);

using ReadExact = std::function<bool(uint8_t* out, size_t n)>;

// Reads one received frame into buffer (kReceiveBufferSize bytes); false on a failed read or a
// length of 0 or above 65 535, which end the channel.
bool ReadFrame(const ReadExact& read, std::vector<uint8_t>& buffer, size_t& size);

} // namespace annotation_messages
