#include "AudioLevelMeter.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

namespace kestro::emu {

namespace {

constexpr int kPcmFormat = 1;

float SampleMagnitude(const AVFrame* frame, int plane, int index)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const uint8_t* data = frame->extended_data[plane];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT:
        return std::fabs(reinterpret_cast<const float*>(data)[index]);
    case AV_SAMPLE_FMT_S16:
        return std::fabs(reinterpret_cast<const int16_t*>(data)[index] / 32768.0f);
    case AV_SAMPLE_FMT_S32:
        return std::fabs(reinterpret_cast<const int32_t*>(data)[index] / 2147483648.0f);
    default:
        return 0.0f;
    }
}

} // namespace

AudioLevelMeter::AudioLevelMeter()
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    if (!codec)
        return;
    m_context = avcodec_alloc_context3(codec);
    m_parser = av_parser_init(AV_CODEC_ID_MP3);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_parser || !m_frame || !m_packet || avcodec_open2(m_context, codec, nullptr) < 0) {
        avcodec_free_context(&m_context);
        if (m_parser)
            av_parser_close(m_parser);
        m_parser = nullptr;
    }
}

AudioLevelMeter::~AudioLevelMeter()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    if (m_parser)
        av_parser_close(m_parser);
    avcodec_free_context(&m_context);
}

void AudioLevelMeter::setFormat(int format)
{
    std::lock_guard<std::mutex> guard(m_decodeLock);
    m_format = format;
}

void AudioLevelMeter::push(const uint8_t* data, size_t size)
{
    std::lock_guard<std::mutex> guard(m_decodeLock);
    if (m_format == kPcmFormat) {
        float peak = 0.0f;
        for (size_t i = 0; i + 1 < size; i += 2) {
            const auto sample = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
            peak = std::max(peak, std::fabs(sample / 32768.0f));
        }
        note(peak);
        return;
    }
    decodeMp3(data, size);
}

void AudioLevelMeter::decodeMp3(const uint8_t* data, size_t size)
{
    if (!m_context)
        return;
    m_input.assign(data, data + size);
    m_input.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    data = m_input.data();
    while (size > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(m_parser, m_context, &out, &outSize, data, static_cast<int>(size),
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            return;
        data += used;
        size -= static_cast<size_t>(used);
        if (outSize == 0)
            continue;
        m_packet->data = out;
        m_packet->size = outSize;
        if (avcodec_send_packet(m_context, m_packet) < 0)
            continue;
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(m_frame->format));
            const int channels = m_frame->ch_layout.nb_channels;
            const int planes = planar ? channels : 1;
            const int perPlane = planar ? m_frame->nb_samples : m_frame->nb_samples * channels;
            float peak = 0.0f;
            for (int p = 0; p < planes; ++p)
                for (int i = 0; i < perPlane; ++i)
                    peak = std::max(peak, SampleMagnitude(m_frame, p, i));
            note(peak);
            av_frame_unref(m_frame);
        }
    }
}

void AudioLevelMeter::note(float magnitude)
{
    float seen = m_peak.load();
    while (magnitude > seen && !m_peak.compare_exchange_weak(seen, magnitude)) {
    }
}

float AudioLevelMeter::takePeak()
{
    return std::min(m_peak.exchange(0.0f), 1.0f);
}

} // namespace kestro::emu
