// The receiver's side of the video port as a real receiver runs it: reads each message as it
// arrives, records the frames with their arrival times, and decodes the H.264 stream with
// libavcodec so that tests can look at the pictures. Reading can be held, as by a receiver
// that stops reading mid-share.
#pragma once

#include "TcpListener.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestro::emu {

// NAL unit type of an Annex B unit (after its 3- or 4-byte start code); -1 when there is none.
int AnnexBNalType(const std::vector<uint8_t>& unit);

struct ReceivedVideoFrame {
    Clock::time_point at;
    size_t connection = 0;   // index among the accepted video connections, from 0
    uint32_t timestamp = 0;
    int nalType = -1;
    size_t size = 0;         // bytes of encoded data
};

// One decoded picture, planes tightly packed (4:2:0).
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v;
    Clock::time_point at;    // arrival of the slice that completed it
    size_t connection = 0;
    // The pixel as 0xRRGGBB (BT.601, limited range).
    uint32_t Rgb(int x, int yy) const;
    int Y(int x, int yy) const { return y[static_cast<size_t>(yy) * width + x]; }
};

// True when every channel of two 0xRRGGBB colours differs by at most tolerance.
bool ColoursClose(uint32_t a, uint32_t b, int tolerance);

class VideoReceiver {
public:
    // Takes over the listener's handler. A receive buffer size other than 0 fixes the size of
    // the connections' buffers.
    explicit VideoReceiver(TcpListener& listener, int receiveBuffer = 0);
    // Stops the listener (joining its handlers) before the receiver goes.
    ~VideoReceiver();
    VideoReceiver(const VideoReceiver&) = delete;
    VideoReceiver& operator=(const VideoReceiver&) = delete;

    // While held, nothing more is read: the sender's socket fills up and its sends block.
    void setReading(bool reading);
    // Called on the connection's thread for every decoded picture (before it is stored).
    void setPictureObserver(std::function<void(const DecodedPicture&)> observer);

    std::vector<ReceivedVideoFrame> frames() const;
    size_t frameCount() const;
    size_t infoCount() const;
    size_t decodedCount() const;
    // Bytes of encoded video received so far, on every connection.
    uint64_t bytesReceived() const;
    // Slices the decoder refused, and slices decoded without their reference pictures.
    size_t decodeErrors() const;
    // The newest decoded picture (width 0 before the first).
    DecodedPicture lastPicture() const;
    // Sizes of every decoded picture, in order.
    std::vector<std::pair<int, int>> pictureSizes() const;
    bool waitForFrames(size_t count, std::chrono::milliseconds timeout) const;
    bool waitForPictures(size_t count, std::chrono::milliseconds timeout) const;
    // Waits until done(frames) holds, re-checked on every arrival.
    bool waitFor(const std::function<bool(const std::vector<ReceivedVideoFrame>&)>& done,
                 std::chrono::milliseconds timeout) const;
    // CPU time the port's own threads spent reading and decoding, so far.
    double cpuSeconds() const { return m_cpuNanoseconds.load() / 1e9; }
    // Waits until no frame arrived for quiet; false when frames kept coming until timeout.
    bool waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const;

private:
    class Decoder;
    void serve(const std::shared_ptr<Connection>& connection);

    TcpListener& m_listener;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_reading = true;
    bool m_stopping = false;
    std::function<void(const DecodedPicture&)> m_observer;
    std::vector<ReceivedVideoFrame> m_frames;
    size_t m_infos = 0;
    size_t m_decoded = 0;
    uint64_t m_bytes = 0;
    size_t m_decodeErrors = 0;
    size_t m_connections = 0;
    DecodedPicture m_last;
    std::vector<std::pair<int, int>> m_sizes;
    std::atomic<int64_t> m_cpuNanoseconds{0};
};

} // namespace kestro::emu
