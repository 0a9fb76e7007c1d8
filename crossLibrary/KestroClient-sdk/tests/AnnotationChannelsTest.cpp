// Annotation channel against the emulated receiver's annotation port, through our schema.
#include "AnnotationChannel.h"
#include "AnnotationMessages.h"
#include "AnnotationReceiver.h"
#include "ReceiverEmulator.h"
#include "annotation_generated.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::AnnotationPoint;
using kestro::emu::Connection;
namespace fb = com::vemro::ombrel::annotation::commands;

namespace {

// An upper bound only: a wait returns as soon as its condition holds, so a passing test does not
// spend this time.
constexpr auto kWait = 20s;
constexpr int kPort = 11106;

// The receivers rely on these field ids.
static_assert(fb::AnnotationCommand::VT_CMD_TYPE == 4 && fb::AnnotationCommand::VT_DATA_TYPE == 6 && fb::AnnotationCommand::VT_DATA == 8);
static_assert(fb::AnnotationTouchWriteEventData::VT_COLOR == 4 && fb::AnnotationTouchWriteEventData::VT_WIDTH == 6
              && fb::AnnotationTouchWriteEventData::VT_POINTS == 8);
static_assert(fb::AnnotationTouchEraserEventData::VT_WIDTH == 4 && fb::AnnotationTouchEraserEventData::VT_POINTS == 6);
static_assert(fb::AnnotationPointData::VT_ID == 4 && fb::AnnotationPointData::VT_TYPE == 6 && fb::AnnotationPointData::VT_X == 8
              && fb::AnnotationPointData::VT_Y == 10);
static_assert(fb::AnnotationTouchBeginResultData::VT_RESULT == 4);
static_assert(sizeof(_KestroAnnotationPointData) == 16);

// Writes down each callback in the order it arrives, as a short text in seen; pen and eraser
// strokes also go into strokes with their values. The channel may call from its own threads while
// the test waits, so both lists are guarded by lock, and each new entry wakes the waiter.
class Events : public AnnotationChannelCallback {
public:
    struct Stroke {
        std::string kind;
        long color = 0;
        float width = 0;
        std::vector<_KestroAnnotationPointData> points;
    };
    void onConnectAnnotationReceiverSuccess() override { add("connected"); }
    void onConnectAnnotationReceiverFailed(int code) override { add("connect failed " + std::to_string(code)); }
    void onAnnotationTouchBeginSuccess() override { add("begin ok"); }
    void onAnnotationTouchBeginFailed(int code) override { add("begin failed " + std::to_string(code)); }
    void onReceiverPenWriteEventData(long color, float width, int count, _KestroAnnotationPointData* points) override
    {
        // The points are copied during the callback, so the tests never depend on how long the
        // channel keeps its array.
        add("pen", { "pen", color, width, std::vector<_KestroAnnotationPointData>(points, points + count) });
    }
    void onReceivedPenEraserEventData(float width, int count, _KestroAnnotationPointData* points) override
    {
        add("eraser", { "eraser", 0, width, std::vector<_KestroAnnotationPointData>(points, points + count) });
    }
    // Counts events since the start of the test, not since the last wait: a test that has waited
    // for 1 waits for 2 to see the next one. False when the time runs out.
    bool waitForCount(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kWait, [&] { return seen.size() >= count; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;
    std::vector<Stroke> strokes;

private:
    // The empty kind marks an event without a stroke, so only its text is recorded.
    void add(const std::string& what) { add(what, Stroke {}); }
    void add(const std::string& what, Stroke stroke)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(what);
        if (!stroke.kind.empty())
            strokes.push_back(std::move(stroke));
        changed.notify_all();
    }
};

// One emulated receiver and one channel per test. The members go away in reverse order, so the
// channel, which holds a pointer to events, is destroyed before events is.
class Annotation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.ok());
        channel.setAnnotationChannelCallback(&events);
    }
    void TearDown() override { receiver.stop(); }
    void connect()
    {
        // The outcome arrives through the callback, so the helper waits for the first event. An
        // ASSERT that fails here leaves only this helper; the test itself goes on.
        channel.connectReceiver(receiver.address().c_str(), kPort);
        ASSERT_TRUE(events.waitForCount(1));
        ASSERT_EQ(events.seen[0], "connected");
    }
    // Waits until the first connection has delivered the given number of bytes, then parses all
    // that came in. The caller has to work out the exact total, frame headers included: with too
    // small a number the parse could meet half a message. EXPECT is used because ASSERT cannot
    // leave a function that returns a value.
    std::vector<kestro::emu::SentAnnotation> sent(size_t bytes)
    {
        EXPECT_TRUE(receiver.annotation().waitForConnections(1, kWait));
        const auto connection = receiver.annotation().connection(0);
        EXPECT_TRUE(connection && connection->waitForBytes(bytes, kWait));
        std::vector<kestro::emu::SentAnnotation> messages;
        EXPECT_TRUE(connection && kestro::emu::ParseSentAnnotations(connection->received(), messages));
        return messages;
    }

    kestro::emu::ReceiverEmulator receiver;
    Events events;
    AnnotationChannel channel;
};

