// The receiver's side of the video and audio ports: parses what the sender wrote (4-byte
// big-endian length, then the body) and builds the messages a receiver sends during mirror-back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro::emu {

struct VideoMessage {
    bool info = false;
    int codec = 0;              // info only
    bool reservedZero = true;   // frame bytes 0..19, info bytes 2..19
    uint32_t timestamp = 0;
    std::vector<uint8_t> data;  // the encoded frame
};

struct AudioMessage {
    bool info = false;
    int format = 0, sampleRate = 0, channels = 0;
    bool reservedZero = true;   // info bytes 0..3
    uint32_t timestamp = 0;
    std::vector<uint8_t> data;
};

// Split a recorded stream into messages; false when a message is malformed or the stream
// stops inside one (a frame cut short).
bool ParseSentVideo(const std::vector<uint8_t>& stream, std::vector<VideoMessage>& out);
bool ParseSentAudio(const std::vector<uint8_t>& stream, std::vector<AudioMessage>& out);
// The length field that opens every video and audio message.
uint32_t MessageLength(const uint8_t* head);
// One audio message's body (what follows its length field); false when it is neither an
// information message nor a frame.
bool ParseAudioBody(const uint8_t* body, uint32_t length, AudioMessage& out);
// The frames' payloads one after another: an H.264 elementary stream for a decoder.
std::vector<uint8_t> VideoPayload(const std::vector<VideoMessage>& messages);

// Receiver to sender.
std::vector<uint8_t> VideoFrameMessage(const std::vector<uint8_t>& data, uint32_t timestamp);
std::vector<uint8_t> VideoInfoMessage(uint8_t a, uint8_t b, uint8_t c);
std::vector<uint8_t> AudioFrameMessage(const std::vector<uint8_t>& data, uint32_t timestamp);
// An audio information message of the given length (1 to 23) and first byte.
std::vector<uint8_t> AudioInfoMessage(uint8_t first, uint8_t format, uint8_t rate, uint8_t channels, uint32_t length = 4);
// A length field followed by length bytes of filler (capped at fill bytes actually written).
std::vector<uint8_t> LengthPrefixed(uint32_t length, size_t fill);

} // namespace kestro::emu
