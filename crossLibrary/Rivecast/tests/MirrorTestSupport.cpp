/*
 * Packets come in through Deliver on the producer's thread and are copied under one mutex, while
 * the test thread waits for them on the matching condition variable. Copies of the recorded
 * packets then go to Decode, which joins them into access units and returns plain planes for the
 * colour checks. A sink that was blocked must be released, or its stillRunning must turn false,
 * before the producer can finish. LogRecording points the engine's log at a private file and reads
 * it afresh for each query. The remaining helpers poll conditions or read process figures from
 * /proc.
 */
#include "MirrorTestSupport.h"

#include <gtest/gtest.h>

#include "EngineLog.h"
#include "TestPainter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mirrortest {

int NalType(const std::vector<uint8_t>& packet)
{
    // The packet must open with a four-byte start code, so byte 4 is the NAL header and its low
    // five bits are the type: 0x65 gives 5, a key frame slice.
    return packet.size() > 4 ? packet[4] & 0x1f : -1;
}

void RecordingSink::Deliver(const unsigned char* data, int length)
{
    std::unique_lock guard(lock);
    if (blocked) {
        // Counted before the wait, so Blocked() already shows a call that is still being held. The
        // wait frees the mutex between checks, but running() is called with it locked and must not
        // call back into the sink. Nothing notifies when running() changes, hence the 20 ms
        // polling.
        ++blockedCalls;
        // As the session's sink does while paused: hold the encoder while the share runs.
        while (blocked && running && running())
            arrived.wait_for(guard, std::chrono::milliseconds(20));
    }
    // The bytes are copied, so the caller may reuse its buffer. A held packet is recorded too once
    // the wait ends, whichever condition ended it.
    packets.emplace_back(data, data + length);
    arrived.notify_all();
}

bool RecordingSink::WaitForPackets(size_t count, int timeoutMs)
{
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return packets.size() >= count; });
}

bool RecordingSink::WaitForNal(int type, size_t from, int timeoutMs, size_t* index)
{
    std::unique_lock guard(lock);
    // The scan includes index from itself and restarts there on each wake-up. Passing an earlier
    // Count() therefore skips what was there: after 5 packets, from 5 ignores indexes 0 to 4. The
    // index is written only on success and loses its meaning after Clear.
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        for (size_t i = from; i < packets.size(); ++i)
            if (NalType(packets[i]) == type) {
                if (index)
                    *index = i;
                return true;
            }
        return false;
    });
}

std::vector<std::vector<uint8_t>> RecordingSink::Packets()
{
    std::lock_guard guard(lock);
    return packets;
}

size_t RecordingSink::Count()
{
    std::lock_guard guard(lock);
    return packets.size();
}

void RecordingSink::Clear()
{
    std::lock_guard guard(lock);
    packets.clear();
}

void RecordingSink::Block(std::function<bool()> stillRunning)
{
    // With an empty function Deliver counts the call but does not hold it.
    std::lock_guard guard(lock);
    blocked = true;
    running = std::move(stillRunning);
}

void RecordingSink::Release()
{
    std::lock_guard guard(lock);
    blocked = false;
    arrived.notify_all();
}

namespace {

// Whether an Annex B packet holds a coded slice (NAL type 1 or 5) after any of its start codes.
bool ContainsSlice(const std::vector<uint8_t>& packet)
{
    // The bound keeps the header byte at i + 3 inside the packet. A four-byte start code matches
    // from its second zero: in 00 00 00 01 65 the match is at i = 1 and the type comes from index
    // 4, giving 5.
    for (size_t i = 0; i + 3 < packet.size(); ++i) {
        if (packet[i] == 0 && packet[i + 1] == 0 && packet[i + 2] == 1) {
            const int type = packet[i + 3] & 0x1f;
            if (type == 1 || type == 5)
                return true;
            i += 2;
        }
    }
    return false;
}

} // namespace

