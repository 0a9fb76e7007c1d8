// The control channel against the emulated receiver on the sandbox's veth pair: the receiver's
// scrambler against the library's, wire bytes, settings exchange, keep-alive and loss, the state
// machine, the record's event arguments and the life of many runs.
#include "ClientControlChannel.h"
#include "ControlReceiver.h"
#include "ControlTestSupport.h"
#include "KestroConfig.h"
#include "KestroNetUtils.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::Clock;
using kestro::emu::ControlAnswer;
using kestro::emu::ControlBytes;
using kestro::emu::ControlPacketRecord;
using kestro::emu::ControlReceiver;
using kestro::emu::ReceiverEmulator;
using kestro::test::kSandboxAddressA;
using kestro::test::kSandboxAddressB;

using control_test::Event;
using control_test::ManualClock;
using control_test::Quiet;
using control_test::Recorder;
using control_test::SilenceChecked;

namespace {

// The channel's own events, numbered like the record's slots.
class ChannelEvents : public ClientControlChannelCallback, public LogCallback {
public:
    // Keeps only a reference, so the recorder must outlive this object.
    explicit ChannelEvents(Recorder& r) : m_r(r) { }
    void onConnectReceiverStarted(const char* ip) override { m_r.add(0, ip); }
    void onConnectReceiverSuccess(const char* ip) override { m_r.add(1, ip); }
    void onDisconnectFromReceiver(const char* ip) override { m_r.add(2, ip); }
    void onLostConnection(const char* ip) override
    {
        // The event is recorded before the hook runs, so whatever the hook sets off comes after
        // slot 21 in the record.
        m_r.add(21, ip);
        if (afterLost)
            afterLost();
    }
    void onRequestShareScreenSuccess(const char* ip, int b0, int b1, int b2, int b3) override { m_r.add(4, ip, { b0, b1, b2, b3 }); }
    void onRequestShareScreenFailed(const char* ip, int code) override { m_r.add(5, ip, { code }); }
    void onRequestStopShareScreenSuccess(const char* ip) override { m_r.add(6, ip); }
    void onRequestStopShareScreenFailed(const char* ip, int code) override { m_r.add(7, ip, { code }); }
    // Slot numbers do not follow the order of the methods here. Slot 3, the ready event, is the
    // one connectReady waits for.
    void onConnectReceiverReady(const char* ip) override { m_r.add(3, ip); }
    void onReceiverRequestStartShareScreen(const char* ip) override { m_r.add(12, ip); }
    void onReceiverRequestStopShareScreen(const char* ip) override { m_r.add(13, ip); }
    void onRequestStartMirrorBackSuccess(const char* ip) override { m_r.add(8, ip); }
    void onRequestStartMirrorBackFailed(const char* ip, int code) override { m_r.add(9, ip, { code }); }
    void onRequestStopMirrorBackSuccess(const char* ip) override { m_r.add(10, ip); }
    void onRequestStopMirrorBackFailed(const char* ip, int code) override { m_r.add(11, ip, { code }); }
    void onServerRequestUpdateFrameRateAndResolution(const char* ip, int a, int b, int c, int d) override { m_r.add(22, ip, { a, b, c, d }); }
    // This callback brings no address, so an empty one is recorded.
    void onServerResponseAuthenticatePasswordResult(int result) override { m_r.add(25, "", { result }); }
    void onServerResponseAuthenticatePinCoeResult(int result) override { m_r.add(26, "", { result }); }
    void onServerResponseAuthorizeResult(int byte) override { m_r.add(46, "", { byte }); }
    void onStartAnnotationSuccess() override { m_r.add(41, ""); }
    void onStartAnnotationFailed(int code) override { m_r.add(42, "", { code }); }
    void onReceiverRequestStartAnnotation() override { m_r.add(109, ""); }
    void onReceiverRequestStopAnnotation() override { m_r.add(108, ""); }
    void logMsg(int level, const char* format, ...) override
    {
        // vsnprintf cuts a longer line at 511 characters and still terminates it.
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        m_r.addLog(level, line);
    }

