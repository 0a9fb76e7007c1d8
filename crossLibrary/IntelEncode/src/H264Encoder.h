// H.264 through libavcodec: h264_vaapi with frames uploaded to the GPU, or libx264.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

enum class EncodeBackend { None, Vaapi, Software };

struct BackendChoice {
    EncodeBackend backend = EncodeBackend::None;
    std::string device; // the render node for VA-API
    std::string encoder;
};

// The back-end this machine offers: the software one when KESTRO_HWENC_BACKEND is
// "software", else the first render node whose driver opens an H.264 encoder.
BackendChoice ProbeBackend();

struct EncodeSettings {
    int width = 0;
    int height = 0;
    int frameRate = 30;
    int64_t bitRate = 0;
    int mode = 0; // 0 fastest .. 3 best quality
};

class H264Encoder {
public:
    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    bool Open(const BackendChoice& choice, const EncodeSettings& settings);
    void Close();
    // Scales a packed BGRX picture to the encode size and encodes it; the packets it made are
    // appended (the caller owns them). False on an encoder failure.
    bool Encode(const uint8_t* bgrx, int stride, int width, int height, int64_t pts, std::vector<AVPacket*>* out);

private:
    bool Drain(std::vector<AVPacket*>* out);

    EncodeBackend backend = EncodeBackend::None;
    AVCodecContext* context = nullptr;
    AVBufferRef* device = nullptr;
    AVBufferRef* frames = nullptr;
    AVFrame* picture = nullptr; // the scaled picture in the encoder's software format
    SwsContext* scaler = nullptr;
};
