/*
 * Reads recorded annotation frames into plain structs and builds frames for the opposite
 * direction. Parsing walks the stream frame by frame and verifies each buffer before reading a
 * field from it. The builders first make the points, then the data table, and then pass through
 * Frame, which wraps the table in a command, finishes the buffer and has RawFrame put the length
 * in front. The two directions are framed differently, so a built frame can't be fed back to the
 * parser.
 */
#include "AnnotationReceiver.h"

#include "annotation_generated.h"

namespace kestro::emu {
namespace fb = com::vemro::ombrel::annotation::commands;
namespace {

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

template <typename Vector>
void ReadPoints(const Vector* points, std::vector<AnnotationPoint>& out)
{
    if (points == nullptr)
        return;
    // FlatBuffers leaves out a scalar that equals its default, and type() then answers the
    // default; CheckField tells whether the sender wrote the field.
    for (const auto* p : *points)
        out.push_back({ p->id(), static_cast<uint8_t>(p->type()), p->x(), p->y(),
                        reinterpret_cast<const flatbuffers::Table*>(p)->CheckField(fb::AnnotationPointData::VT_TYPE) });
}

flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::AnnotationPointData>>>
WritePoints(flatbuffers::FlatBufferBuilder& builder, const std::vector<AnnotationPoint>& points)
{
    // FlatBuffers can't nest building, so every point table is finished before the vector of their
    // offsets is begun.
    std::vector<flatbuffers::Offset<fb::AnnotationPointData>> tables;
    for (const auto& p : points)
        tables.push_back(fb::CreateAnnotationPointData(builder, p.id, static_cast<fb::AnnotationTouchType>(p.type), p.x, p.y));
    return builder.CreateVector(tables);
}

std::vector<uint8_t> Frame(flatbuffers::FlatBufferBuilder& builder, fb::AnnotationCommandData type, flatbuffers::Offset<void> data)
{
    builder.Finish(fb::CreateAnnotationCommand(builder, fb::AnnotationCmdType_Default, type, data));
    std::vector<uint8_t> bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    return RawFrame(static_cast<uint32_t>(bytes.size()), bytes);
}

} // namespace

bool ParseSentAnnotations(const std::vector<uint8_t>& stream, std::vector<SentAnnotation>& out)
{
    out.clear();
    size_t at = 0;
    while (at < stream.size()) {
        // Five bytes are the marker and the length, so a shorter remainder can't hold a header.
        if (stream.size() - at < 5 || stream[at] != 2)
            return false;
        const uint32_t length = Be32(stream.data() + at + 1);
        at += 5;
        // Subtracting from the size, which at never exceeds, can't wrap, whereas adding a huge
        // length to at could where size_t has 32 bits.
        if (stream.size() - at < length)
            return false;
        SentAnnotation m;
        m.buffer.assign(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + length));
        at += length;
        flatbuffers::Verifier verifier(m.buffer.data(), m.buffer.size());
        // The accessors below follow offsets found in the buffer without checking them, so nothing
        // may be read before this passes.
        if (!fb::VerifyAnnotationCommandBuffer(verifier))
            return false;
        const auto* command = fb::GetAnnotationCommand(m.buffer.data());
        m.cmdType = command->cmd_type();
        m.dataType = command->data_type();
        if (const auto* write = command->data_as_AnnotationTouchWriteEventData()) {
            m.color = write->color();
            m.width = write->width();
            ReadPoints(write->points(), m.points);
        } else if (const auto* eraser = command->data_as_AnnotationTouchEraserEventData()) {
            m.width = eraser->width();
            // Other data types are kept with their type numbers and no points; only a command
            // without a data table is refused.
            ReadPoints(eraser->points(), m.points);
        } else if (command->data() == nullptr) {
            return false;
        }
        out.push_back(std::move(m));
    }
    return true;
}

std::vector<uint8_t> PenWriteFrame(int64_t color, float width, const std::vector<AnnotationPoint>& points)
{
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto vector = WritePoints(builder, points);
    const auto data = fb::CreateAnnotationTouchWriteEventData(builder, color, width, vector);
    return Frame(builder, fb::AnnotationCommandData_AnnotationTouchWriteEventData, data.Union());
}

std::vector<uint8_t> EraserFrame(float width, const std::vector<AnnotationPoint>& points)
{
    flatbuffers::FlatBufferBuilder builder(1024);
    const auto vector = WritePoints(builder, points);
    const auto data = fb::CreateAnnotationTouchEraserEventData(builder, width, vector);
    return Frame(builder, fb::AnnotationCommandData_AnnotationTouchEraserEventData, data.Union());
}

std::vector<uint8_t> TouchBeginResultFrame(std::optional<uint8_t> result)
{
    flatbuffers::FlatBufferBuilder builder(1024);
    // A given result is written even when it equals the schema's default; without one, the 0
    // passed below is left out if it is the default.
    if (result)
        builder.ForceDefaults(true);
    const auto data = fb::CreateAnnotationTouchBeginResultData(builder, result.value_or(0));
    // Switched off again before Frame, so that the enclosing command is built like those of the
    // other frames.
    builder.ForceDefaults(false);
    return Frame(builder, fb::AnnotationCommandData_AnnotationTouchBeginResultData, data.Union());
}

std::vector<uint8_t> BareFrame(uint8_t dataType)
{
    flatbuffers::FlatBufferBuilder builder(1024);
    return Frame(builder, static_cast<fb::AnnotationCommandData>(dataType), 0);
}

std::vector<uint8_t> RawFrame(uint32_t length, const std::vector<uint8_t>& bytes)
{
    // The prefix is the caller's length, whatever bytes holds, so a frame can announce more or
    // less than it carries. A length of 300 gives 0, 0, 1, 44.
    std::vector<uint8_t> out { static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length) };
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace kestro::emu