    // Runs on the channel thread, as an owner reconnecting from its loss handler would.
    std::function<void()> afterLost;

private:
    Recorder& m_r;
};

// Gives 0 when the directory cannot be opened. Counting /proc/self/fd includes the descriptor
// opendir itself holds, which cancels out when two counts are compared.
size_t CountEntries(const char* dir)
{
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Threads of this process, once the given count is reached or the deadline passes.
size_t SettledThreads(size_t target, std::chrono::milliseconds timeout = 10s)
{
    // Threads go away some time after the run that used them, so the count is polled. On timeout
    // the last count is returned, still above the target, and the caller has to compare it.
    const auto deadline = Clock::now() + timeout;
    size_t n = CountEntries("/proc/self/task");
    while (n > target && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        n = CountEntries("/proc/self/task");
    }
    return n;
}

// Keeps only kind 1, the requests, in the order they were recorded. Answers of kind 2 and the
// packets of other connections would otherwise break up the sequence.
std::vector<uint8_t> Codes(const std::vector<ControlPacketRecord>& packets, size_t connection)
{
    std::vector<uint8_t> out;
    for (const auto& p : packets)
        if (p.connection == connection && p.kind() == 1)
            out.push_back(p.code());
    return out;
}

ControlBytes Request(uint8_t lastByte, uint8_t code, std::vector<uint8_t> payload = {})
{
    return kestro::emu::MakeControlPacket(1, code, std::move(payload), lastByte);
}

// The receiver's scrambler is its own: it must agree with the library's on every byte value at
// every position, both ways.
TEST(ControlScrambling, ReceiverAndLibraryAgree)
{
    for (int value = 0; value < 256; ++value) {
        ControlBytes plain;
        plain.fill(static_cast<uint8_t>(value));
        ControlBytes library = plain;
        // Works in place, so the unscrambled bytes have to be kept in a separate copy.
        ControlPacket::scramble(library.data());
        ASSERT_EQ(kestro::emu::ScrambleControl(plain), library) << value;
        // One function serves both ways: scrambling the scrambled bytes again gives back the plain
        // ones.
        ASSERT_EQ(kestro::emu::ScrambleControl(library), plain) << value;
    }
}

class ControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(emu.ok());
        channel.setClientControlChannelCallback(&events);
        channel.setLogCallback(&events);
        // The config is one object for the whole process, so a name or type left by an earlier
        // test must be set back before each connect.
        KestroConfig::GetInstance().deviceName("Kestro test").clientType(3);
    }
    void TearDown() override
    {
        // The run ends on its own thread. Waiting for idle keeps its last callbacks from reaching
        // the events and the recorder after the fixture has destroyed them. Without a run,
        // disconnect does nothing.
        channel.disconnect();
        EXPECT_TRUE(channel.waitIdle(30000));
    }
    void connectReady(const char* local = kSandboxAddressA)
    {
        // Counted before the connect, so on a reconnect the wait is for a new ready event and not
        // met by an earlier one.
        const size_t ready = rec.count(3);
        channel.connect(local, kSandboxAddressB);
        ASSERT_TRUE(rec.waitCount(3, ready + 1)) << "no ready event";
    }
    // Every request sent before this one has reached the receiver once this returns true.
    bool barrier()
    {
        // Request 32 serves as a marker. Requests on one connection arrive in the order they were
        // sent, so once one more of them is seen, those sent earlier are there too.
        const size_t n = receiver.requests(32).size();
        channel.requestLongPress();
        return receiver.waitForRequests(32, n + 1, 10s);
    }

    // Members are built in this order and destroyed in reverse. The receiver works on the
    // emulator's control part, so the emulator comes first.
    ReceiverEmulator emu;
    ControlReceiver receiver { emu.control() };
    Recorder rec;
    ChannelEvents events { rec };
    // Stands still unless a test moves it: no silence ends a run by chance on a slow machine.
    ManualClock clock;
    // Declared last and so destroyed first, while the clock and the callbacks it uses still exist.
    ClientControlChannel channel { clock.source() };
};

