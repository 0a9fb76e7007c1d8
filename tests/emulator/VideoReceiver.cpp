/*
 * Plays the video side of a receiver: it reads length-prefixed messages, records each H.264 unit
 * and decodes it to check the pictures. serve runs on the listener's handler thread and passes
 * units through a queue to a decoding thread of its own for that connection. There ReferenceChain
 * looks for missing pictures and libavcodec produces the planes that Rgb samples. Results from all
 * connections gather under m_lock, and m_changed wakes the wait methods. The listener must outlive
 * this object, whose destructor stops it before the shared state goes.
 */
#include "VideoReceiver.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <thread>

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

int64_t ThreadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Adds the CPU time the calling thread spends from here to the end of its scope.
class CpuScope {
public:
    // The clock belongs to the calling thread, so a scope must begin and end on the same one. Time
    // spent blocked adds nothing.
    explicit CpuScope(std::atomic<int64_t>& total) : total(total), start(ThreadCpuNanoseconds()) {}
    ~CpuScope() { total += ThreadCpuNanoseconds() - start; }

private:
    std::atomic<int64_t>& total;
    int64_t start;
};

// A video message longer than this ends the connection, as the receivers do.
constexpr uint32_t kLongestMessage = 2097152;

} // namespace

// Gives the low five bits of the byte after the start code, or -1 when there is no start code or
// nothing follows it. For example 00 00 00 01 65 gives 0x65 & 0x1f = 5, a key frame slice.
int AnnexBNalType(const std::vector<uint8_t>& unit)
{
    if (unit.size() > 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1)
        return unit[4] & 0x1f;
    if (unit.size() > 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1)
        return unit[3] & 0x1f;
    return -1;
}

// Converts limited-range BT.601 to 0xRRGGBB in fixed point with 8 fraction bits; the 128 rounds.
// White, with y 235 and u and v 128, gives 298 * 219 + 128 = 65390, and >> 8 makes 255 in each
// channel. x and yy must lie inside the picture, as nothing checks them.
uint32_t DecodedPicture::Rgb(int x, int yy) const
{
    const int luma = y[static_cast<size_t>(yy) * width + x] - 16;
    // One chroma sample covers 2 x 2 pixels: in a picture 8 wide, pixel (5, 3) uses index 1 * 4 +
    // 2 = 6.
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
    // Compares channel by channel, and a difference equal to the tolerance still passes.
    for (int shift : {0, 8, 16}) {
        const int ca = (a >> shift) & 0xff;
        const int cb = (b >> shift) & 0xff;
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

// Exp-Golomb reading of a NAL unit's payload, emulation prevention bytes removed.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size)
    {
        int zeros = 0;
        for (size_t i = 0; i < size; ++i) {
            // An encoder puts a 3 after two zero bytes so that the payload can't look like a start
            // code. 00 00 03 01 is therefore stored as 00 00 01; left in, the 3 would shift all
            // later fields.
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes.push_back(data[i]);
        }
    }
    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const size_t byte = position / 8;
            // Bits past the end read as 0, so a unit cut short gives wrong values but no read
            // outside the buffer.
            const int bit = byte < bytes.size() ? (bytes[byte] >> (7 - position % 8)) & 1 : 0;
            v = (v << 1) | static_cast<uint32_t>(bit);
            ++position;
        }
        return v;
    }
    // Counts zeros up to the first 1, then reads as many bits again. For 00101 there are two
    // zeros, so the result is 3 + 1 = 4.
    uint32_t Ue()
    {
        int leading = 0;
        while (Bits(1) == 0 && leading < 32)
            ++leading;
        return leading == 0 ? 0 : ((1u << leading) - 1) + Bits(leading);
    }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

size_t StartCodeLength(const std::vector<uint8_t>& unit)
{
    if (unit.size() > 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1)
        return 4;
    if (unit.size() > 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1)
        return 3;
    return 0;
}

