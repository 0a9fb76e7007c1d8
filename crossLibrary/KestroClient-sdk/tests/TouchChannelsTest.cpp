// Touch back-control and mirror-back touch channels, and the touch packet's arithmetic.
#include "ClientMirrorBackTouchChannel.h"
#include "ClientTouchChannel.h"
#include "ReceiverEmulator.h"
#include "TouchPacket.h"
#include "TouchReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::Connection;
using kestro::emu::TouchPoint;

namespace {

// Upper limit for a wait, not a delay: a wait that succeeds returns as soon as its condition
// holds.
constexpr auto kWait = 20s;

// Collects what the channels report so that a test can wait for it: both callbacks append and
// notify under the lock the waits use.
class Events : public LogCallback, public ClientTouchChannelCallback {
public:
    void logMsg(int level, const char* format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::lock_guard<std::mutex> guard(lock);
        lines.emplace_back(std::to_string(level) + " " + text);
        changed.notify_all();
    }
    void onServerTouchBack(const char* ip, int count, _KestroTouchEvent* events) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // The events are copied out of the caller's array; a count of 0 adds an empty packet,
        // which the tests count too.
        packets.emplace_back(events, events + count);
        ips.emplace_back(ip);
        changed.notify_all();
    }
    template <typename Predicate>
    bool waitFor(Predicate predicate)
    {
        // The predicate runs with the lock held, so it may read the vectors directly but must not
        // take the lock again.
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kWait, predicate);
    }
    bool waitForLine(const std::string& line)
    {
        // The whole line must match, level included, and a line logged before the call counts as
        // well.
        return waitFor([&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<std::vector<_KestroTouchEvent>> packets;
    std::vector<std::string> ips;
};

std::string Describe(const _KestroTouchEvent& e)
{
    return std::to_string(e.type) + "/" + std::to_string(e.id) + "/" + std::to_string(e.x) + "/" + std::to_string(e.y);
}

TEST(TouchPacketArithmetic, BackControlConversion)
{
    struct Case {
        uint8_t action;
        int8_t id;
        uint16_t x, y;
        const char* expected; // type/id/x/y
    };
    // The expected results fit value * 1920 / 8192 and value * 1080 / 8192 rounded down: 4096
    // gives 960 and 540, 8191 gives 1919 and 1079, and 2 gives 0.
    const Case cases[] = {
        { 1, 0, 4096, 4096, "0/0/960/540" }, // down
        { 1, 0, 4096, 4096, "1/0/960/540" }, // move: still pressed
        { 4, 0, 8191, 8191, "2/0/1919/1079" }, // up
        { 9, 0, 0, 0, "0/0/0/0" },          // any other action presses again
        { 1, -128, 65535, 1, "0/-128/1919/0" }, // outside the touch space: clamped to its edge
        { 1, -128, 2, 2, "1/-128/0/0" },
        { 1, 127, 8192, 8192, "0/127/1919/1079" },
        { 1, 126, 8191, 65535, "0/126/1919/1079" },
    };
    // One table serves all rows, so their order matters: row 4 is a down because row 3 released
    // pointer 0, and row 6 is a move because row 5 pressed pointer -128.
    touch_packet::PressedTable pressed {};
    for (const auto& c : cases)
        EXPECT_EQ(Describe(touch_packet::ToBackControlEvent({ c.action, c.id, c.x, c.y }, pressed)), c.expected);
}

TEST(TouchPacketArithmetic, MirrorBackScaling)
{
    struct Case {
        int value, origin, size, expected;
    };
    // The expected results are the offset from the origin times 8192 / size, clamped to 0..8191:
    // (150 - 100) * 8192 / 200 = 2048, while 1280 of 1280 would be 8192 and becomes 8191. In the
    // last row value minus origin exceeds a 32-bit int, so the subtraction needs a wider type.
    const Case cases[] = {
        { 640, 0, 1280, 4096 }, { 360, 0, 720, 4096 }, { 1280, 0, 1280, 8191 }, { 720, 0, 720, 8191 },
        { -10, 0, 1280, 0 },    { 800, 0, 720, 8191 }, { 150, 100, 200, 2048 }, { 2147483647, -2147483647 - 1, 2147483647, 8191 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(touch_packet::ToTouchSpace(c.value, c.origin, c.size), c.expected) << c.value << " " << c.origin << " " << c.size;
}

TEST(TouchPacketArithmetic, MirrorBackPacketAndRefusedCalls)
{
    // Entries not listed are zero. The array has nine so that the calls with counts of 8 and 9
    // stay within it.
    const _KestroTouchEvent events[9] = { { 2, 1, 640, 360 }, { 0, 258, 1280, 720 }, { 1, -1, -10, 800 } };
    uint8_t packet[64];
    // A head of 13 bytes and 6 for each point: 13 + 3 * 6 = 31.
    ASSERT_EQ(touch_packet::BuildMirrorBackPacket(0, 0, 1280, 720, 3, events, 12345, packet), 31u);
    const uint8_t expected[31] = {
        0x00, 0xaa, 0x55, 0xff, // magic
        0x1f, 0x00, 0x00, 0x00, // T = 31
        0x39, 0x30, 0x00, 0x00, // timestamp 12345
        0x03,                   // count
        0x04, 0x01, 0x00, 0x10, 0x00, 0x10, // up, id 1, 4096, 4096
        0x07, 0x02, 0xff, 0x1f, 0xff, 0x1f, // down or move, id low byte, 8191, 8191
        0x07, 0xff, 0x00, 0x00, 0xff, 0x1f, // clamped to 0 and 8191
    };
    EXPECT_EQ(std::vector<uint8_t>(packet, packet + 31), std::vector<uint8_t>(expected, expected + 31));
    // A zero or negative size and a count outside the range give 0 bytes. Eight points are
    // accepted, as 13 + 8 * 6 = 61 fits the 64-byte buffer; nine would need 67.
    EXPECT_EQ(touch_packet::BuildMirrorBackPacket(0, 0, 0, 720, 1, events, 0, packet), 0u);
    EXPECT_EQ(touch_packet::BuildMirrorBackPacket(0, 0, 1280, -1, 1, events, 0, packet), 0u);
    EXPECT_EQ(touch_packet::BuildMirrorBackPacket(0, 0, 1280, 720, 9, events, 0, packet), 0u);
    EXPECT_EQ(touch_packet::BuildMirrorBackPacket(0, 0, 1280, 720, -1, events, 0, packet), 0u);
    EXPECT_EQ(touch_packet::BuildMirrorBackPacket(0, 0, 1280, 720, 8, events, 0, packet), 61u);
    EXPECT_LT(touch_packet::TimestampNow(), 60000u);
}

class TouchChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.ok());
        touch.setClientTouchChannelCallback(&events);
        touch.setLogCallback(&events);
        mirror.setLogCallback(&events);
    }
    void TearDown() override { receiver.stop(); }

    kestro::emu::ReceiverEmulator receiver;
    // Declared before the channels, so it is destroyed after them and a callback during their
    // destruction still finds it.
    Events events;
    ClientTouchChannel touch;
    ClientMirrorBackTouchChannel mirror;
};

TEST_F(TouchChannels, BackControlPacketsFromTheReceiver)
{
    receiver.touchBack().setHandler([](const std::shared_ptr<Connection>& c) {
        using kestro::emu::TouchPacketBytes;
        // All packets go out in one send, so the channel has to find the boundaries from the
        // length in the head and carry on after a packet it drops.
        std::vector<uint8_t> stream;
        const TouchPoint centre { 1, 0, 4096, 4096 };
        const TouchPoint released { 4, 0, 4096, 4096 };
        auto add = [&stream](const std::vector<uint8_t>& part) { stream.insert(stream.end(), part.begin(), part.end()); };
        add(TouchPacketBytes({ centre }));
        add(TouchPacketBytes({ centre }));
        add(TouchPacketBytes({ released }));
        add({ 0x78, 0x56, 0x34, 0x12, 0x13, 0x00, 0x00, 0x00 }); // a head with the wrong magic is skipped
        add(TouchPacketBytes({ { 1, 5, 8191, 8191 }, { 1, 0x80, 0, 0 } }));
        // One point gives 13 + 6 = 19 bytes, while a count of 2 would need 25.
        add(TouchPacketBytes({ centre }, { 0xff55aa00, 0, 2, std::nullopt }));  // count disagrees with T: dropped
        // Twelve bytes hold magic, length and timestamp; the count would be the next byte.
        auto noCount = TouchPacketBytes({}, { 0xff55aa00, 0, 0, 12 });
        noCount.resize(12);
        add(noCount);                                              // too short to hold a count: dropped
        add(TouchPacketBytes({}));                                // count 0 still raises the event
        add(TouchPacketBytes({ centre }, { 0xff55aa00, 0, -1, std::nullopt })); // negative count: dropped
        add(TouchPacketBytes({ released }));
        add(TouchPacketBytes(std::vector<TouchPoint>(9, centre))); // above 64 bytes: ends the channel
        c->send(stream.data(), stream.size());
        c->drain();
    });
    touch.connect(receiver.address().c_str());
    // Six of the packets raise an event; waiting for them first lets the checks below see the full
    // list.
    ASSERT_TRUE(events.waitFor([&] { return events.packets.size() >= 6; }));
    // The over-long packet ends the channel, which closes its end.
    const auto connection = receiver.touchBack().connection(0);
    // No stream reaches SIZE_MAX bytes, so only the close can end this wait early; the assertion
    // after it tells a close from a timeout.
    connection->waitForBytes(SIZE_MAX, kWait);
    ASSERT_TRUE(connection->closedByPeer());
    EXPECT_FALSE(touch.isRunning());
    std::vector<std::string> seen;
    for (const auto& packet : events.packets) {
        std::string text;
        for (const auto& e : packet)
            text += Describe(e) + " ";
        seen.push_back(text);
    }
    // One string for each event, in the order sent. The empty one is the packet with count 0; the
    // dropped packets leave no entry.
    const std::vector<std::string> expected = {
        "0/0/960/540 ", "1/0/960/540 ", "2/0/960/540 ", "0/5/1919/1079 0/-128/0/0 ", "", "2/0/960/540 ",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(events.ips.front(), receiver.address());
    EXPECT_TRUE(events.waitForLine("2 pid=0 touched==1"));
}

// Pointer 3 goes down on both connections and is never released. The second event must be a down
// (0) again; a pressed state kept from the first connection would make it a move (1).
TEST_F(TouchChannels, EveryConnectionStartsWithEveryPointerUp)
{
    receiver.touchBack().setHandler([](const std::shared_ptr<Connection>& c) {
        const auto packet = kestro::emu::TouchPacketBytes({ { 1, 3, 0, 0 } });
        c->send(packet.data(), packet.size());
        c->drain();
    });
    touch.connect(receiver.address().c_str());
    ASSERT_TRUE(events.waitFor([&] { return events.packets.size() == 1; }));
    touch.disconnect();
    touch.connect(receiver.address().c_str());
    ASSERT_TRUE(events.waitFor([&] { return events.packets.size() == 2; }));
    EXPECT_EQ(events.packets[0][0].type, 0);
    EXPECT_EQ(events.packets[1][0].type, 0);
    EXPECT_TRUE(touch.isRunning());
}

TEST_F(TouchChannels, MirrorBackTouchesAfterTheDelayedConnect)
{
    const _KestroTouchEvent events3[3] = { { 2, 1, 640, 360 }, { 0, 1, 1280, 720 }, { 1, 1, -10, 800 } };
    const auto started = kestro::emu::Clock::now();
    mirror.connect(receiver.address().c_str());
    // True before the socket is connected: the state covers the waiting time as well.
    EXPECT_TRUE(mirror.isConnected());
    // Touches before the connection exists are dropped.
    mirror.touchMirrirBack(0, 0, 1280, 720, 3, events3);
    ASSERT_TRUE(events.waitForLine("2 connect mirror back touch:" + receiver.address() + " success"));
    ASSERT_TRUE(receiver.mirrorBackTouch().waitForConnections(1, kWait));
    EXPECT_GE(receiver.mirrorBackTouch().connection(0)->acceptedAt() - started, 2000ms);
    mirror.touchMirrirBack(0, 0, 1280, 720, 3, events3);
    mirror.touchMirrirBack(0, 0, 0, 720, 1, events3); // refused: no size to scale by
    // Only the third event is sent: x is -10 - 100 = -110, clamped to 0, and y is (800 - 100) *
    // 8192 / 100, clamped to 8191.
    mirror.touchMirrirBack(100, 100, 200, 100, 1, events3 + 2);

    const auto connection = receiver.mirrorBackTouch().connection(0);
    // Three points make 31 bytes and one makes 19. The early and the refused call add nothing,
    // which the packet count of 2 confirms.
    ASSERT_TRUE(connection->waitForBytes(31 + 19, kWait));
    std::vector<kestro::emu::ReceivedTouchPacket> packets;
    ASSERT_TRUE(kestro::emu::ParseTouchPackets(connection->received(), packets));
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].total, 31u);
    const std::vector<std::tuple<int, int, int, int>> expected = { { 4, 1, 4096, 4096 }, { 7, 1, 8191, 8191 }, { 7, 1, 0, 8191 } };
    for (size_t k = 0; k < 3; ++k) {
        const auto& p = packets[0].points[k];
        EXPECT_EQ(std::make_tuple(int(p.action), int(p.id), int(p.x), int(p.y)), expected[k]) << k;
    }
    EXPECT_EQ(packets[1].points[0].x, 0);
    EXPECT_EQ(packets[1].points[0].y, 8191);
    EXPECT_TRUE(events.waitForLine("1 mirror back touch socket is connected, going to send the data"));
    EXPECT_TRUE(events.waitForLine("2 mirror back touch, point count=3"));

    // The receiver closing the connection ends the channel.
    connection->close();
    EXPECT_TRUE(events.waitForLine("2 exit mirror back touch thread:" + receiver.address()));
    EXPECT_TRUE(events.waitFor([&] { return !mirror.isConnected(); }));
}

