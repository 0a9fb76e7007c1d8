// What the pipeline tests and the capture benchmark share: a recording packet sink, an H.264
// decoder over what the sink received, and a recording of the engine's log.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kestro::test {
class TestPainter;
}

namespace mirrortest {

// NAL unit type of an Annex B packet (after its 4-byte start code), -1 when too short.
int NalType(const std::vector<uint8_t>& packet);

class RecordingSink {
public:
    void Deliver(const unsigned char* data, int length);
    // Waits until at least count packets arrived; false after the timeout.
    bool WaitForPackets(size_t count, int timeoutMs);
    // Waits until a packet satisfying the test arrived after index from.
    bool WaitForNal(int type, size_t from, int timeoutMs, size_t* index = nullptr);
    std::vector<std::vector<uint8_t>> Packets();
    size_t Count();
    void Clear();
    // While blocked, Deliver waits until released or until stillRunning answers false.
    void Block(std::function<bool()> stillRunning);
    void Release();
    size_t Blocked() const { return blockedCalls.load(); }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<uint8_t>> packets;
    bool blocked = false;
    std::function<bool()> running;
    std::atomic<size_t> blockedCalls{0};
};

struct DecodedFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v; // tightly packed planes
    int Y(int x, int yy) const { return y[static_cast<size_t>(yy) * width + x]; }
    int U(int x, int yy) const { return u[static_cast<size_t>(yy / 2) * (width / 2) + x / 2]; }
    int V(int x, int yy) const { return v[static_cast<size_t>(yy / 2) * (width / 2) + x / 2]; }
};

// Paints the four quadrants of a 1920x1080 screen red, green, blue and white; checks that a
// 1920x1072 picture of it shows their colours (in limited-range BT.601) within tolerance.
void PaintQuadrants(kestro::test::TestPainter& painter);
void ExpectQuadrantColours(const DecodedFrame& frame, int tolerance);

// Decodes the packets in order; answers every decoded frame.
std::vector<DecodedFrame> Decode(const std::vector<std::vector<uint8_t>>& packets, size_t maxFrames = 1000);

// Waits until the predicate holds; false after the deadline.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Every engine line from Start on goes to a file of its own in the test folder: the process
// id and a counter in its name keep concurrent and repeated runs apart. The file goes with
// Stop or with the recording.
class LogRecording {
public:
    LogRecording() = default;
    ~LogRecording() { Stop(); }
    LogRecording(const LogRecording&) = delete;
    LogRecording& operator=(const LogRecording&) = delete;

    // Ends an earlier recording first; false when the engine refused the file.
    bool Start(const std::string& prefix);
    void Stop();
    std::string Text() const;
    bool Has(const std::string& line) const { return Text().find(line) != std::string::npos; }
    size_t Times(const std::string& line) const;

private:
    std::string path;
};

// Threads of this process.
int ThreadCount();
// The thread count once it is down to target, or as it is when the time-out passes.
int SettledThreadCount(int target, int timeoutMs = 10000);
// Resident memory in bytes.
long ResidentBytes();

} // namespace mirrortest
