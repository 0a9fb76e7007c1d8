/*
 * Wraps one libswresample context that Init builds, Convert feeds and Free drops. The converter
 * keeps samples between calls, so the input must come in stream order.
 */
#include "audio/AudioResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

bool AudioResampler::Init(int inCh, AVSampleFormat inFmt, int inR, int outCh, AVSampleFormat outFmt, int outR)
{
    // Lets Init be called again with other settings; a refused call leaves no old context behind.
    Free();
    if (inCh < 1 || outCh < 1 || inR < 1 || outR < 1)
        return false;
    inChannels = inCh;
    inFormat = inFmt;
    inRate = inR;
    outChannels = outCh;
    outFormat = outFmt;
    outRate = outR;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    const int made = swr_alloc_set_opts2(&context, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || !context || swr_init(context) < 0) {
        Free();
        return false;
    }
    return true;
}

int AudioResampler::Convert(const uint8_t* data, int bytes, const uint8_t** out, int* outBytes)
{
    if (!context)
        return -1;
    const int inSize = av_get_bytes_per_sample(inFormat) * inChannels;
    // Counts samples per channel: 3840 bytes of stereo float are 480, at 8 bytes each.
    const int inSamples = bytes / inSize;
    // Room for what the converter still holds plus this input at the output rate: sized by
    // the input count alone, upsampling would leave a growing backlog inside the converter.
    const int64_t room = av_rescale_rnd(swr_get_delay(context, inRate) + inSamples, outRate, inRate, AV_ROUND_UP);
    // Going from 44100 to 48000 with nothing held back, 480 samples need 522.4, rounded up to 523.
    // As 16-bit stereo that is 2092 bytes; alignment 1 means no padding.
    const int size = av_samples_get_buffer_size(nullptr, outChannels, static_cast<int>(room), outFormat, 1);
    if (size < 0)
        return -2;
    output.resize(static_cast<size_t>(size));
    // One plane each way, so only interleaved formats fit.
    uint8_t* planes[1] = {output.data()};
    const uint8_t* inputs[1] = {data};
    const int converted = swr_convert(context, planes, static_cast<int>(room), inputs, inSamples);
    if (converted < 0)
        return -2;
    if (out)
        *out = output.data();
    // Counts what was really made, which can be less than the room.
    if (outBytes)
        *outBytes = converted * av_get_bytes_per_sample(outFormat) * outChannels;
    return converted;
}

void AudioResampler::Free()
{
    // Also sets context to null, so a repeated call does nothing.
    swr_free(&context);
}

int64_t AudioResampler::Delay() const
{
    return context ? swr_get_delay(context, inRate) : 0;
}