TEST_F(TouchChannels, MirrorBackStopDuringTheDelayNeverConnects)
{
    // Longer than any stall of the test thread: only the stop can end this wait.
    mirror.setConnectDelay(1h);
    mirror.connect(receiver.address().c_str());
    // The second call finds the first run still waiting and only logs; the list below has no
    // second thread start.
    mirror.connect(receiver.address().c_str());
    EXPECT_TRUE(events.waitForLine("2 already connected to remote=" + receiver.address()));
    mirror.disconnect();
    {
        // Taken because the channel's thread may be logging its exit line at this time; only the
        // first five lines are compared for that reason.
        std::lock_guard<std::mutex> guard(events.lock);
        const std::vector<std::string> expected = {
            "2 going to connect mirror back touch channel: remote=" + receiver.address(),
            "2 connect thread is not started, so going to connect remote=" + receiver.address(),
            "2 going to connect mirror back touch channel: remote=" + receiver.address(),
            "2 already connected to remote=" + receiver.address(),
            "2 going to disconnect mirror back touch:" + receiver.address(),
        };
        EXPECT_EQ(std::vector<std::string>(events.lines.begin(), events.lines.begin() + std::min<size_t>(5, events.lines.size())), expected);
    }
    EXPECT_FALSE(mirror.isConnected());
    ASSERT_TRUE(events.waitForLine("2 exit mirror back touch thread:" + receiver.address()));
    // A second start connects once, and only that run's thread does.
    mirror.setConnectDelay(300ms);
    mirror.connect(receiver.address().c_str());
    ASSERT_TRUE(events.waitForLine("2 connect mirror back touch:" + receiver.address() + " success"));
    ASSERT_TRUE(receiver.mirrorBackTouch().waitForConnections(1, kWait));
    // One connection in all shows that the stopped run did not connect later.
    EXPECT_EQ(receiver.mirrorBackTouch().connectionCount(), 1u);
    EXPECT_TRUE(mirror.isConnected());
    mirror.disconnect();
    EXPECT_TRUE(events.waitFor([&] {
        // The first run left the same line, so the second run's exit is known only by a count of
        // 2.
        return std::count(events.lines.begin(), events.lines.end(), "2 exit mirror back touch thread:" + receiver.address()) == 2;
    }));
}

} // namespace
