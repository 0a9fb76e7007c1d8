// The receiver's screen during mirror-back: solid-colour pictures encoded as H.264 access units
// (Annex B, low delay) the way a receiver streams them: each mirror-back opens with an IDR picture
// carrying its SPS and PPS, and every key frame carries them, so a decoder may join at any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;

namespace kestro::emu {

class MirrorbackStream {
public:
    // Width and height even; ok() is false when no H.264 encoder is available. fullChroma
    // encodes 4:4:4 instead of 4:2:0, as some receivers may.
    MirrorbackStream(int width, int height, int frameRate = 30, bool fullChroma = false);
    ~MirrorbackStream();
    MirrorbackStream(const MirrorbackStream&) = delete;
    MirrorbackStream& operator=(const MirrorbackStream&) = delete;

    bool ok() const { return m_context != nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // One access unit of a picture filled with 0xRRGGBB; empty when the encoder failed.
    std::vector<uint8_t> encode(uint32_t rgb);
    // One access unit of a desktop-like picture at step index: striped text rows over a smooth
    // background with one travelling window; with fullMotion the background drifts too.
    std::vector<uint8_t> encodeMoving(int index, bool fullMotion = false);
    // A new mirror-back starts: the next access unit is an IDR picture with SPS and PPS, as a
    // receiver opens every stream it sends, whatever the sender's decoder saw before.
    void restart() { m_restart = true; }

private:
    std::vector<uint8_t> encodeCurrent();
    // Remembers the parameter sets of an access unit, or puts the remembered ones in front of a
    // key frame that lacks them.
    void carryParameterSets(std::vector<uint8_t>& unit, bool key);

    int m_width;
    int m_height;
    int m_chromaShift;
    int64_t m_pts = 0;
    bool m_restart = false;
    std::vector<uint8_t> m_parameterSets; // SPS and PPS NAL units with their start codes
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
};

// BT.601 limited-range Y, U, V of 0xRRGGBB.
void RgbToYuv(uint32_t rgb, uint8_t& y, uint8_t& u, uint8_t& v);

} // namespace kestro::emu
