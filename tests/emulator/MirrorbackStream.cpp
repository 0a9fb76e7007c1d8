/*
 * Draws synthetic pictures into one reused YUV frame and encodes each to H.264 with libavcodec.
 * The constructor sets up encoder and frame together or leaves the object not ok, in which case
 * both encode methods return nothing. They fill the planes and hand over to encodeCurrent, which
 * stamps the time, forces a key picture after restart and collects the packets. Each packet then
 * goes through carryParameterSets, which depends on the parameter sets remembered from earlier
 * ones, so pictures must be encoded in stream order.
 */
#include "MirrorbackStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace kestro::emu {

void RgbToYuv(uint32_t rgb, uint8_t& y, uint8_t& u, uint8_t& v)
{
    const double r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    // Adding 0.5 before the cast rounds to nearest. Red 0xff0000 gives y = 16 + 65.535 = 81.535,
    // stored as 82, and v = 239.945, stored as 240.
    auto clamp = [](double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); };
    y = clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    u = clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
    v = clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
}

MirrorbackStream::MirrorbackStream(int width, int height, int frameRate, bool fullChroma)
    : m_width(width), m_height(height), m_chromaShift(fullChroma ? 0 : 1)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return;
    context->width = width;
    context->height = height;
    context->pix_fmt = fullChroma ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    // One tick is one picture, which is why encodeCurrent can simply count m_pts up by one.
    context->time_base = AVRational { 1, frameRate };
    context->framerate = AVRational { frameRate, 1 };
    // Regular key frames are rare, one in 600 pictures or 20 seconds at 30 per second, so a new
    // stream relies on restart() for its opening key picture.
    context->gop_size = 600;
    context->max_b_frames = 0;
    context->thread_count = 1;
    // The results are ignored, so a fallback encoder that lacks these options can still be opened.
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return;
    }
    m_frame = av_frame_alloc();
    if (!m_frame) {
        avcodec_free_context(&context);
        return;
    }
    m_frame->format = context->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        av_frame_free(&m_frame);
        avcodec_free_context(&context);
        return;
    }
    // Set last, so that ok() is true only when the frame and its buffers exist too.
    m_context = context;
}

MirrorbackStream::~MirrorbackStream()
{
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

std::vector<uint8_t> MirrorbackStream::encode(uint32_t rgb)
{
    // The encoder may still hold a reference to the buffers of the previous picture; this gives
    // the frame its own copy before it is overwritten.
    if (!m_context || av_frame_make_writable(m_frame) < 0)
        return {};
    uint8_t y = 0, u = 0, v = 0;
    RgbToYuv(rgb, y, u, v);
    // Rows are filled one by one because linesize can be larger than the width through alignment
    // padding.
    for (int row = 0; row < m_height; ++row)
        memset(m_frame->data[0] + row * m_frame->linesize[0], y, m_width);
    // At 640x480 the chroma planes are 320x240 with a shift of 1, and full size with a shift of 0.
    for (int row = 0; row < m_height >> m_chromaShift; ++row) {
        memset(m_frame->data[1] + row * m_frame->linesize[1], u, m_width >> m_chromaShift);
        memset(m_frame->data[2] + row * m_frame->linesize[2], v, m_width >> m_chromaShift);
    }
    return encodeCurrent();
}

std::vector<uint8_t> MirrorbackStream::encodeMoving(int index, bool fullMotion)
{
    if (!m_context || av_frame_make_writable(m_frame) < 0)
        return {};
    const int boxSize = std::min(m_width, m_height) / 3;
    // The window wraps before it would leave the picture. At 640x360 it is 120 wide, so step 33
    // puts it at x = 528 % 520 = 8 and y = 297 % 240 = 57.
    const int boxX = (index * 16) % std::max(1, m_width - boxSize), boxY = (index * 9) % std::max(1, m_height - boxSize);
    // Four per step moves the luma gradient by exactly one level, since it is shifted right by 2
    // below.
    const int drift = fullMotion ? index * 4 : 0;
    for (int row = 0; row < m_height; ++row) {
        uint8_t* line = m_frame->data[0] + row * m_frame->linesize[0];
        for (int col = 0; col < m_width; ++col) {
            const bool box = col >= boxX && col < boxX + boxSize && row >= boxY && row < boxY + boxSize;
            // A desktop-like picture: smooth background, striped "text" rows, one moving window.
            const bool text = (row / 24) % 3 == 1 && ((col / 8 + row / 24) % 5) != 0 && ((col ^ row) & 4);
            // The window covers text, and text covers background. The background stays within 60
            // to 187, apart from both 40 and 235.
            line[col] = box ? 235 : text ? 40 : static_cast<uint8_t>(60 + ((col + row + drift) >> 2) % 128);
        }
    }
    for (int row = 0; row < m_height >> m_chromaShift; ++row) {
        for (int col = 0; col < m_width >> m_chromaShift; ++col) {
            m_frame->data[1][row * m_frame->linesize[1] + col] = static_cast<uint8_t>(96 + (((col + drift) >> 3) & 0x3f));
            m_frame->data[2][row * m_frame->linesize[2] + col] = static_cast<uint8_t>(96 + ((row >> 3) & 0x3f));
        }
    }
    return encodeCurrent();
}

std::vector<uint8_t> MirrorbackStream::encodeCurrent()
{
    std::vector<uint8_t> out;
    m_frame->pts = m_pts++;
    m_frame->pict_type = m_restart ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(m_context, m_frame);
    m_frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (sent < 0)
        return out;
    // Cleared only after the encoder took the picture, so a failed send leaves the key picture
    // request for the next call.
    m_restart = false;
    AVPacket* packet = av_packet_alloc();
    while (packet && avcodec_receive_packet(m_context, packet) == 0) {
        std::vector<uint8_t> unit(packet->data, packet->data + packet->size);
        carryParameterSets(unit, (packet->flags & AV_PKT_FLAG_KEY) != 0);
        out.insert(out.end(), unit.begin(), unit.end());
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return out;
}

void MirrorbackStream::carryParameterSets(std::vector<uint8_t>& unit, bool key)
{
    // The NAL units of an Annex B access unit: [start, end) of each, start code included.
    std::vector<std::pair<size_t, size_t>> nals;
    for (size_t i = 0; i + 3 <= unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1)
            continue;
        // A zero before 00 00 01 belongs to a four-byte start code, so it goes with this unit and
        // not the end of the previous one.
        const size_t start = i > 0 && unit[i - 1] == 0 ? i - 1 : i;
        if (!nals.empty())
            nals.back().second = start;
        // The end is provisional: the next start code found moves it, and the last unit keeps the
        // end of the buffer.
        nals.emplace_back(start, unit.size());
        i += 2;
    }
    std::vector<uint8_t> sets;
    bool hasSps = false;
    for (const auto& [start, end] : nals) {
        size_t header = start;
        while (header < end && unit[header] == 0)
            ++header;
        if (header + 1 >= end)
            continue;
        // The low five bits are the NAL unit type: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS) and 0x65
        // gives 5 (IDR slice).
        const int type = unit[header + 1] & 0x1f;
        if (type == 5)
            key = true;
        if (type == 7 || type == 8) {
            hasSps = hasSps || type == 7;
            sets.insert(sets.end(), unit.begin() + start, unit.begin() + end);
        }
    }
    // A unit with its own SPS replaces the remembered sets and stays unchanged; a PPS alone does
    // not replace them.
    if (hasSps)
        m_parameterSets = std::move(sets);
    else if (key && !m_parameterSets.empty())
        unit.insert(unit.begin(), m_parameterSets.begin(), m_parameterSets.end());
}

} // namespace kestro::emu
