#include "MirrorbackStream.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace kestro::emu {

void RgbToYuv(uint32_t rgb, uint8_t& y, uint8_t& u, uint8_t& v)
{
    const double r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    auto clamp = [](double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); };
    y = clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    u = clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
    v = clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
}

MirrorbackStream::MirrorbackStream(int width, int height, int frameRate) : m_width(width), m_height(height)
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
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational { 1, frameRate };
    context->framerate = AVRational { frameRate, 1 };
    context->gop_size = 600;
    context->max_b_frames = 0;
    context->thread_count = 1;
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
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = width;
    m_frame->height = height;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        av_frame_free(&m_frame);
        avcodec_free_context(&context);
        return;
    }
    m_context = context;
}

MirrorbackStream::~MirrorbackStream()
{
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

std::vector<uint8_t> MirrorbackStream::encode(uint32_t rgb)
{
    std::vector<uint8_t> out;
    if (!m_context || av_frame_make_writable(m_frame) < 0)
        return out;
    uint8_t y = 0, u = 0, v = 0;
    RgbToYuv(rgb, y, u, v);
    for (int row = 0; row < m_height; ++row)
        memset(m_frame->data[0] + row * m_frame->linesize[0], y, m_width);
    for (int row = 0; row < m_height / 2; ++row) {
        memset(m_frame->data[1] + row * m_frame->linesize[1], u, m_width / 2);
        memset(m_frame->data[2] + row * m_frame->linesize[2], v, m_width / 2);
    }
    m_frame->pts = m_pts++;
    if (avcodec_send_frame(m_context, m_frame) < 0)
        return out;
    AVPacket* packet = av_packet_alloc();
    while (packet && avcodec_receive_packet(m_context, packet) == 0) {
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return out;
}

} // namespace kestro::emu
