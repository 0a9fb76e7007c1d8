// LAME set up as the receivers expect: stereo in, 44100 Hz out, 128 kbit/s, joint stereo,
// quality 3. The input rate follows the capture's mix rate.
#pragma once

#include <cstdint>
#include <vector>

struct lame_global_struct;

class Mp3Encoder {
public:
    Mp3Encoder() = default;
    ~Mp3Encoder() { Close(); }
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    bool Init(int inputRate);
    void Close();
    bool IsOpen() const { return lame != nullptr; }
    // The input rate as LAME holds it; 0 when closed.
    int InputRate() const;
    // Encodes interleaved stereo floats (frames per channel); the MP3 bytes made, or a
    // negative LAME error.
    int Encode(const float* stereo, int frames, std::vector<uint8_t>* out);
    // The last partial frames.
    int Flush(std::vector<uint8_t>* out);
    // Output samples (44100 Hz) that a decoder plays before the first input sample: LAME's
    // encoder delay and the decoder's own; 0 when closed.
    int CodecDelay() const;

private:
    lame_global_struct* lame = nullptr;
};