TEST_F(Annotation, PenWriteGoesOutScaledThroughTheSchema)
{
    connect();
    // The second point is out of range on purpose: id 300 does not fit a byte and 7 is not a known
    // touch type.
    const _KestroAnnotationPointData points[] = { { 3, 1, 960, 540 }, { 300, 7, 0, 1080 } };
    channel.sendPenWriteEventData(1920, 1080, -1, 4, 2, points);
    // The expected buffer comes from the channel's own builder, so comparing bytes proves the
    // framing only; the field checks further down prove the content.
    const auto expected = annotation_messages::BuildPenWrite(1920, 1080, -1, 4, 2, points);
    ASSERT_FALSE(expected.empty());
    // byte 2, big-endian length, the buffer
    std::vector<uint8_t> frame { 0x02, 0x00, 0x00, static_cast<uint8_t>(expected.size() >> 8), static_cast<uint8_t>(expected.size()) };
    frame.insert(frame.end(), expected.begin(), expected.end());
    const auto messages = sent(frame.size());
    EXPECT_EQ(receiver.annotation().connection(0)->received(), frame);

    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_EQ(m.cmdType, 0);
    EXPECT_EQ(m.dataType, 1);
    EXPECT_EQ(m.color, -1);
    // The width is scaled like an x coordinate: 4 * 8192 / 1920 = 17.0667.
    EXPECT_FLOAT_EQ(m.width, 17.066666f);
    ASSERT_EQ(m.points.size(), 2u);
    EXPECT_EQ(m.points[0].id, 3);
    EXPECT_EQ(m.points[0].type, 1);
    // The middle of the view lands in the middle of the space: 960 / 1920 * 8192 = 4096, and 540 /
    // 1080 gives the same for y.
    EXPECT_FLOAT_EQ(m.points[0].x, 4096);
    EXPECT_FLOAT_EQ(m.points[0].y, 4096);
    // Only the low byte of the id is sent: 300 becomes 44.
    EXPECT_EQ(m.points[1].id, 300 & 0xff);
    EXPECT_EQ(m.points[1].type, 0);
    EXPECT_FALSE(m.points[1].typeWritten); // the default is not written
    // The far edge maps to 8192 itself; it is not cut to 8191 as in the touch packets.
    EXPECT_FLOAT_EQ(m.points[1].y, 8192);
}

TEST_F(Annotation, EraserStartAndEndGoOut)
{
    connect();
    const _KestroAnnotationPointData points[] = { { 1, 2, 1920, 0 }, { 1, 3, 480, 270 } };
    channel.requestStartAnnotation();
    channel.sendPenEraserEventData(1920, 1080, 8, 2, points);
    channel.sendPenEraserEventData(0, 1080, 8, 2, points);   // refused: no width to scale by
    channel.sendPenWriteEventData(1920, 1080, 1, 4, -1, points); // refused: negative count
    channel.requestEndAnnotation();
    // Three frames with a 5-byte header each. The two refused calls add nothing, and since they
    // were made before the end request, a message from either would push the end out of third
    // place.
    const size_t bytes = 3 * 5 + annotation_messages::BuildStart().size() + annotation_messages::BuildEnd().size()
        + annotation_messages::BuildEraser(1920, 1080, 8, 2, points).size();
    const auto messages = sent(bytes);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].dataType, 3);
    EXPECT_EQ(messages[1].dataType, 2);
    EXPECT_FLOAT_EQ(messages[1].width, 8.0f * 8192 / 1920);
    ASSERT_EQ(messages[1].points.size(), 2u);
    EXPECT_EQ(messages[1].points[0].type, 2);
    EXPECT_FLOAT_EQ(messages[1].points[0].x, 8192);
    EXPECT_EQ(messages[1].points[1].type, 3);
    // A quarter of the view on both axes: 480 / 1920 and 270 / 1080 of 8192 are 2048.
    EXPECT_FLOAT_EQ(messages[1].points[1].x, 2048);
    EXPECT_FLOAT_EQ(messages[1].points[1].y, 2048);
    EXPECT_EQ(messages[2].dataType, 5);
}

