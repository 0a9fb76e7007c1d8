// The sound's level at the receiver: decodes what the audio port carries (MP3 frames through
// libavcodec, or 16-bit PCM) and keeps the peak since the window last asked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

namespace kestro::emu {

class AudioLevelMeter {
public:
    AudioLevelMeter();
    ~AudioLevelMeter();
    AudioLevelMeter(const AudioLevelMeter&) = delete;
    AudioLevelMeter& operator=(const AudioLevelMeter&) = delete;

    // The format byte of the sender's information message (1 PCM, 2 MP3).
    void setFormat(int format);
    // One frame's data, from an audio connection's thread (a reconnecting sender may have two).
    void push(const uint8_t* data, size_t size);
    // Peak sample magnitude (0 to 1) since the last call, from the window's thread.
    float takePeak();

private:
    void decodeMp3(const uint8_t* data, size_t size);
    void note(float magnitude);

    std::mutex m_decodeLock; // the format and the decoder
    int m_format = 2;
    AVCodecContext* m_context = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<uint8_t> m_input; // the frame with the zeroed padding the parser reads past its end
    std::atomic<float> m_peak { 0.0f };
};

} // namespace kestro::emu
