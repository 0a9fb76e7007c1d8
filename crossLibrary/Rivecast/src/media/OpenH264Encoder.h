// One OpenH264 encoder instance. OpenH264 is loaded at run time by name; without it no
// encoder exists and every encode yields nothing.
//
// Threads: one object is used by one thread at a time (the pipeline's consumer thread).
// The process-wide entry points are resolved under a lock, so encoders on several threads
// may be initialised at once.
//
// Packets: each NAL unit of an access unit is copied into its own malloc'ed buffer that
// starts with its 4-byte start code. The caller owns and free()s every packet it receives
// (the first through EncodeFrame's out pointer, the rest from NextPacket). Packets of a frame
// that the caller did not take are freed by the next EncodeFrame or by Destroy.
//
// The library tried first is "libopenh264.so.7", then "libopenh264.so". The environment
// variable KESTRO_OPENH264_LIBRARY, when set, names the only library tried (an empty value or
// a missing file hides OpenH264).
#pragma once

#include <wels/codec_app_def.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class ISVCEncoder;

class OpenH264Encoder {
public:
    OpenH264Encoder() = default;
    ~OpenH264Encoder();
    OpenH264Encoder(const OpenH264Encoder&) = delete;
    OpenH264Encoder& operator=(const OpenH264Encoder&) = delete;

    // Creates (when absent) and configures the encoder; gop is the key-frame interval in
    // seconds, bitRate 0 means 4000000 bit/s. Failures leave the encoder absent and are logged.
    void Init(int width, int height, float frameRate, int gop, int bitRate);
    // Encodes one I420 picture. Returns the size of the access unit's first packet (handed out
    // through firstPacket), 0 when the frame produced nothing.
    int EncodeFrame(uint8_t** firstPacket, int width, int height,
                    const uint8_t* y, int yStride, const uint8_t* u, int uStride,
                    const uint8_t* v, int vStride);
    // The next packet of the last encoded frame; 0 when none is left.
    int NextPacket(uint8_t** packet);
    // Asks for an intra frame next (idr: an IDR picture). Nothing without an encoder.
    void ForceIntraFrame(bool idr);
    // Uninitialises and destroys the encoder; frees packets not handed out.
    void Destroy();

    bool Exists() const { return handle != nullptr; }
    // NAL units of the last encoded frame, summed over its layers.
    int NalCount() const { return nalCount; }

    // True once the library and both entry points are available in this process.
    static bool LibraryAvailable();
    // Puts the engine's settings over the library's defaults in param.
    static void ApplySettings(SEncParamExt& param, int width, int height, float frameRate, int gop, int bitRate);
    // Copies the NAL units of one encoded frame into packets (prefix NAL units left out) and
    // hands out the first; the rest follow through NextPacket. Returns the first one's size,
    // 0 when the frame holds none. Packets still stored from the previous frame are freed.
    int StoreAccessUnit(const SFrameBSInfo& info, uint8_t** firstPacket);

private:
    struct Packet {
        uint8_t* data;
        int size;
    };
    void FreeStoredPackets();

    ISVCEncoder* handle = nullptr;
    int nalCount = 0;
    size_t readIndex = 0;
    std::vector<Packet> packets;
    int frameCounter = 0;
};
