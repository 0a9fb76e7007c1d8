// Interleaved sample conversion with libswresample: rate, format and channel count. Used for
// the 16-bit PCM output (audio format 0).
#pragma once

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <vector>

struct SwrContext;

class AudioResampler {
public:
    AudioResampler() = default;
    ~AudioResampler() { Free(); }
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    bool Init(int inChannels, AVSampleFormat inFormat, int inRate, int outChannels, AVSampleFormat outFormat, int outRate);
    // Converts bytes of interleaved input; out points into the resampler's own buffer until the
    // next call. Answers the samples per channel made, -1 without a context, -2 on an error.
    int Convert(const uint8_t* data, int bytes, const uint8_t** out, int* outBytes);
    void Free();
    // Samples per channel held back inside the converter, at the input rate.
    int64_t Delay() const;

private:
    SwrContext* context = nullptr;
    int inChannels = 2;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_S16;
    int inRate = 44100;
    int outChannels = 2;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_S16;
    int outRate = 44100;
    std::vector<uint8_t> output;
};