TEST_F(ControlChannelTest, GoldenBytesOnTheWire)
{
    // The last number of this sender address, 23, is expected as byte 0 of each packet the sender
    // writes.
    connectReady("192.168.1.23");
    channel.startShareScreen();
    channel.updateResolution(1920, 1080);
    channel.requestAuthenticate("s3cret");
    channel.requestAuthenticatePinCode("123456789012345");
    channel.sendKeyCode(7);
    // Code 0 is the ping, sent here by the receiver so that the library has to answer it.
    ASSERT_TRUE(receiver.sendRequest(0));
    ASSERT_TRUE(barrier());
    // The barrier covers the sender's own requests only. The answer to the ping depends on when
    // the receiver's packet came in, so it needs a wait of its own.
    ASSERT_TRUE(receiver.waitFor([](const auto& all) {
        return std::any_of(all.begin(), all.end(), [](const ControlPacketRecord& p) { return p.kind() == 2; });
    }, 10s));

    // Bytes 2 and 3 are kind and code, and twelve payload bytes follow. Numbers go low byte first:
    // 1920 is 0x0780 and is sent as 80 07, 1080 is 0x0438 and is sent as 38 04. Texts have their
    // length in front, which leaves 11 bytes for characters.
    const ControlBytes expected[] = {
        { 23, 4, 1, 0, /* ping */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 23, 4, 1, 1, /* start share */ 23, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 23, 4, 1, 13, /* display size */ 0x80, 0x07, 0x38, 0x04, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 23, 4, 1, 26, /* password */ 6, 's', '3', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0 },
        { 23, 4, 1, 35, /* PIN cut to 11 */ 11, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1' },
        { 23, 4, 1, 61, /* key code */ 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    };
    const ControlBytes pingAnswer = { 23, 4, 2, 1, /* answers */ 2, 4, 0, 0, /* no data */ 0, 0, 0, 0, 0, 0, 0, 0 };

    const auto packets = receiver.packets();
    const auto raw = emu.control().connection(0)->received();
    // The raw bytes are read after the packet list, and pings go on meanwhile, so there may be
    // more of them than the list accounts for.
    ASSERT_GE(raw.size(), packets.size() * 16);
    for (const auto& want : expected) {
        // Searches by code instead of by position, since a ping can fall between any two requests.
        // The index found, times 16, is the packet's offset in the raw stream.
        const auto it = std::find_if(packets.begin(), packets.end(), [&](const ControlPacketRecord& p) { return p.kind() == 1 && p.code() == want[3]; });
        ASSERT_NE(it, packets.end()) << "request " << int(want[3]);
        EXPECT_EQ(it->bytes, want) << "request " << int(want[3]);
        // On the wire each byte i is scrambled with key character i mod 13.
        const size_t at = static_cast<size_t>(it - packets.begin()) * 16;
        // The key is shorter than a packet, so bytes 13, 14 and 15 use key characters 0, 1 and 2
        // again.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(raw[at + i], want[i] ^ static_cast<uint8_t>(keys[i % 13])) << "request " << int(want[3]) << " byte " << i;
    }
    const auto answer = std::find_if(packets.begin(), packets.end(), [](const ControlPacketRecord& p) { return p.kind() == 2; });
    EXPECT_EQ(answer->bytes, pingAnswer);
    for (const auto& p : packets)
        EXPECT_EQ(p.bytes[0], 23);

    EXPECT_TRUE(rec.logged("send request:26"));
    EXPECT_TRUE(rec.logged("got ping request, send response"));
    // Requests are logged by code only. The PIN is searched by the 11 characters that are sent,
    // which finds the cut form as well as the full one.
    for (const auto& line : rec.logs()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("12345678901"), std::string::npos) << line;
    }
}

TEST_F(ControlChannelTest, SettingsExchangeInOrder)
{
    // Thirty characters need three chunks of 12, 12 and 6.
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    ASSERT_EQ(name.size(), 30u);
    KestroConfig::GetInstance().deviceName(name.c_str());
    connectReady();

    const auto codes = Codes(receiver.packets(), 0);
    ASSERT_GE(codes.size(), 9u);
    // Code 15 carries the first chunk of the name and each 16 a further one. Codes 40 and 41
    // enclose the exchange, and the first ping goes out before it.
    EXPECT_EQ(std::vector<uint8_t>(codes.begin(), codes.begin() + 9), (std::vector<uint8_t> { 0, 40, 15, 16, 16, 20, 100, 25, 41 }));
    const auto first = receiver.requests(15);
    const auto further = receiver.requests(16);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(further.size(), 2u);
    const ControlPacketRecord chunks[] = { first[0], further[0], further[1] };
    const std::string parts[] = { name.substr(0, 12), name.substr(12, 12), name.substr(24) };
    for (size_t i = 0; i < 3; ++i) {
        // A full chunk has no terminator, so the length is limited to the 12 payload bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunks[i].payload()), strnlen(reinterpret_cast<const char*>(chunks[i].payload()), 12)), parts[i]);
        // The unused rest must be zero: none in the first two chunks, 12 - 6 = 6 bytes in the
        // last.
        EXPECT_EQ(std::count(chunks[i].payload(), chunks[i].payload() + 12, 0), static_cast<long>(12 - parts[i].size()));
    }
    const auto type = receiver.requests(20).at(0);
    EXPECT_EQ(type.payload()[0], 5);
    // This is the client type 3 given to the config in SetUp.
    EXPECT_EQ(type.payload()[1], 3);

    // The name alone, without the exchange around it.
    channel.updateDeviceName("short");
    ASSERT_TRUE(barrier());
    // Five characters fit in one chunk, so there is one more code 15, while 40 and 41 stay at the
    // one from the connect.
    EXPECT_EQ(receiver.requests(15).size(), 2u);
    EXPECT_EQ(receiver.requests(40).size(), 1u);
    EXPECT_EQ(receiver.requests(41).size(), 1u);
}

TEST_F(ControlChannelTest, KeepAlivePingsAboutEvery500ms)
{
    connectReady();
    // Five pings give four gaps.
    ASSERT_TRUE(receiver.waitForRequests(0, 5, 20s));
    const auto pings = receiver.requests(0);
    double total = 0;
    for (size_t i = 1; i < pings.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(pings[i].at - pings[i - 1].at).count();
        // A single gap may stray far on a busy machine, so its limits are wide; the mean below is
        // held to a narrower range.
        EXPECT_GE(gap, 250) << i;
        EXPECT_LE(gap, 2500) << i;
        total += static_cast<double>(gap);
    }
    const double mean = total / static_cast<double>(pings.size() - 1);
    EXPECT_GT(mean, 400);
    EXPECT_LT(mean, 1000);
    EXPECT_EQ(rec.count(21), 0u);
}

TEST_F(ControlChannelTest, LossAfterMoreThan3000msOfSilence)
{
    connectReady();
    ASSERT_TRUE(Quiet(receiver));
    // Silence of 2900 ms, then of exactly 3000 ms: pings go on and the run stays.
    for (const auto step : { 2900ms, 100ms }) {
        clock.advance(step);
        ASSERT_TRUE(SilenceChecked(receiver, [&] { channel.requestLongPress(); })) << step.count();
        EXPECT_EQ(rec.count(21), 0u) << step.count();
        // State 2 is connected without sharing. Sharing is 3 and no connection is 0.
        EXPECT_EQ(channel.state(), 2) << step.count();
    }
    // The silence is now 2900 + 100 + 1 = 3001 ms. Exactly 3000 was still accepted, so the limit
    // has to be exceeded, not just reached.
    clock.advance(1ms);
    ASSERT_TRUE(rec.waitCount(2, 1, 20s));
    const auto slots = rec.slots();
    ASSERT_GE(slots.size(), 2u);
    // Loss is reported first and the disconnect last, so an owner can tell a lost run from one it
    // ended itself.
    EXPECT_EQ(slots[slots.size() - 2], 21);
    EXPECT_EQ(slots.back(), 2);
    // The text is compared as the library writes it, spelling included.
    EXPECT_TRUE(rec.logged("exceed max tiemout, need ot stop and reconnect again."));
    // Checked without waiting for idle: by the time the disconnect event is recorded, the run must
    // no longer count as running.
    EXPECT_FALSE(channel.running());
    EXPECT_EQ(channel.state(), 0);
}

TEST_F(ControlChannelTest, MediaActivityKeepsASilentControlConnection)
{
    connectReady();
    ASSERT_TRUE(Quiet(receiver));
    clock.advance(2000ms);
    // Counts as activity at 2000 ms on the manual clock, so silence is measured from there.
    channel.updateActiveTime();
    // 4000 ms without control bytes, 2000 ms after the last media frame.
    clock.advance(2000ms);
    ASSERT_TRUE(SilenceChecked(receiver, [&] { channel.requestLongPress(); }));
    EXPECT_EQ(rec.count(21), 0u);
    EXPECT_EQ(channel.state(), 2);
    // Now 2000 + 1001 = 3001 ms after the media activity, just past the limit.
    clock.advance(1001ms);
    ASSERT_TRUE(rec.waitCount(21, 1, 20s));
    EXPECT_TRUE(rec.waitCount(2, 1));
}

// The same rule on the steady clock the library runs with.
TEST_F(ControlChannelTest, SilenceOnTheSteadyClockGivesLossThenDisconnect)
{
    // Shares the recorder with the fixture's channel, which is never connected in this test, so
    // the slots below come from this one alone.
    ClientControlChannel steady;
    steady.setClientControlChannelCallback(&events);
    steady.setLogCallback(&events);
    steady.connect(kSandboxAddressA, kSandboxAddressB);
    ASSERT_TRUE(rec.waitCount(3, 1));
    // Taken before the receiver goes silent. The last answer may be up to 500 ms older, so loss
    // can come 3000 - 500 = 2500 ms from here; the bound of 2400 leaves another 100 ms.
    const auto silentFrom = Clock::now();
    receiver.setSilent(true);
    ASSERT_TRUE(rec.waitCount(2, 1, 20s));
    EXPECT_EQ(rec.slots(), (std::vector<int> { 0, 1, 3, 21, 2 }));
    // The last answer came at most one ping interval before the silence began.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(rec.nth(21, 1).at - silentFrom).count(), 2400);
    // The channel is local to this test, so its run has to be over before the function returns.
    EXPECT_TRUE(steady.waitIdle(10000));
}

TEST_F(ControlChannelTest, RefusedOrUnreachableConnectGivesStartedThenDisconnected)
{
    // Nothing listens on the other sandbox address; no host answers on the third one.
    const char* receivers[] = { kSandboxAddressA, "10.213.0.3" };
    size_t n = 0;
    for (const char* remote : receivers) {
        // The sender takes the address the receiver normally has, which makes the other one a
        // place without a listener.
        channel.connect(kSandboxAddressB, remote);
        // The count goes on over both rounds, so the second round waits for a second disconnect.
        ASSERT_TRUE(rec.waitCount(2, ++n, 30s)) << remote;
        ASSERT_TRUE(channel.waitIdle(10000)) << remote;
        EXPECT_FALSE(channel.running()) << remote;
    }
    // Neither success (1) nor loss (21) appears: loss is for connections that were once
    // established.
    EXPECT_EQ(rec.slots(), (std::vector<int> { 0, 2, 0, 2 }));
}

TEST_F(ControlChannelTest, InvalidReceiverAddressGivesStartedThenDisconnected)
{
    // A host name is not taken as a receiver address. The events are the same pair as for a failed
    // connect.
    channel.connect(kSandboxAddressA, "receiver.example");
    ASSERT_TRUE(rec.waitCount(2, 1));
    EXPECT_EQ(rec.slots(), (std::vector<int> { 0, 2 }));
}

TEST_F(ControlChannelTest, ReceiverCloseEndsPromptlyAndALaterConnectWorks)
{
    connectReady();
    const auto closedAt = Clock::now();
    receiver.closeConnection();
    ASSERT_TRUE(rec.waitCount(2, 1));
    // The manual clock stands still here, so the silence rule cannot end the run; it must be the
    // closed connection that does.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(rec.nth(2, 1).at - closedAt).count(), 2500);
    EXPECT_EQ(rec.slots(), (std::vector<int> { 0, 1, 3, 21, 2 }));
    ASSERT_TRUE(channel.waitIdle(10000));

    connectReady();
    // Two connections in all show that the second ready event came over a new socket.
    EXPECT_EQ(receiver.connectionCount(), 2u);
    channel.startShareScreen();
    EXPECT_TRUE(receiver.waitForRequests(1, 1, 10s));
}

TEST_F(ControlChannelTest, ReconnectFromTheLossEvent)
{
    bool once = true;
    // Set before the connect, because the channel thread reads it without a lock.
    events.afterLost = [&] {
        // The exchange returns the old value, so only the first loss reconnects; a later one would
        // otherwise start yet another run.
        if (std::exchange(once, false))
            channel.connect(kSandboxAddressA, kSandboxAddressB);
    };
    connectReady();
    receiver.closeConnection();
    ASSERT_TRUE(rec.waitCount(3, 2));
    // Connect is called during slot 21, yet the new run's slot 0 comes after the old run's slot 2:
    // the new run waits until the ending one has reported its disconnect.
    EXPECT_EQ(rec.slots(), (std::vector<int> { 0, 1, 3, 21, 2, 0, 1, 3 }));
    EXPECT_EQ(channel.state(), 2);
    EXPECT_TRUE(channel.running());
}

TEST_F(ControlChannelTest, ConnectAndDisconnectWhileRunningAreIgnored)
{
    channel.disconnect();
    // Without a run there is nothing to end, so no disconnect event is reported.
    EXPECT_TRUE(rec.slots().empty());
    connectReady();
    channel.connect(kSandboxAddressA, kSandboxAddressB);
    // Gives a second connection time to show up and proves that the first still carries requests.
    ASSERT_TRUE(barrier());
    EXPECT_EQ(receiver.connectionCount(), 1u);
    EXPECT_EQ(rec.count(0), 1u);
}

TEST_F(ControlChannelTest, ANewRunIsNotDisturbedByTheEndingOne)
{
    // Disconnect follows at once, so a run may be stopped at any stage of connecting.
    for (int i = 0; i < 5; ++i) {
        channel.connect(kSandboxAddressA, kSandboxAddressB);
        channel.disconnect();
    }
    connectReady();
    // Each earlier run ended before the next one started.
    const auto slots = rec.slots();
    // Counts runs started but not yet ended. It must be 0 at every slot 0, and 1 after the last
    // event, for the run connectReady left open.
    int open = 0;
    for (int s : slots) {
        if (s == 0) {
            EXPECT_EQ(open, 0);
            ++open;
        }
        if (s == 2)
            --open;
    }
    EXPECT_EQ(open, 1);
    EXPECT_EQ(channel.state(), 2);
    channel.startShareScreen();
    EXPECT_TRUE(receiver.waitFor([&](const auto& all) {
        return std::any_of(all.begin(), all.end(), [&](const ControlPacketRecord& p) {
            // Connection indexes start at 0, so the newest one is the count less one. A request
            // that went out on an older socket does not match.
            return p.kind() == 1 && p.code() == 1 && p.connection + 1 == receiver.connectionCount();
        });
    }, 10s));
}

TEST_F(ControlChannelTest, StateMachine)
{
    // Not connected: requests under a state condition are neither sent nor logged.
    channel.startShareScreen();
    channel.stopShareScreen();
    channel.updateResolution(1, 1);
    channel.startMirrorBack();
    // With no connection the receiver has nothing to show, so the log is what tells whether a
    // request was made.
    EXPECT_FALSE(rec.logged("send request"));

    connectReady();
    // These four bytes must come back unchanged as the arguments of slot 4, 200 included.
    receiver.setAnswer(1, ControlAnswer::respond(1, { 30, 1, 2, 200 }));
    // The stop request is answered with 0 and still ends in slot 6 and state 2, as the last step
    // shows.
    receiver.setAnswer(2, ControlAnswer::respond(0));
    struct Step {
        const char* what;
        std::function<void()> act;
        int expectedSlot; // -1: none expected
        int stateAfter;
    };
    // The steps build on each other's state. Command 129 shows it: while sharing it gives slot 13
    // and state 2, and the same command right after gives slot 12, as sharing has ended.
    const Step steps[] = {
        { "start share while idle", [&] { channel.startShareScreen(); }, 4, 3 },
        { "start share while sharing sends nothing", [&] { channel.startShareScreen(); }, -1, 3 },
        { "command 129 while sharing", [&] { receiver.sendCommand(129); }, 13, 2 },
        { "command 129 while idle", [&] { receiver.sendCommand(129); }, 12, 2 },
        { "start share again", [&] { channel.startShareScreen(); }, 4, 3 },
        { "receiver's stop request", [&] { receiver.sendRequest(2); }, 13, 2 },
        { "start share a third time", [&] { channel.startShareScreen(); }, 4, 3 },
        { "own stop, any answer", [&] { channel.stopShareScreen(); }, 6, 2 },
    };
    for (const auto& s : steps) {
        // Slots recur over the steps, so each one waits for one more than was there before it
        // acted.
        const size_t before = s.expectedSlot >= 0 ? rec.count(s.expectedSlot) : 0;
        const size_t starts = receiver.requests(1).size();
        s.act();
        if (s.expectedSlot >= 0) {
            ASSERT_TRUE(rec.waitCount(s.expectedSlot, before + 1)) << s.what;
        }
        // Lets a request that should not have been sent reach the receiver before the counts are
        // compared.
        ASSERT_TRUE(barrier()) << s.what;
        if (s.expectedSlot < 0) {
            EXPECT_EQ(receiver.requests(1).size(), starts) << s.what;
        }
        EXPECT_EQ(channel.state(), s.stateAfter) << s.what;
    }
    EXPECT_EQ(rec.nth(4, 1).args, (std::vector<int> { 30, 1, 2, 200 }));
    const auto start = receiver.requests(1).at(0);
    EXPECT_EQ(start.payload()[0], 1);
    EXPECT_EQ(start.payload()[1], 1);
    EXPECT_EQ(receiver.requests(2).at(0).payload()[0], 1);
}

TEST_F(ControlChannelTest, PacketsSplitAndJoinedAreFramedAndUnknownKindsDropped)
{
    connectReady();
    // Marks where the connect's own log lines end; the check at the bottom looks only at later
    // ones.
    const size_t lines = rec.logs().size();
    auto scrambled = [](ControlBytes p) { return kestro::emu::ScrambleControl(p); };
    // Request 38 leads to slot 22, command 96 to slot 46 and command 136 to slot 8, so each packet
    // can be told apart by its event.
    const ControlBytes a = scrambled(Request(2, 38, { 30, 0, 2, 200 }));
    const ControlBytes b = scrambled(kestro::emu::MakeControlPacket(3, 96, { 1 }));
    const ControlBytes junk = scrambled(kestro::emu::MakeControlPacket(5, 1, { 1 }));
    const ControlBytes c = scrambled(kestro::emu::MakeControlPacket(3, 136));
    // Sent as one block of 16 + 16 + 16 + 8 = 56 bytes: three whole packets and half of the
    // fourth.
    std::vector<uint8_t> first(junk.begin(), junk.end());
    first.insert(first.end(), a.begin(), a.end());
    first.insert(first.end(), b.begin(), b.end());
    first.insert(first.end(), c.begin(), c.begin() + 8);
    ASSERT_TRUE(receiver.sendRaw(first));
    // Slot 46 belongs to the last whole packet, so the two in front of it have been handled by
    // then.
    ASSERT_TRUE(rec.waitCount(46, 1));
    // The fourth value is read as a signed byte here: 200 - 256 = -56. Slot 4 reports the same
    // byte as 200.
    EXPECT_EQ(rec.nth(22, 1).args, (std::vector<int> { 30, 0, 2, -56 }));
    // Half a packet must be kept and not acted on until its other 8 bytes arrive.
    EXPECT_EQ(rec.count(8), 0u);
    ASSERT_TRUE(receiver.sendRaw(std::vector<uint8_t>(c.begin() + 8, c.end())));
    ASSERT_TRUE(rec.waitCount(8, 1));
    EXPECT_EQ(rec.count(4) + rec.count(5) + rec.count(12) + rec.count(13), 0u);
    // The kind-5 packet left no trace in the log.
    const auto all = rec.logs();
    for (size_t i = lines; i < all.size(); ++i)
        EXPECT_EQ(all[i].find("got request, code=1"), std::string::npos) << all[i];
}

TEST_F(ControlChannelTest, ResponsesAndCommandsReachTheirEvents)
{
    connectReady();
    // The answer 1 is reported as result 0, and the 2 given to the PIN request below as -1.
    receiver.setAnswer(26, ControlAnswer::respond(1));
    receiver.setAnswer(35, ControlAnswer::respond(2));
    // The 7 is what slot 42 reports as its code. This answer comes 300 ms late, so other events
    // may overtake it.
    receiver.setAnswer(45, ControlAnswer::respondValue(0, 7, 300ms));
    receiver.setAnswer(130, ControlAnswer::respondValue(0, 5));
    receiver.setAnswer(131, ControlAnswer::respondValue(3, 9));
    receiver.setAnswer(57, ControlAnswer::respond(1));
    channel.requestAuthenticate("pw");
    channel.requestAuthenticatePinCode("1234");
    channel.startAnnotation();
    channel.startMirrorBack();
    channel.stopMirrorBack();
    channel.stopByom();
    receiver.sendCommand(108);
    receiver.sendCommand(109);
    receiver.sendRequest(136);
    EXPECT_EQ(rec.nth(25, 1).args, (std::vector<int> { 0 }));
    EXPECT_EQ(rec.nth(26, 1).args, (std::vector<int> { -1 }));
    EXPECT_EQ(rec.nth(42, 1).args, (std::vector<int> { 7 }));
    EXPECT_EQ(rec.nth(9, 1).args, (std::vector<int> { 5 }));
    EXPECT_EQ(rec.nth(11, 1).args, (std::vector<int> { 9 }));
    EXPECT_EQ(rec.nth(10, 1).slot, 10);
    EXPECT_EQ(rec.nth(108, 1).slot, 108);
    EXPECT_EQ(rec.nth(109, 1).slot, 109);
    EXPECT_EQ(rec.nth(8, 1).ip, kSandboxAddressB);

    // Requests with payloads, and those without a condition.
    channel.startByom(3, 258, 5, 1, 6, 7);
    channel.startMirrorBackAudio();
    channel.stopMirrorBackAudio();
    channel.restartMirrorBackEncoder();
    channel.sendKeyCode(1);
    channel.sendKeyCode(2);
    channel.stopAnnotation();
    channel.requestClearAllAnnotation();
    channel.requestCancelAuthorizeWaiting();
    channel.requestRefreshMirrorBackScreen();
    ASSERT_TRUE(barrier());
    const auto byom = receiver.requests(56).at(0);
    // Each of the six arguments gets one byte, so 258 leaves only its low byte, 258 - 256 = 2. The
    // other six bytes stay zero.
    EXPECT_EQ(std::vector<uint8_t>(byom.payload(), byom.payload() + 12), (std::vector<uint8_t> { 3, 2, 5, 1, 6, 7, 0, 0, 0, 0, 0, 0 }));
    // Start and stop of the mirror-back audio share one code; the first payload byte is 1 for
    // start and 0 for stop.
    ASSERT_EQ(receiver.requests(58).size(), 2u);
    EXPECT_EQ(receiver.requests(58)[0].payload()[0], 1);
    EXPECT_EQ(receiver.requests(58)[1].payload()[0], 0);
    // Exactly one of each, so a request sent twice fails as well as a missing one.
    for (uint8_t code : { 59, 132, 133, 46, 60, 55, 239 })
        EXPECT_EQ(receiver.requests(code).size(), 1u) << int(code);
}

TEST_F(ControlChannelTest, ReceiverFactsAreResetAtConnect)
{
    // Values as a previous receiver could have left them; the connect has to clear them.
    KestroConfig::GetInstance().authenticateType(9);
    _KestroSupportFunctions stale {};
    std::memset(stale.flags, 1, sizeof stale.flags);
    KestroConfig::GetInstance().supportFunction(stale);
    // The answer's result is 0, so its payload must not be taken over.
    receiver.setAnswer(25, ControlAnswer::respond(0, { 4 }));
    receiver.setAnswer(100, ControlAnswer::respond(0, { 0xFF }));
    connectReady();
    // Neither the 9 from before nor the 4 from the answer may remain.
    EXPECT_EQ(KestroConfig::GetInstance().authenticateType(), 0);
    const auto f = KestroConfig::GetInstance().supportFunctions();
    // All twelve flags must be zero: the ones set before are cleared, and the 0xFF in the answer
    // sets none.
    EXPECT_EQ(std::count(f.flags, f.flags + 12, 0), 12);
}

TEST_F(ControlChannelTest, HundredRunsLeaveNoThreadOrSocket)
{
    // Counted with the fixture already set up, so the emulator's own threads and sockets are part
    // of the baseline.
    const size_t threads = CountEntries("/proc/self/task");
    const size_t fds = CountEntries("/proc/self/fd");
    constexpr size_t kRuns = 100;
    for (size_t i = 0; i < kRuns; ++i) {
        channel.connect(kSandboxAddressA, kSandboxAddressB);
        // Waits until the connection is made, so each run has really opened a socket before it is
        // ended.
        ASSERT_TRUE(rec.waitCount(1, i + 1)) << i;
        channel.disconnect();
        ASSERT_TRUE(channel.waitIdle(10000)) << i;
    }
    // One disconnect event for each run, neither missing nor doubled.
    EXPECT_EQ(rec.count(2), kRuns);
    // The receiver's threads end as each sender socket goes; its own ends stay open for its records.
    EXPECT_LE(SettledThreads(threads), threads);
    // The last run's socket may still be closing on its own thread a moment after it went idle.
    const auto deadline = Clock::now() + 10s;
    // The receiver keeps one descriptor per accepted connection, so the limit is the baseline plus
    // those. Anything above it is a socket left by the sender.
    while (CountEntries("/proc/self/fd") > fds + receiver.connectionCount() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_LE(CountEntries("/proc/self/fd"), fds + receiver.connectionCount());
}

TEST_F(ControlChannelTest, ReceiverResetMidExchangeAndWritesToAClosedPeer)
{
    // Request 20 comes after the name chunks and before 100, 25 and 41, so the connection breaks
    // in the middle of the settings exchange.
    receiver.setAnswer(20, ControlAnswer::reset());
    channel.connect(kSandboxAddressA, kSandboxAddressB);
    ASSERT_TRUE(rec.waitCount(2, 1));
    ASSERT_TRUE(channel.waitIdle(10000));
    // The connection was established, so its end counts as a loss even though the ready event had
    // not come yet.
    EXPECT_EQ(rec.count(21), 1u);

    // Close while callers keep writing: no SIGPIPE, no crash, a clean end.
    receiver.clearAnswer(20);
    connectReady();
    std::thread writer([&] {
        // Stops early once the run has ended; the count bounds the loop in case it has not.
        for (int i = 0; i < 2000 && channel.running(); ++i)
            channel.sendKeyCode(9);
    });
    receiver.closeConnection();
    // Joined before the next ASSERT, because returning from the test with a joinable thread would
    // terminate the process.
    writer.join();
    ASSERT_TRUE(rec.waitCount(2, 2));
    ASSERT_TRUE(channel.waitIdle(10000));
    // The same channel object must still be able to start a run after both kinds of broken
    // connection.
    connectReady();
}

} // namespace