// Follows frame_num from picture to picture: a reference picture that does not follow the
// last one means a picture went missing, which a decoder only conceals.
class ReferenceChain {
public:
    // False when the unit is a picture whose references the stream never carried.
    bool Follow(const std::vector<uint8_t>& unit)
    {
        const size_t start = StartCodeLength(unit);
        if (start == 0)
            return true;
        // Non-zero when other pictures may refer to this one. In a header byte 0x67 this is 3 and
        // the type is 7.
        const int refIdc = (unit[start] >> 5) & 3;
        const int type = unit[start] & 0x1f;
        BitReader r(unit.data() + start + 1, unit.size() - start - 1);
        // A sequence parameter set is read just far enough to learn how many bits frame_num takes.
        if (type == 7) {
            const uint32_t profile = r.Bits(8);
            r.Bits(16); // constraint flags, level
            r.Ue();     // seq_parameter_set_id
            // These profiles carry chroma and bit depth fields before the frame_num length;
            // without skipping them the reader would take the wrong bits.
            if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44
                || profile == 83 || profile == 86 || profile == 118 || profile == 128) {
                if (r.Ue() == 3) // chroma_format_idc
                    r.Bits(1);
                r.Ue();
                r.Ue();
                r.Bits(1);
                if (r.Bits(1) != 0)
                    return true; // scaling matrices: not produced here, not followed
            }
            // The stream stores the width minus 4, so a stored 0 means 4 bits and numbers that
            // wrap after 15.
            frameNumBits = static_cast<int>(r.Ue()) + 4;
            return true;
        }
        // Units that are not slices pass. A type 1 slice fails while the width is unknown, because
        // haveReference is set only once it is known.
        if ((type != 1 && type != 5) || frameNumBits == 0)
            return type != 1 || haveReference;
        // Later slices repeat the picture's frame_num, which would look like a gap if compared
        // again.
        if (r.Ue() != 0) // not the picture's first slice
            return true;
        r.Ue(); // slice_type
        r.Ue(); // pic_parameter_set_id
        const uint32_t frameNum = r.Bits(frameNumBits);
        bool ok = true;
        if (type == 5) {
            haveReference = true;
        } else {
            // The mask handles the wrap: with 4 bits and a last reference of 15, the next expected
            // number is 16 & 15 = 0.
            const uint32_t expected = (lastReference + 1) & ((1u << frameNumBits) - 1);
            ok = haveReference && frameNum == expected;
            if (!ok)
                haveReference = false; // and so do the pictures up to the next key frame
        }
        // A picture that nothing refers to does not advance the count: after reference 5, such a
        // picture has number 6, and so does the next reference.
        if (refIdc != 0 && ok)
            lastReference = frameNum;
        return ok;
    }

private:
    int frameNumBits = 0;
    bool haveReference = false;
    uint32_t lastReference = 0;
};

