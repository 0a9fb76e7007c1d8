// Length-prefixed framing of the video and audio ports: a 4-byte big-endian length L, then
// L bytes. Built and parsed here only, with every length checked against what was received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace media_framing {

inline constexpr uint32_t kVideoReceiveLimit = 2097152;
inline constexpr uint32_t kAudioReceiveLimit = 102400;
inline constexpr int kMinAudioFrame = 24;
inline constexpr size_t kVideoFrameHeadSize = 28;
inline constexpr size_t kVideoInfoSize = 24;
inline constexpr size_t kAudioFrameHeadSize = 8;
inline constexpr size_t kAudioInfoSize = 11;

// False when n is negative or the length field cannot hold n plus the head.
bool BuildVideoFrameHead(int n, int timestamp, uint8_t out[kVideoFrameHeadSize]);
void BuildVideoInfo(int codec, uint8_t out[kVideoInfoSize]);
bool BuildAudioFrameHead(int n, int timestamp, uint8_t out[kAudioFrameHeadSize]);
void BuildAudioInfo(int format, int sampleRate, int channels, uint8_t out[kAudioInfoSize]);

// Reads exactly n bytes into out; false once the stream has ended or failed.
using ReadExact = std::function<bool(uint8_t* out, size_t n)>;

// kEnd: the stream ended or failed; kBroken: a length over the port's limit, which no
// receiver that keeps the framing sends.
enum class Received { kEnd, kIgnored, kFrame, kInfo, kBroken };

struct Message {
    const uint8_t* data = nullptr; // inside the caller's buffer
    int length = 0;
    int timestamp = 0;
    int a = 0, b = 0, c = 0;
};

// One message from the receiver. buffer must hold the port's receive limit; kEnd and kBroken
// end the channel.
Received ReadVideoMessage(const ReadExact& read, std::vector<uint8_t>& buffer, Message& out);
Received ReadAudioMessage(const ReadExact& read, std::vector<uint8_t>& buffer, Message& out);

} // namespace media_framing
