/*
 * Turns BGRX screen pictures into H.264 packets through libavcodec, on the GPU by VA-API or on the
 * CPU by libx264. ProbeBackend picks the back-end, and Open builds the codec context for it along
 * with a reusable picture in the encoder's software format. Encode scales into that picture,
 * copies it to a GPU surface when VA-API is used, sends it, and lets Drain collect the finished
 * packets. An Open that fails part-way ends in Close, as does the destructor, so no half-built
 * encoder stays behind.
 */
#include "H264Encoder.h"

#include <glob.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

bool SoftwareBackendWanted()
{
    const char* wanted = std::getenv("KESTRO_HWENC_BACKEND");
    return wanted && std::strcmp(wanted, "software") == 0;
}

std::vector<std::string> RenderNodes()
{
    std::vector<std::string> nodes;
    glob_t found{};
    if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            nodes.emplace_back(found.gl_pathv[i]);
    }
    globfree(&found);
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

const char* X264Preset(int mode)
{
    // It stands in for a GPU: the faster presets, so that it leaves the CPU to the rest.
    static const char* const presets[] = {"ultrafast", "ultrafast", "ultrafast", "superfast"};
    return presets[std::clamp(mode, 0, 3)];
}

} // namespace

BackendChoice ProbeBackend()
{
    BackendChoice choice;
    // Asking for software never falls back to VA-API: without libx264 the choice stays None.
    if (SoftwareBackendWanted()) {
        if (avcodec_find_encoder_by_name("libx264")) {
            choice.backend = EncodeBackend::Software;
            choice.encoder = "libx264";
        }
        return choice;
    }
    if (!avcodec_find_encoder_by_name("h264_vaapi"))
        return choice;
    // A driver may expose the device without an H.264 encode entry point: only a real open
    // of the encoder tells.
    for (const std::string& node : RenderNodes()) {
        // Each node gets a trial open at 640x480, 30 frames a second and 1 Mbit/s; the trial's
        // destructor releases the device before the next node is tried.
        BackendChoice candidate{EncodeBackend::Vaapi, node, "h264_vaapi"};
        H264Encoder trial;
        if (trial.Open(candidate, EncodeSettings{640, 480, 30, 1000000, 0}))
            return candidate;
    }
    return choice;
}

H264Encoder::~H264Encoder()
{
    Close();
}

bool H264Encoder::Open(const BackendChoice& choice, const EncodeSettings& settings)
{
    Close();
    if (settings.width <= 0 || settings.height <= 0 || settings.frameRate <= 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder.c_str());
    if (!codec)
        return false;
    backend = choice.backend;
    const AVPixelFormat softwareFormat = backend == EncodeBackend::Vaapi ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    if (backend == EncodeBackend::Vaapi) {
        if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, choice.device.c_str(), nullptr, 0) < 0) {
            Close();
            return false;
        }
        frames = av_hwframe_ctx_alloc(device);
        if (!frames) {
            Close();
            return false;
        }
        // The frames context must be filled in before av_hwframe_ctx_init: format is the GPU
        // surface, sw_format the layout of the pictures uploaded into it.
        auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
        framesContext->format = AV_PIX_FMT_VAAPI;
        framesContext->sw_format = softwareFormat;
        framesContext->width = settings.width;
        framesContext->height = settings.height;
        framesContext->initial_pool_size = 8;
        if (av_hwframe_ctx_init(frames) < 0) {
            Close();
            return false;
        }
    }
    context = avcodec_alloc_context3(codec);
    if (!context) {
        Close();
        return false;
    }
    context->width = settings.width;
    context->height = settings.height;
    context->time_base = AVRational{1, settings.frameRate};
    context->framerate = AVRational{settings.frameRate, 1};
    // At most 150 pictures from one key picture to the next at 30 frames a second, which is five
    // seconds at full rate and longer when the caller skips pictures.
    context->gop_size = settings.frameRate * 5;
    // No reordering, so a picture never waits for a later one before it can be coded.
    context->max_b_frames = 0;
    context->bit_rate = settings.bitRate;
    context->rc_max_rate = settings.bitRate;
    // Half a second of buffer: the picture follows the screen without long quality swings.
    context->rc_buffer_size = static_cast<int>(std::min<int64_t>(settings.bitRate / 2, INT32_MAX));
    context->profile = FF_PROFILE_H264_MAIN;
    if (backend == EncodeBackend::Vaapi) {
        context->pix_fmt = AV_PIX_FMT_VAAPI;
        // A reference of the context's own, freed with it; Close drops the one in frames
        // separately.
        context->hw_frames_ctx = av_buffer_ref(frames);
        av_opt_set(context->priv_data, "rc_mode", "VBR", 0);
        av_opt_set_int(context->priv_data, "async_depth", 1, 0);
    } else {
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // Sliced threads (zero latency): a frame's slices are coded in parallel. A fixed count:
        // libavcodec's automatic one gives x264 a single thread here.
        context->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        av_opt_set(context->priv_data, "preset", X264Preset(settings.mode), 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
        // No statistics on stderr at every close.
        av_opt_set(context->priv_data, "x264-params", "log=-1", 0);
    }
    if (avcodec_open2(context, codec, nullptr) < 0) {
        Close();
        return false;
    }
    picture = av_frame_alloc();
    if (!picture) {
        Close();
        return false;
    }
    picture->format = softwareFormat;
    picture->width = settings.width;
    picture->height = settings.height;
    if (av_frame_get_buffer(picture, 0) < 0) {
        Close();
        return false;
    }
    return true;
}