// One H.264 decoder per connection. Parameter sets and other units travel in front of the
// slice they belong to, so units are gathered until a slice completes an access unit.
class VideoReceiver::Decoder {
public:
    Decoder()
    {
        // This setting is global to libavutil, so it silences its messages for the whole process.
        av_log_set_level(AV_LOG_QUIET);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (context) {
            // One thread: a picture is ready as soon as its slice is in, as on a receiver.
            context->thread_count = 1;
            // Freeing also sets context to null, and Push then answers no pictures.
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
        // Every unit goes through the chain, parameter sets included, since they tell it how to
        // read the slices.
        if (!chain.Follow(unit))
            ++errors;
        pending.insert(pending.end(), unit.begin(), unit.end());
        const int type = AnnexBNalType(unit);
        // Each slice sends off everything gathered so far, so a picture is expected to be a single
        // slice.
        if (type != 1 && type != 5)
            return out;
        // av_new_packet adds the zeroed padding that the decoder may read beyond the data, which
        // the pending vector lacks.
        if (av_new_packet(packet, static_cast<int>(pending.size())) == 0) {
            std::memcpy(packet->data, pending.data(), pending.size());
            if (avcodec_send_packet(context, packet) < 0)
                ++errors;
            av_packet_unref(packet);
        }
        pending.clear();
        while (avcodec_receive_frame(context, frame) == 0) {
            // A damaged picture is counted but still returned, so the error count is what tells it
            // from a good one.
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
                // A decoder row can be longer than the picture is wide. Copying row by row drops
                // the excess, and Rgb relies on planes without gaps.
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
    ReferenceChain chain;
};

VideoReceiver::VideoReceiver(TcpListener& listener, int receiveBuffer)
    : m_listener(listener)
{
    // Set before the handler, because the size reaches only connections accepted afterwards.
    if (receiveBuffer > 0)
        m_listener.setReceiveBufferSize(receiveBuffer);
    m_listener.setHandler([this](const std::shared_ptr<Connection>& c) { serve(c); });
}

VideoReceiver::~VideoReceiver()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Must come before the listener's stop: a handler held by setReading(false) waits on
        // m_changed, not on the socket, and stop would wait for its thread forever.
        m_stopping = true;
        m_changed.notify_all();
    }
    m_listener.stop();
}

void VideoReceiver::setReading(bool reading)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Takes effect between messages: a thread already inside readExact still takes in the message
    // it is waiting for.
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
    // Decoding runs beside the reading, so that a slow decode never holds the sender back.
    struct Arrived {
        std::vector<uint8_t> unit;
        Clock::time_point at;
    };
    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<Arrived> queue;
    bool ended = false;
    std::thread decoding([&] {
        Decoder decoder;
        for (;;) {
            Arrived arrived;
            {
                std::unique_lock<std::mutex> guard(queueLock);
                // The end is acted on only when the queue is empty, so units that arrived before
                // the close are still decoded.
                queueChanged.wait(guard, [&] { return ended || !queue.empty(); });
                if (queue.empty())
                    return;
                arrived = std::move(queue.front());
                queue.pop_front();
            }
            size_t errors = 0;
            std::vector<DecodedPicture> pictures;
            {
                CpuScope cpu(m_cpuNanoseconds);
                pictures = decoder.Push(arrived.unit, errors);
            }
            std::function<void(const DecodedPicture&)> observer;
            {
                // The observer is copied and then called on this decoding thread without m_lock,
                // so it may use the getters. The counters change after it returns, so once
                // waitForPictures succeeds it has seen those pictures.
                std::lock_guard<std::mutex> guard(m_lock);
                observer = m_observer;
            }
            for (auto& p : pictures) {
                // Pictures carry the arrival time of the unit that completed them, not the time
                // decoding finished.
                p.at = arrived.at;
                p.connection = index;
                if (observer)
                    observer(p);
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_decodeErrors += errors;
            for (auto& p : pictures) {
                ++m_decoded;
                m_sizes.emplace_back(p.width, p.height);
                m_last = std::move(p);
            }
            m_changed.notify_all();
        }
    });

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
        // The long timeout allows for a sender that stays idle; a stop ends the read sooner by
        // shutting the socket down.
        if (!connection->readExact(head, sizeof head, std::chrono::hours(1)))
            break;
        CpuScope cpu(m_cpuNanoseconds);
        const uint32_t length = Be32(head);
        // Checked before the resize, so a bad length can't cause a huge allocation. Exactly
        // 2097152 is still accepted.
        if (length > kLongestMessage)
            break;
        body.resize(length);
        if (length > 0 && !connection->readExact(body.data(), length, std::chrono::seconds(30)))
            break;
        const auto at = Clock::now();
        // The length test comes first because body[0] does not exist in an empty message.
        if (length == 20 && body[0] == 1) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_infos;
            m_changed.notify_all();
            continue;
        }
        // The body has been read already, so skipping a short message leaves the stream at the
        // next length field. A length of exactly 24 goes on with an empty unit of type -1.
        if (length < 24)
            continue;
        std::vector<uint8_t> unit(body.begin() + 24, body.end());
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Recorded before the unit is moved to the queue, so frameCount can run ahead of
            // decodedCount.
            m_frames.push_back({at, index, Be32(body.data() + 20), AnnexBNalType(unit), unit.size()});
            m_bytes += unit.size();
            m_changed.notify_all();
        }
        std::lock_guard<std::mutex> guard(queueLock);
        queue.push_back({std::move(unit), at});
        queueChanged.notify_all();
    }
    {
        // Every way out of the loop comes here. The decoding thread uses this function's locals by
        // reference, so it must be told to end and joined before they go.
        std::lock_guard<std::mutex> guard(queueLock);
        ended = true;
        queueChanged.notify_all();
    }
    decoding.join();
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

uint64_t VideoReceiver::bytesReceived() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes;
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
    // done runs with m_lock held, so it must use only the frames it is given; calling a getter of
    // this object would lock the same mutex again.
    return m_changed.wait_for(guard, timeout, [&] { return done(m_frames); });
}

bool VideoReceiver::waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        // Before the first frame this is the clock's epoch, so silence counts as quiet as soon as
        // the clock reads at least quiet.
        const auto last = m_frames.empty() ? Clock::time_point{} : m_frames.back().at;
        const auto now = Clock::now();
        if (now - last >= quiet)
            return true;
        if (now >= deadline)
            return false;
        // Other changes wake this too, so the loop works out the times afresh. With quiet at 200
        // ms and a frame at 1000 ms it sleeps until 1200, but a frame at 1100 moves that to 1300.
        m_changed.wait_until(guard, std::min(deadline, last + quiet));
    }
}

} // namespace kestro::emu