// Gives an empty result when the decoder cannot be opened. The limit maxFrames stops the feeding,
// but the final flush may still add frames beyond it.
std::vector<DecodedFrame> Decode(const std::vector<std::vector<uint8_t>>& packets, size_t maxFrames)
{
    std::vector<DecodedFrame> frames;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context || avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return frames;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet can yield no frame or several, so this drains the decoder until it asks for more
    // input or reports the end.
    auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            DecodedFrame out;
            out.width = frame->width;
            out.height = frame->height;
            for (int plane = 0; plane < 3; ++plane) {
                // Chroma is taken as 4:2:0, so a 1920x1072 frame has 960x536 U and V planes. Rows
                // are copied one by one because linesize may include padding after the visible
                // width.
                const int w = plane ? frame->width / 2 : frame->width;
                const int h = plane ? frame->height / 2 : frame->height;
                auto& target = plane == 0 ? out.y : plane == 1 ? out.u : out.v;
                target.resize(static_cast<size_t>(w) * h);
                for (int row = 0; row < h; ++row)
                    std::memcpy(&target[static_cast<size_t>(row) * w], frame->data[plane] + row * frame->linesize[plane], w);
            }
            frames.push_back(std::move(out));
        }
    };
    // One access unit per slice: parameter sets travel with the slice that follows them. A
    // packet may also be a whole access unit (parameter sets and slice together).
    std::vector<uint8_t> unit;
    for (const auto& nal : packets) {
        unit.insert(unit.end(), nal.begin(), nal.end());
        if (!ContainsSlice(nal))
            continue;
        // av_new_packet adds the zeroed padding that the decoder may read past the end, which the
        // vector does not have.
        if (av_new_packet(packet, static_cast<int>(unit.size())) == 0) {
            std::memcpy(packet->data, unit.data(), unit.size());
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            receive();
        }
        unit.clear();
        if (frames.size() >= maxFrames)
            break;
    }
    // A null packet starts draining: pictures the decoder still holds back come out in the last
    // receive.
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return frames;
}

void PaintQuadrants(kestro::test::TestPainter& painter)
{
    painter.Show(0, 0, 960, 540, 0xff0000);
    painter.Show(960, 0, 960, 540, 0x00ff00);
    painter.Show(0, 540, 960, 540, 0x0000ff);
    painter.Show(960, 540, 960, 540, 0xffffff);
}

void ExpectQuadrantColours(const DecodedFrame& f, int tolerance)
{
    // A wrong size ends the check here, before the probes index planes of other dimensions.
    ASSERT_EQ(f.width, 1920);
    ASSERT_EQ(f.height, 1072);
    struct Probe {
        int x, y, Y, U, V;
    };
    // The probes are the quadrant centres, 1072 / 4 = 268 and 3 * 268 = 804, away from edges where
    // scaling mixes colours. Pure red, for instance, has a luma of 16 + 65.5, rounded to 82.
    const Probe probes[] = {{480, 268, 82, 90, 240}, {1440, 268, 145, 54, 34}, {480, 804, 41, 240, 110},
                            {1440, 804, 235, 128, 128}};
    for (const Probe& p : probes) {
        EXPECT_NEAR(f.Y(p.x, p.y), p.Y, tolerance) << p.x << "," << p.y;
        EXPECT_NEAR(f.U(p.x, p.y), p.U, tolerance) << p.x << "," << p.y;
        EXPECT_NEAR(f.V(p.x, p.y), p.V, tolerance) << p.x << "," << p.y;
    }
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero time-out.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool LogRecording::Start(const std::string& prefix)
{
    static std::atomic<unsigned> counter{0};
    Stop();
    // Needs a running test. Names of parameterised tests contain a slash, which would be taken for
    // a folder: MatchesTable/3 becomes MatchesTable_3.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        c = c == '/' ? '_' : c;
    path = testing::TempDir() + prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           name + ".log";
    std::remove(path.c_str());
    // The path stays set when the engine refuses, so Stop still resets the log and removes the
    // file.
    return SetEngineLogFile(true, path.c_str()) == 0;
}

void LogRecording::Stop()
{
    // An empty path means no recording is active, so repeated stops leave the engine's log setting
    // alone.
    if (path.empty())
        return;
    SetEngineLogFile(false, nullptr);
    std::remove(path.c_str());
    path.clear();
}

std::string LogRecording::Text() const
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t LogRecording::Times(const std::string& line) const
{
    const std::string text = Text();
    size_t n = 0;
    // Advancing by one character counts overlapping matches too, and a match may be just part of a
    // log line.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

int SettledThreadCount(int target, int timeoutMs)
{
    // A joined thread can stay listed for a moment while the kernel finishes its exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int count = ThreadCount();
    // A count already below target returns at once; only a surplus is waited for.
    while (count > target && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = ThreadCount();
    }
    return count;
}

long ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident size in pages, so 1000 pages of 4096 bytes
        // give 4096000. An unreadable file gives 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace mirrortest