// Works from any half-open state: each call accepts null, and all but sws_freeContext reset the
// pointer they are given, so scaler is cleared by hand and a second Close does nothing.
void H264Encoder::Close()
{
    avcodec_free_context(&context);
    av_buffer_unref(&frames);
    av_buffer_unref(&device);
    av_frame_free(&picture);
    sws_freeContext(scaler);
    scaler = nullptr;
    backend = EncodeBackend::None;
}

bool H264Encoder::Encode(const uint8_t* bgrx, int stride, int width, int height, int64_t pts,
                         std::vector<AVPacket*>* out)
{
    if (!context)
        return false;
    // The scaler is reused while the sizes stay the same and rebuilt when the source size changes,
    // so the screen may change resolution without reopening the encoder.
    scaler = sws_getCachedContext(scaler, width, height, AV_PIX_FMT_BGR0, picture->width, picture->height,
                                  static_cast<AVPixelFormat>(picture->format), SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
    // The encoder may still hold a reference to the last picture; in that case this gives picture
    // a new buffer instead of letting the scaler overwrite the shared one.
    if (!scaler || av_frame_make_writable(picture) < 0)
        return false;
    const uint8_t* source[4] = {bgrx, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler, source, strides, 0, height, picture->data, picture->linesize);
    picture->pts = pts;

    int sent;
    if (backend == EncodeBackend::Vaapi) {
        AVFrame* surface = av_frame_alloc();
        if (!surface)
            return false;
        sent = av_hwframe_get_buffer(frames, surface, 0);
        if (sent >= 0)
            sent = av_hwframe_transfer_data(surface, picture, 0);
        if (sent >= 0) {
            surface->pts = pts;
            sent = avcodec_send_frame(context, surface);
        }
        av_frame_free(&surface);
    } else {
        sent = avcodec_send_frame(context, picture);
    }
    // EAGAIN is not a failure: the encoder took no picture because output is waiting, and Drain
    // empties it for the next.
    if (sent < 0 && sent != AVERROR(EAGAIN))
        return false;
    return Drain(out);
}

// Packets go to out one by one and belong to the caller from then on, even when a later step
// returns false. EAGAIN, meaning that the encoder needs more input, is the usual end and counts as
// success, with or without packets.
bool H264Encoder::Drain(std::vector<AVPacket*>* out)
{
    for (;;) {
        AVPacket* packet = av_packet_alloc();
        if (!packet)
            return false;
        const int got = avcodec_receive_packet(context, packet);
        if (got < 0) {
            av_packet_free(&packet);
            return got == AVERROR(EAGAIN) || got == AVERROR_EOF;
        }
        out->push_back(packet);
    }
}
