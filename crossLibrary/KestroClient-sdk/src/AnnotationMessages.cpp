/*
 * Turns pen, eraser, start and end calls into finished FlatBuffers buffers and reads received
 * buffers back into a Message. Outgoing points are checked, scaled from screen coordinates to 8192
 * units per axis and wrapped in a command whose data type names the payload. A sender puts the 5
 * bytes of BuildSendHead ahead of the buffer; a receiver gets one buffer through ReadFrame and
 * passes it with its size to ParseMessage. No state is kept between calls.
 */
#include "AnnotationMessages.h"

#include "ByteOrder.h"
#include "annotation_generated.h"

namespace annotation_messages {
namespace fb = com::vemro::ombrel::annotation::commands;

namespace {

// The values 1 to 3 are the same on both sides, so a cast is enough; other input becomes Other
// instead of an enum value the schema lacks.
fb::AnnotationTouchType ToWireTouchType(int type)
{
    return type >= 1 && type <= 3 ? static_cast<fb::AnnotationTouchType>(type) : fb::AnnotationTouchType_Other;
}

int FromWireTouchType(uint8_t type)
{
    return type >= 1 && type <= 3 ? type : 0;
}

// The sizes must be positive because BuildPoints and the width scaling divide by them. A null
// pointer is accepted with a count of 0, which gives a message with an empty point vector.
bool Acceptable(int screenWidth, int screenHeight, int count, const _KestroAnnotationPointData* points)
{
    return screenWidth > 0 && screenHeight > 0 && count >= 0 && (count == 0 || points != nullptr);
}

// Call only with arguments that passed Acceptable. The point tables and their vector are finished
// before the caller starts the table that holds them, since FlatBuffers does not allow nested
// building.
flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::AnnotationPointData>>>
BuildPoints(flatbuffers::FlatBufferBuilder& builder, int screenWidth, int screenHeight, int count,
            const _KestroAnnotationPointData* points)
{
    std::vector<flatbuffers::Offset<fb::AnnotationPointData>> tables;
    tables.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto& p = points[i];
        // Each axis is scaled by its own size: y = 540 on a height of 1080 becomes 4096. Values
        // outside the screen are scaled too, not clamped.
        const float y = p.y * 8192 / screenHeight;
        const float x = p.x * 8192 / screenWidth;
        tables.push_back(fb::CreateAnnotationPointData(builder, static_cast<uint8_t>(p.id), ToWireTouchType(p.touchType), x, y));
    }
    return builder.CreateVector(tables);
}

// Copies the bytes out, because the builder's memory goes away with the builder in the calling
// function.
std::vector<uint8_t> Finish(flatbuffers::FlatBufferBuilder& builder, fb::AnnotationCommandData type,
                            flatbuffers::Offset<void> data)
{
    builder.Finish(fb::CreateAnnotationCommand(builder, fb::AnnotationCmdType_Default, type, data));
    return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

template <typename Vector>
void ReadPoints(const Vector* points, std::vector<_KestroAnnotationPointData>& out)
{
    out.clear();
    if (points == nullptr)
        return;
    out.reserve(points->size());
    for (const auto* p : *points) {
        _KestroAnnotationPointData point {};
        // A null entry still adds a zeroed point, so the count and the positions match the
        // received vector.
        if (p != nullptr) {
            point.id = p->id();
            point.touchType = FromWireTouchType(static_cast<uint8_t>(p->type()));
            point.x = p->x();
            point.y = p->y();
        }
        out.push_back(point);
    }
}

} // namespace

std::vector<uint8_t> BuildPenWrite(int screenWidth, int screenHeight, long color, float penWidth, int count,
                                   const _KestroAnnotationPointData* points)
{
    if (!Acceptable(screenWidth, screenHeight, count, points))
        return {};
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto vector = BuildPoints(builder, screenWidth, screenHeight, count, points);
    // The interface's colour is a 32-bit value; it is widened with its sign.
    const auto colour = static_cast<int64_t>(static_cast<int32_t>(color));
    // The pen width follows the horizontal scale alone: 10 on a screen 1920 wide becomes about
    // 42.67.
    const auto data = fb::CreateAnnotationTouchWriteEventData(builder, colour, penWidth * 8192 / screenWidth, vector);
    return Finish(builder, fb::AnnotationCommandData_AnnotationTouchWriteEventData, data.Union());
}

std::vector<uint8_t> BuildEraser(int screenWidth, int screenHeight, float eraserWidth, int count,
                                 const _KestroAnnotationPointData* points)
{
    if (!Acceptable(screenWidth, screenHeight, count, points))
        return {};
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto vector = BuildPoints(builder, screenWidth, screenHeight, count, points);
    const auto data = fb::CreateAnnotationTouchEraserEventData(builder, eraserWidth * 8192 / screenWidth, vector);
    return Finish(builder, fb::AnnotationCommandData_AnnotationTouchEraserEventData, data.Union());
}

std::vector<uint8_t> BuildStart()
{
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto data = fb::CreateAnnotationStartData(builder);
    return Finish(builder, fb::AnnotationCommandData_AnnotationStartData, data.Union());
}

std::vector<uint8_t> BuildEnd()
{
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto data = fb::CreateAnnotationEndData(builder);
    return Finish(builder, fb::AnnotationCommandData_AnnotationEndData, data.Union());
}

// The length counts the buffer without these 5 bytes: 300 gives 02 00 00 01 2C.
void BuildSendHead(uint32_t length, uint8_t out[5])
{
    out[0] = kSenderLeadByte;
    byte_order::PutBe32(length, out + 1);
}

bool ParseMessage(const uint8_t* data, size_t size, Message& out)
{
    out = Message {};
    // Verification comes before any access, because the generated accessors follow offsets inside
    // the data without checking them.
    flatbuffers::Verifier verifier(data, size);
    if (!fb::VerifyAnnotationCommandBuffer(verifier))
        return false;
    const auto* command = fb::GetAnnotationCommand(data);
    // Stored for every verified command, so a type without a case below still returns true with
    // the other fields at their defaults.
    out.dataType = command->data_type();
    switch (command->data_type()) {
    case fb::AnnotationCommandData_AnnotationTouchWriteEventData:
        if (const auto* write = command->data_as_AnnotationTouchWriteEventData()) {
            // Keeps the low 32 bits and reads them as signed, so 0xFFFF0000 gives -65536 whether
            // the sender widened it with or without its sign.
            out.color = static_cast<int32_t>(static_cast<uint64_t>(write->color()) & 0xffffffffu);
            // Width and points stay in 8192 units; turning them into screen coordinates is left to
            // the user of the Message.
            out.width = write->width();
            ReadPoints(write->points(), out.points);
        }
        break;
    case fb::AnnotationCommandData_AnnotationTouchEraserEventData:
        if (const auto* eraser = command->data_as_AnnotationTouchEraserEventData()) {
            out.width = eraser->width();
            ReadPoints(eraser->points(), out.points);
        }
        break;
    case fb::AnnotationCommandData_AnnotationTouchBeginResultData:
        if (const auto* result = command->data_as_AnnotationTouchBeginResultData())
            out.touchBeginFailed = result->result() != 0;
        break;
    default:
        break;
    }
    return true;
}

bool ReadFrame(const ReadExact& read, std::vector<uint8_t>& buffer, size_t& size)
{
    uint8_t head[4];
    if (!read(head, sizeof head))
        return false;
    const uint32_t length = byte_order::GetBe32(head);
    // Tested before the body is read, so a length can never make the read below run past the
    // buffer. The buffer is not resized; size tells how much of it is valid.
    if (length == 0 || length > kMaxReceivedLength || buffer.size() < length)
        return false;
    if (!read(buffer.data(), length))
        return false;
    size = length;
    return true;
}

} // namespace annotation_messages