TEST_F(Annotation, ReceivedMessagesAndHostileOnes)
{
    // The frames are joined into one buffer, so the channel has to find each boundary from the
    // length in the header. A frame it drops must be consumed in full, or the good ones after it
    // would not be recognised.
    receiver.annotation().setHandler([](const std::shared_ptr<Connection>& c) {
        std::vector<uint8_t> stream;
        auto add = [&stream](const std::vector<uint8_t>& part) { stream.insert(stream.end(), part.begin(), part.end()); };
        // The colour is wider than 32 bits and the first point's type is unknown, to show how each
        // is narrowed on arrival.
        add(kestro::emu::PenWriteFrame(0x1234567880000001LL, 12.5f, { { 200, 9, 4096.5f, 10 }, { 1, 2, 0, 0 } }));
        // A result left out counts as 0, which is success; 1 is reported as a failure with code
        // -1.
        add(kestro::emu::TouchBeginResultFrame(std::nullopt));
        add(kestro::emu::TouchBeginResultFrame(1));
        add(kestro::emu::TouchBeginResultFrame(0));
        add(kestro::emu::RawFrame(10, std::vector<uint8_t>(10, 0xff)));           // does not verify: dropped
        add(kestro::emu::RawFrame(8, { 0x7f, 0x7f, 0, 0, 0xf0, 0xff, 0xff, 0xff })); // offsets out of range
        add(kestro::emu::BareFrame(1));                                        // pen write without its table
        add(kestro::emu::BareFrame(4));                                        // touch begin without its table
        add(kestro::emu::BareFrame(3));                                        // ignored
        add(kestro::emu::BareFrame(42));                                       // unknown type: ignored
        add(kestro::emu::EraserFrame(3.25f, { { 7, 3, 1, 2 } }));
        add(kestro::emu::RawFrame(65536, {}));                                 // ends the channel
        add(kestro::emu::TouchBeginResultFrame(1));                            // never read
        c->send(stream.data(), stream.size());
        c->drain();
    });
    connect();
    // Eight counts "connected" and the seven messages that lead to a callback; the dropped and
    // ignored frames add none.
    ASSERT_TRUE(events.waitForCount(8));
    // The channel closes its end once the over-long length has ended it.
    const auto connection = receiver.annotation().connection(0);
    // This many bytes can never arrive, so the return value says nothing; the check for the close
    // is what decides.
    connection->waitForBytes(SIZE_MAX, kWait);
    ASSERT_TRUE(connection->closedByPeer());
    EXPECT_FALSE(channel.isRunning());
    const std::vector<std::string> expected = { "connected", "pen", "begin ok", "begin failed -1", "begin ok", "pen", "begin ok", "eraser" };
    std::lock_guard<std::mutex> guard(events.lock);
    EXPECT_EQ(events.seen, expected);
    ASSERT_EQ(events.strokes.size(), 3u);
    const auto& pen = events.strokes[0];
    // Only the low 32 bits are kept, read as signed: 0x80000001 is -2147483647, also where long
    // has 64 bits.
    EXPECT_EQ(pen.color, static_cast<long>(static_cast<int32_t>(0x80000001u)));
    EXPECT_FLOAT_EQ(pen.width, 12.5f);
    ASSERT_EQ(pen.points.size(), 2u);
    EXPECT_EQ(pen.points[0].id, 200);
    // Type 9 is unknown and comes out as 0, while 2 on the next point is kept.
    EXPECT_EQ(pen.points[0].touchType, 0);
    EXPECT_FLOAT_EQ(pen.points[0].x, 4096.5f);
    EXPECT_FLOAT_EQ(pen.points[0].y, 10);
    EXPECT_EQ(pen.points[1].touchType, 2);
    // The second stroke is the bare pen frame: it is still reported, with no points.
    EXPECT_TRUE(events.strokes[1].points.empty());
    EXPECT_FLOAT_EQ(events.strokes[2].width, 3.25f);
    ASSERT_EQ(events.strokes[2].points.size(), 1u);
    EXPECT_EQ(events.strokes[2].points[0].touchType, 3);
}

TEST_F(Annotation, ConnectFailureAndSendsWithoutASocket)
{
    // Sends made before any connect must neither crash nor report anything: the failed connect
    // below has to be the first event.
    const _KestroAnnotationPointData point { 1, 1, 1, 1 };
    channel.sendPenWriteEventData(1920, 1080, 0, 1, 1, &point);
    channel.requestStartAnnotation();
    channel.connectReceiver(kestro::test::kSandboxAddressA, kPort);
    ASSERT_TRUE(events.waitForCount(1));
    EXPECT_EQ(events.seen[0], "connect failed 1");
    // A connect made on hearing of the failure is accepted.
    channel.connectReceiver(receiver.address().c_str(), kPort);
    ASSERT_TRUE(events.waitForCount(2));
    EXPECT_EQ(events.seen[1], "connected");
    channel.disconnect();
    ASSERT_TRUE(receiver.annotation().waitForConnections(1, kWait));
    // The sends without a socket opened no connection of their own, and the failed attempt went to
    // another address.
    EXPECT_EQ(receiver.annotation().connectionCount(), 1u);
}

} // namespace
