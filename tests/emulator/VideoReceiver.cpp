#include "VideoReceiver.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace kestro::emu {

namespace {

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

int Clamp255(int v)
{
    return std::clamp(v, 0, 255);
}

// A video message longer than this ends the connection, as the receivers do.
constexpr uint32_t kLongestMessage = 2097152;

} // namespace

int AnnexBNalType(const std::vector<uint8_t>& unit)
{
    if (unit.size() > 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1)
        return unit[4] & 0x1f;
    if (unit.size() > 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1)
        return unit[3] & 0x1f;
    return -1;
}

uint32_t DecodedPicture::Rgb(int x, int yy) const
{
    const int luma = y[static_cast<size_t>(yy) * width + x] - 16;
    const size_t c = static_cast<size_t>(yy / 2) * (width / 2) + x / 2;
    const int cb = u[c] - 128;
    const int cr = v[c] - 128;
    const int r = Clamp255((298 * luma + 409 * cr + 128) >> 8);
    const int g = Clamp255((298 * luma - 100 * cb - 208 * cr + 128) >> 8);
    const int b = Clamp255((298 * luma + 516 * cb + 128) >> 8);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

bool ColoursClose(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        const int ca = (a >> shift) & 0xff;
        const int cb = (b >> shift) & 0xff;
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

// One H.264 decoder per connection. Parameter sets and other units travel in front of the
// slice they belong to, so units are gathered until a slice completes an access unit.
class VideoReceiver::Decoder {
public:
    Decoder()
    {
        av_log_set_level(AV_LOG_QUIET);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (context) {
            // One thread: a picture is ready as soon as its slice is in, as on a receiver.
            context->thread_count = 1;
            if (avcodec_open2(context, codec, nullptr) < 0)
                avcodec_free_context(&context);
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    // Answers the pictures this unit completed; errors counts refused or damaged slices.
    std::vector<DecodedPicture> Push(const std::vector<uint8_t>& unit, size_t& errors)
    {
        std::vector<DecodedPicture> out;
        if (!context)
            return out;
        pending.insert(pending.end(), unit.begin(), unit.end());
        const int type = AnnexBNalType(unit);
        if (type != 1 && type != 5)
            return out;
        if (av_new_packet(packet, static_cast<int>(pending.size())) == 0) {
            std::memcpy(packet->data, pending.data(), pending.size());
            if (avcodec_send_packet(context, packet) < 0)
                ++errors;
            av_packet_unref(packet);
        }
        pending.clear();
        while (avcodec_receive_frame(context, frame) == 0) {
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
                ++errors;
            DecodedPicture p;
            p.width = frame->width;
            p.height = frame->height;
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane ? frame->width / 2 : frame->width;
                const int h = plane ? frame->height / 2 : frame->height;
                auto& target = plane == 0 ? p.y : plane == 1 ? p.u : p.v;
                target.resize(static_cast<size_t>(w) * h);
                for (int row = 0; row < h; ++row)
                    std::memcpy(&target[static_cast<size_t>(row) * w], frame->data[plane] + row * frame->linesize[plane], w);
            }
            out.push_back(std::move(p));
        }
        return out;
    }

private:
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> pending;
};

VideoReceiver::VideoReceiver(TcpListener& listener)
    : m_listener(listener)
{
    m_listener.setHandler([this](const std::shared_ptr<Connection>& c) { serve(c); });
}

VideoReceiver::~VideoReceiver()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        m_changed.notify_all();
    }
    m_listener.stop();
}

void VideoReceiver::setReading(bool reading)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_reading = reading;
    m_changed.notify_all();
}

void VideoReceiver::setPictureObserver(std::function<void(const DecodedPicture&)> observer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_observer = std::move(observer);
}

void VideoReceiver::serve(const std::shared_ptr<Connection>& connection)
{
    size_t index = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        index = m_connections++;
    }
    Decoder decoder;
    std::vector<uint8_t> body;
    for (;;) {
        {
            // A held receiver reads nothing; the listener's stop closes the socket under it.
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [&] { return m_reading || m_stopping || connection->closedByPeer(); });
            if (m_stopping)
                break;
        }
        uint8_t head[4];
        if (!connection->readExact(head, sizeof head, std::chrono::hours(1)))
            break;
        const uint32_t length = Be32(head);
        if (length > kLongestMessage)
            break;
        body.resize(length);
        if (length > 0 && !connection->readExact(body.data(), length, std::chrono::seconds(30)))
            break;
        const auto at = Clock::now();
        if (length == 20 && body[0] == 1) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_infos;
            m_changed.notify_all();
            continue;
        }
        if (length < 24)
            continue;
        std::vector<uint8_t> unit(body.begin() + 24, body.end());
        ReceivedVideoFrame record{at, index, Be32(body.data() + 20), AnnexBNalType(unit), unit.size()};
        size_t errors = 0;
        auto pictures = decoder.Push(unit, errors);
        std::function<void(const DecodedPicture&)> observer;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            observer = m_observer;
        }
        for (auto& p : pictures) {
            p.at = at;
            p.connection = index;
            if (observer)
                observer(p);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(record);
        m_decodeErrors += errors;
        for (auto& p : pictures) {
            ++m_decoded;
            m_sizes.emplace_back(p.width, p.height);
            m_last = std::move(p);
        }
        m_changed.notify_all();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_changed.notify_all();
}

std::vector<ReceivedVideoFrame> VideoReceiver::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

size_t VideoReceiver::frameCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames.size();
}

size_t VideoReceiver::infoCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_infos;
}

size_t VideoReceiver::decodedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_decoded;
}

size_t VideoReceiver::decodeErrors() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_decodeErrors;
}

DecodedPicture VideoReceiver::lastPicture() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_last;
}

std::vector<std::pair<int, int>> VideoReceiver::pictureSizes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sizes;
}

bool VideoReceiver::waitForFrames(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_frames.size() >= count; });
}

bool VideoReceiver::waitForPictures(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_decoded >= count; });
}

bool VideoReceiver::waitFor(const std::function<bool(const std::vector<ReceivedVideoFrame>&)>& done,
                            std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return done(m_frames); });
}

bool VideoReceiver::waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        const auto last = m_frames.empty() ? Clock::time_point{} : m_frames.back().at;
        const auto now = Clock::now();
        if (now - last >= quiet)
            return true;
        if (now >= deadline)
            return false;
        m_changed.wait_until(guard, std::min(deadline, last + quiet));
    }
}

} // namespace kestro::emu
