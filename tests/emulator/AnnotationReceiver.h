// The receiver's side of the annotation port: parses the sender's frames (byte 2, big-endian
// length, FlatBuffers buffer, verified) and builds the receiver's frames (length, buffer).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestro::emu {

struct AnnotationPoint {
    uint8_t id = 0;
    uint8_t type = 0;
    float x = 0;
    float y = 0;
    bool typeWritten = false;
};

struct SentAnnotation {
    uint8_t cmdType = 0;
    uint8_t dataType = 0;
    int64_t color = 0;
    float width = 0;
    std::vector<AnnotationPoint> points;
    std::vector<uint8_t> buffer;   // the FlatBuffers buffer as it came
};

// Splits and verifies a recorded stream; false when a frame is malformed, cut short or does
// not verify against the schema.
bool ParseSentAnnotations(const std::vector<uint8_t>& stream, std::vector<SentAnnotation>& out);

// Receiver to sender: the 4-byte length and the buffer.
std::vector<uint8_t> PenWriteFrame(int64_t color, float width, const std::vector<AnnotationPoint>& points);
std::vector<uint8_t> EraserFrame(float width, const std::vector<AnnotationPoint>& points);
std::vector<uint8_t> TouchBeginResultFrame(std::optional<uint8_t> result);
// A message of the given data type with no data table.
std::vector<uint8_t> BareFrame(uint8_t dataType);
std::vector<uint8_t> RawFrame(uint32_t length, const std::vector<uint8_t>& bytes);

} // namespace kestro::emu
