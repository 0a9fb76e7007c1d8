#include "audio/Mp3Encoder.h"

#include <lame/lame.h>

namespace {
constexpr int kOutputRate = 44100;
constexpr int kBitRate = 128;
constexpr int kQuality = 3;
constexpr int kFlushBytes = 7200;
// A layer III decoder's synthesis delay, in samples.
constexpr int kDecoderDelay = 529;
} // namespace

bool Mp3Encoder::Init(int inputRate)
{
    // A second Init replaces the encoder; without this the old one would leak.
    Close();
    lame = lame_init();
    if (!lame)
        return false;
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, inputRate);
    lame_set_out_samplerate(lame, kOutputRate);
    lame_set_brate(lame, kBitRate);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_quality(lame, kQuality);
    // A stream has no file to write a summary tag back into: no blank first frame for it.
    lame_set_bWriteVbrTag(lame, 0);
    // Fixes the settings above, so they must all be made before it. On failure the encoder is
    // closed, and InputRate answers 0.
    if (lame_init_params(lame) < 0) {
        Close();
        return false;
    }
    return true;
}

void Mp3Encoder::Close()
{
    if (lame) {
        lame_close(lame);
        lame = nullptr;
    }
}

int Mp3Encoder::InputRate() const
{
    return lame ? lame_get_in_samplerate(lame) : 0;
}

int Mp3Encoder::CodecDelay() const
{
    return lame ? lame_get_encoder_delay(lame) + kDecoderDelay : 0;
}

int Mp3Encoder::Encode(const float* stereo, int frames, std::vector<uint8_t>* out)
{
    if (!lame || frames < 0)
        return -1;
    // LAME's own bound for its output: 1.25 times the samples plus 7200 bytes.
    out->resize(static_cast<size_t>(frames) * 5 / 4 + 7200);
    // For 1000 frames the room is 1250 + 7200 = 8450 bytes.
    const int made = lame_encode_buffer_interleaved_ieee_float(lame, stereo, frames, out->data(),
        static_cast<int>(out->size()));
    // An error or no output leaves the vector empty. 0 is normal, as LAME gathers input until a
    // frame is full.
    out->resize(made > 0 ? static_cast<size_t>(made) : 0);
    return made;
}

int Mp3Encoder::Flush(std::vector<uint8_t>* out)
{
    if (!lame)
        return -1;
    out->resize(kFlushBytes);
    const int made = lame_encode_flush(lame, out->data(), kFlushBytes);
    out->resize(made > 0 ? static_cast<size_t>(made) : 0);
    return made;
}
