// The record's slots and arguments for the control channel's events, through the client object,
// against the emulated receiver.
#include "ControlReceiver.h"
#include "ControlTestSupport.h"
#include "KestroClientSDK.h"
#include "KestroConfig.h"
#include "MediaReceiver.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using control_test::ManualClock;
using control_test::Quiet;
using control_test::Recorder;
using control_test::SilenceChecked;
using kestro::emu::Clock;
using kestro::emu::ControlAnswer;
using kestro::emu::ControlReceiver;
using kestro::emu::ReceiverEmulator;
using kestro::test::kSandboxAddressA;
using kestro::test::kSandboxAddressB;

namespace {

// The log callback gets no user data, unlike the event slots, so it finds the current test's
// recorder here. It is null between tests, and lines from clients that live on are then dropped.
Recorder* g_clientRecorder = nullptr;
// Held for the whole of a log call, so TearDown cannot clear the pointer, and the recorder cannot
// go away, while a line is being added.
std::mutex g_clientLock;

void ClientLog(int level, const char* text)
{
    std::lock_guard<std::mutex> guard(g_clientLock);
    if (g_clientRecorder != nullptr)
        g_clientRecorder->addLog(level, text);
}

// The slots receive the record's userData as their first argument, and MakeRecord stores the
// recorder there.
Recorder& R(void* ctx) { return *static_cast<Recorder*>(ctx); }

// Fills in the slots under test, each adding an event under its slot number. The record keeps a
// bare pointer to the recorder, which therefore has to outlive the session.
_KestroClientParameter MakeRecord(Recorder& rec)
{
    // Zeroes the whole record, so a slot not set below stays null.
    _KestroClientParameter p {};
    p.userData = &rec;
    std::strcpy(p.deviceName, "Kestro client");
    p.clientType = 3;
    p.clientSdkType = 1;
    p.logLevel = 1;
    p.logCallback = &ClientLog;
    // The lambdas capture nothing, as they must to convert to plain function pointers; what they
    // need comes in through the first argument.
    p.onConnectReceiverStarted = [](void* c, const char* ip) { R(c).add(0, ip); };
    p.onConnectReceiverSuccess = [](void* c, const char* ip) { R(c).add(1, ip); };
    p.onDisconnectFromReceiver = [](void* c, const char* ip) { R(c).add(2, ip); };
    p.onConnectReceiverReady = [](void* c, const char* ip) { R(c).add(3, ip); };
    p.onRequestShareScreenSuccess = [](void* c, const char* ip, int a, int b, int d, int e) { R(c).add(4, ip, { a, b, d, e }); };
    p.onRequestShareScreenFailed = [](void* c, const char* ip, int code) { R(c).add(5, ip, { code }); };
    p.onRequestStopShareScreenSuccess = [](void* c, const char* ip) { R(c).add(6, ip); };
    p.onRequestStartMirrorBackSuccess = [](void* c, const char* ip) { R(c).add(8, ip); };
    p.onRequestStartMirrorBackFailed = [](void* c, const char* ip, int code) { R(c).add(9, ip, { code }); };
    p.onRequestStopMirrorBackSuccess = [](void* c, const char* ip) { R(c).add(10, ip); };
    p.onRequestStopMirrorBackFailed = [](void* c, const char* ip, int code) { R(c).add(11, ip, { code }); };
    p.onReceiverRequestStartShareScreen = [](void* c, const char* ip) { R(c).add(12, ip); };
    p.onReceiverRequestStopShareScreen = [](void* c, const char* ip) { R(c).add(13, ip); };
    p.onLostConnection = [](void* c, const char* ip) { R(c).add(21, ip); };
    p.onServerRequestUpdateFrameRateAndResolution = [](void* c, const char* ip, int a, int b, int d, int e, int f, int g) {
        R(c).add(22, ip, { a, b, d, e, f, g });
    };
    // This slot passes no address, so the event is stored with an empty one. The same goes for 26,
    // 41, 42 and 46.
    p.onServerResponseAuthenticatePasswordResult = [](void* c, int r) { R(c).add(25, "", { r }); };
    p.onServerResponseAuthenticatePinCoeResult = [](void* c, int r) { R(c).add(26, "", { r }); };
    p.onStartAnnotationSuccess = [](void* c) { R(c).add(41, ""); };
    p.onStartAnnotationFailed = [](void* c, int code) { R(c).add(42, "", { code }); };
    p.onServerResponseAuthorizeResult = [](void* c, int r) { R(c).add(46, "", { r }); };
    p.onReceivedVideoFrame = [](void* c, const char* ip, const unsigned char*, int length, int) { R(c).add(17, ip, { length }); };
    return p;
}

// For what the emulator offers no wait: polls until done or the deadline.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s)
{
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once and a result that is
    // already there counts even with a timeout of zero.
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Each test gets its own emulator and recorder, so event counts start at zero, while clients and
// the clock stay until the process ends. The emulator is declared before the receiver because the
// receiver is made from it.
class ControlRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        {
            // The recorder is in place before init, so log lines from then on reach it. The lock
            // is released first, because ClientLog takes the same mutex and would block if init
            // logged on this thread.
            std::lock_guard<std::mutex> guard(g_clientLock);
            g_clientRecorder = &rec;
        }
        // Client objects live until the process ends, as in the library; keep them reachable.
        static auto* clients = new std::vector<KestroClientSDK*>();
        client = new KestroClientSDK(clock.source());
        clients->push_back(client);
        client->init(MakeRecord(rec));
    }
    // Waits until every started connection (slot 0) has its disconnect event (slot 2), because the
    // client keeps a pointer to the recorder, which is destroyed with the fixture. A test that
    // never connected passes the wait at once.
    void TearDown() override
    {
        client->disconnect();
        EXPECT_TRUE(rec.waitCount(2, rec.count(0), 30s));
        std::lock_guard<std::mutex> guard(g_clientLock);
        g_clientRecorder = nullptr;
    }
    // Returns once slot 3 has come, the last of the connect events 0, 1 and 3. Answers the
    // receiver is to give during the connect exchange have to be set before this call.
    void connectReady()
    {
        client->connect(kSandboxAddressA, kSandboxAddressB);
        ASSERT_TRUE(rec.waitCount(3, 1));
    }

    ReceiverEmulator emu;
    ControlReceiver receiver { emu.control() };
    Recorder rec;
    // Outlives the client objects, which stay until the process ends.
    static inline ManualClock& clock = *new ManualClock();
    KestroClientSDK* client = nullptr;
};

TEST_F(ControlRecordTest, ConnectSlotsAndReceiverFacts)
{
    // Both answers are set before connecting, since the client asks for these facts on its own
    // during the exchange.
    receiver.setAnswer(25, ControlAnswer::respond(1, { 2 }));
    receiver.setAnswer(100, ControlAnswer::respond(1, { 0x9F, 0x03, 0x01, 0x01 }));
    connectReady();
    EXPECT_EQ(rec.slots(), (std::vector<int> { 0, 1, 3 }));
    EXPECT_EQ(rec.nth(3, 1).ip, kSandboxAddressB);
    EXPECT_EQ(*KestroClientGetReceiverAuthenticateType(nullptr), 2);
    const _KestroSupportFunctions f = *KestroClientGetSupportFunctions(nullptr);
    // The same four data bytes and twelve flags as the first row of the SupportFunctions packet
    // test, here taken all the way through the client.
    EXPECT_EQ(std::vector<int>(f.flags, f.flags + 12), (std::vector<int> { 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1 }));
    // The record's device name is the one sent.
    const auto chunk = receiver.requests(15).at(0);
    // The name has 13 characters, so the first chunk ends before the final "t". It has no
    // terminating zero, hence the explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.payload()), 12), std::string("Kestro clien"));
}

TEST_F(ControlRecordTest, ShareRefusalCodes)
{
    connectReady();
    // The receiver's reason is translated before it reaches the slot: 14 becomes 3, 23 becomes 10
    // and 24 becomes 8. The unlisted 99 falls back to 255.
    const struct { int receiver, slot; } cases[] = { { 2, 2 }, { 14, 3 }, { 23, 10 }, { 24, 8 }, { 99, 255 } };
    size_t n = 0;
    for (const auto& c : cases) {
        receiver.setAnswer(1, ControlAnswer::respondValue(0, c.receiver));
        KestroClientRequestStartShareScreen(client);
        // Waiting for the n-th event also keeps the rounds apart, so the next answer is not set
        // while this request is still open. If the event never comes, nth returns empty arguments
        // and the comparison fails.
        EXPECT_EQ(rec.nth(5, ++n).args, (std::vector<int> { c.slot })) << c.receiver;
    }
}

TEST_F(ControlRecordTest, AuthorisationAuthenticationAndParameterRequests)
{
    connectReady();
    // Only 1 means granted; 0 and 2 both reach the slot as 2.
    const struct { int byte, slot; } authorise[] = { { 1, 1 }, { 0, 2 }, { 2, 2 } };
    size_t n = 0;
    for (const auto& a : authorise) {
        receiver.sendCommand(96, { static_cast<uint8_t>(a.byte) });
        EXPECT_EQ(rec.nth(46, ++n).args, (std::vector<int> { a.slot })) << a.byte;
    }
    // Password and PIN share one translation: status 1 becomes 6, and the other statuses tried
    // become 7.
    const struct { uint8_t status; int slot; } results[] = { { 1, 6 }, { 0, 7 }, { 2, 7 } };
    // Slots 25 and 26 have their own counts, which start from the first event again.
    n = 0;
    for (const auto& r : results) {
        ++n;
        receiver.setAnswer(26, ControlAnswer::respond(r.status));
        receiver.setAnswer(35, ControlAnswer::respond(r.status));
        EXPECT_EQ(KestroClientRequestAuthenticate(client, "secret"), 0);
        KestroClientRequestAuthenticatePinCode(client, "246810");
        EXPECT_EQ(rec.nth(25, n).args, (std::vector<int> { r.slot })) << int(r.status);
        EXPECT_EQ(rec.nth(26, n).args, (std::vector<int> { r.slot })) << int(r.status);
    }
    // Twelve characters do not fit beside the length byte, so the call returns 1, where the
    // six-character password above gave 0. The packet builder, by contrast, cuts a long PIN to 11.
    EXPECT_EQ(KestroClientRequestAuthenticate(client, "twelve chars"), 1);

    receiver.sendRequest(38, { 30, 0, 2, 200 });
    // The packet brings four signed values, so 200 arrives as -56; the slot's last two arguments
    // are filled with 0.
    EXPECT_EQ(rec.nth(22, 1).args, (std::vector<int> { 30, 0, 2, -56, 0, 0 }));
    receiver.setAnswer(130, ControlAnswer::respondValue(0, 5));
    KestroClientRequestStartMirrorBack(client);
    // The receiver's reason 5 is not passed on; this slot and slot 11 below report 255.
    EXPECT_EQ(rec.nth(9, 1).args, (std::vector<int> { 255 }));
    receiver.setAnswer(131, ControlAnswer::respondValue(0, 5));
    KestroClientRequestStopMirrorBack(client);
    EXPECT_EQ(rec.nth(11, 1).args, (std::vector<int> { 255 }));
    // Runs after all the rounds, so it covers the log lines of accepted and refused attempts
    // alike: neither password nor PIN may appear in them.
    for (const auto& line : rec.logs()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("246810"), std::string::npos) << line;
    }
}

} // namespace

namespace {

// The request whose answer each response code is, asked through the client object.
std::function<void(KestroClientSDK&)> AskFor(uint8_t code)
{
    switch (code) {
    case 1: return [](KestroClientSDK& c) { c.startShareScreen(); };
    case 2: return [](KestroClientSDK& c) { c.stopShareScreen(); };
    case 26: return [](KestroClientSDK& c) { c.requestAuthenticate("1234"); };
    case 35: return [](KestroClientSDK& c) { c.requestAuthenticatePinCode("5678"); };
    case 45: return [](KestroClientSDK& c) { c.requestStartAnnotation(); };
    case 57: return [](KestroClientSDK& c) { c.stopByom(); };
    case 130: return [](KestroClientSDK& c) { c.startMirrorBack(); };
    case 131: return [](KestroClientSDK& c) { c.stopMirrorBack(); };
    default: return {};
    }
}

TEST_F(ControlRecordTest, ResponsesReachTheirSlots)
{
    connectReady();
    const struct {
        uint8_t code, status;
        int32_t value;
        int slot; // -1: no event
        std::vector<int> args;
    } cases[] = {
        { 2, 0, 0, 6, {} },
        { 45, 1, 0, 41, {} }, { 45, 0, 12, 42, { 12 } },
        { 57, 1, 0, 10, {} }, { 57, 0, 4, 11, { 255 } }, { 131, 1, 0, 10, {} }, { 131, 2, -3, 11, { 255 } },
        { 130, 1, 0, -1, {} }, { 130, 0, 6, 9, { 255 } },
        { 1, 1, 0x04030201, 4, { 1, 2, 3, 4 } }, { 77, 1, 1, -1, {} }, { 77, 0, 1, -1, {} },
    };
    for (const auto& c : cases) {
        // Each response answers its request, asked just before (the emulator answers none of these).
        if (const auto ask = AskFor(c.code)) {
            const size_t asked = receiver.requests(c.code).size();
            ask(*client);
            ASSERT_TRUE(receiver.waitForRequests(c.code, asked + 1, 10s)) << int(c.code);
        }
        const auto before = rec.events().size();
        const size_t authorised = rec.count(46);
        const auto v = static_cast<uint32_t>(c.value);
        ASSERT_TRUE(receiver.sendResponse(c.code, c.status, { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) }));
        // A command 96 behind each response marks the point where its own event must have come.
        ASSERT_TRUE(receiver.sendCommand(96, { 1 }));
        ASSERT_TRUE(rec.waitCount(46, authorised + 1)) << int(c.code);
        auto events = rec.events();
        events.erase(events.begin(), events.begin() + static_cast<long>(before));
        events.pop_back();
        if (c.slot < 0) {
            EXPECT_TRUE(events.empty()) << int(c.code) << "/" << int(c.status);
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << int(c.code) << "/" << int(c.status);
        EXPECT_EQ(events[0].slot, c.slot) << int(c.code) << "/" << int(c.status);
        EXPECT_EQ(events[0].args, c.args) << int(c.code) << "/" << int(c.status);
    }
}

TEST_F(ControlRecordTest, UnaskedAndRepeatedResponsesRaiseNothingMore)
{
    connectReady();
    const struct {
        uint8_t code, status;
        int slot;
    } cases[] = {
        { 1, 1, 4 }, { 2, 1, 6 }, { 26, 1, 25 }, { 35, 1, 26 }, { 45, 1, 41 }, { 57, 1, 10 },
        { 131, 1, 10 }, { 130, 0, 9 }, { 41, 1, 3 },
    };
    const auto eventsAfter = [&](size_t before) {
        // Command 96 behind the responses marks the point where their events must have come.
        const size_t authorised = rec.count(46);
        EXPECT_TRUE(receiver.sendCommand(96, { 1 }));
        EXPECT_TRUE(rec.waitCount(46, authorised + 1));
        auto events = rec.events();
        events.erase(events.begin(), events.begin() + static_cast<long>(before));
        events.pop_back();
        return events;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        // Unasked: dropped with a line of its own. An unasked acceptance leaves the state idle, so
        // the start asked next is sent (only an idle connection sends it).
        size_t before = rec.events().size();
        const size_t dropped = rec.logs().size();
        ASSERT_TRUE(receiver.sendResponse(c.code, c.status, { 5, 60, 30, 0 }));
        EXPECT_TRUE(eventsAfter(before).empty());
        const auto logs = rec.logs();
        EXPECT_NE(std::find(logs.begin() + static_cast<long>(dropped), logs.end(),
                            "no request outstanding for response code==" + std::to_string(c.code) + ", dropped"),
                  logs.end());
        // Asked once and answered three times: one event.
        const auto ask = AskFor(c.code);
        if (!ask)
            continue;
        const size_t asked = receiver.requests(c.code).size();
        ask(*client);
        ASSERT_TRUE(receiver.waitForRequests(c.code, asked + 1, 10s));
        before = rec.events().size();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(receiver.sendResponse(c.code, c.status, { 5, 60, 30, 0 }));
        const auto events = eventsAfter(before);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].slot, c.slot);
    }
}

TEST_F(ControlRecordTest, MirrorBackStartConnectsAndStopDisconnectsTheTouchChannel)
{
    connectReady();
    // The start is announced by this command; an accepted response to 130 raises no event, as the
    // table in ResponsesReachTheirSlots shows.
    ASSERT_TRUE(receiver.sendCommand(136));
    ASSERT_TRUE(rec.waitCount(8, 1));
    EXPECT_EQ(rec.nth(8, 1).ip, kSandboxAddressB);
    ASSERT_TRUE(emu.mirrorBackTouch().waitForConnections(1, 15s));
    receiver.setAnswer(131, ControlAnswer::respond(1));
    KestroClientRequestStopMirrorBack(client);
    ASSERT_TRUE(rec.waitCount(10, 1));
    const auto touch = emu.mirrorBackTouch().connection(0);
    // The event in slot 10 does not have to wait for the socket to close, so the close is polled
    // for separately.
    EXPECT_TRUE(Eventually([&] { return touch->closedByPeer(); }));
}

TEST_F(ControlRecordTest, DeviceNameUpdateSendsTheStoredName)
{
    connectReady();
    const std::string name(45, 'q');
    EXPECT_EQ(KestroClientUpdateDeviceName(client, name.c_str()), 0);
    // The 39 characters the record holds: 12, 12, 12 and 3, without the exchange around them.
    ASSERT_TRUE(receiver.waitForRequests(16, 4, 10s));
    // The long press serves as an end mark: once it has arrived, requests sent before it have
    // arrived too, and the counts below are final. Codes 40 and 41 must still stand at 1, or the
    // exchange was run again.
    KestroClientRequestLongPress(client);
    ASSERT_TRUE(receiver.waitForRequests(32, 1, 10s));
    ASSERT_EQ(receiver.requests(15).size(), 2u);
    const auto further = receiver.requests(16);
    ASSERT_EQ(further.size(), 4u);
    const auto last = further.back();
    EXPECT_EQ(strnlen(reinterpret_cast<const char*>(last.payload()), 12), 3u);
    EXPECT_EQ(receiver.requests(40).size(), 1u);
    EXPECT_EQ(receiver.requests(41).size(), 1u);
    // Room for the 39 characters and the terminating zero.
    char stored[40];
    KestroConfig::GetInstance().deviceNameCopy(stored, sizeof stored);
    EXPECT_EQ(std::string(stored), name.substr(0, 39));
}

TEST_F(ControlRecordTest, MirrorBackVideoKeepsASilentControlConnection)
{
    connectReady();
    ASSERT_TRUE(emu.video().waitForConnections(1, 15s));
    const auto video = emu.video().connection(0);
    // Must come before the clock moves. A control answer arriving after the advance would renew
    // the activity time, and the test would pass without the video frames doing anything.
    ASSERT_TRUE(Quiet(receiver));
    clock.advance(2000ms);
    // The activity time moves after a frame's slot: the second slot follows the first one's move,
    // the second one's may come later still.
    const auto frame = kestro::emu::VideoFrameMessage(std::vector<uint8_t>(100, 0x42), 1);
    ASSERT_TRUE(video->send(frame.data(), frame.size()));
    ASSERT_TRUE(video->send(frame.data(), frame.size()));
    ASSERT_TRUE(rec.waitCount(17, 2));
    // 4000 ms without control bytes, at most 2000 ms after the frames.
    clock.advance(2000ms);
    ASSERT_TRUE(SilenceChecked(receiver, [&] { KestroClientRequestLongPress(client); }));
    // No lost-connection event, although the control channel alone has been silent for 4000 ms:
    // the frames counted as activity.
    EXPECT_EQ(rec.count(21), 0u);
    // Once the frames stop too, the silence rule ends the session, media channels first.
    clock.advance(3001ms);
    ASSERT_TRUE(rec.waitCount(2, 1, 20s));
    const auto slots = rec.slots();
    // The lost connection is reported first and the disconnect after it, as the last two events.
    EXPECT_EQ(std::vector<int>(slots.end() - 2, slots.end()), (std::vector<int> { 21, 2 }));
    EXPECT_TRUE(Eventually([&] { return video->closedByPeer(); }));
}

TEST(ControlRecordNullSlots, EventsAreDroppedAndTheChannelsStillRun)
{
    ReceiverEmulator emu;
    ASSERT_TRUE(emu.ok());
    ControlReceiver receiver { emu.control() };
    // Made without the fixture, whose record would fill the slots. Like the fixture's clients, it
    // is never deleted.
    static auto* client = new KestroClientSDK();
    // All callbacks stay null, the log callback included.
    _KestroClientParameter p {};
    std::strcpy(p.deviceName, "No slots");
    p.clientType = 3;
    p.clientSdkType = 1;
    client->init(p);
    KestroClientConnect(client, kSandboxAddressA, kSandboxAddressB);
    // The whole exchange runs and the media and touch back-control channels are started.
    ASSERT_TRUE(receiver.waitForRequests(41, 1, 15s));
    EXPECT_TRUE(emu.video().waitForConnections(1, 15s));
    EXPECT_TRUE(emu.audio().waitForConnections(1, 15s));
    EXPECT_TRUE(emu.touchBack().waitForConnections(1, 15s));
    // This command and the request below would raise slots 46 and 22. The long press after them
    // has to reach the receiver, which shows that the control channel still works.
    ASSERT_TRUE(receiver.sendCommand(96, { 1 }));
    ASSERT_TRUE(receiver.sendRequest(38, { 1, 2, 3, 4 }));
    KestroClientRequestLongPress(client);
    ASSERT_TRUE(receiver.waitForRequests(32, 1, 10s));
    KestroClientDisconnect(client);
    // With no slot 2 to wait for, the end of the session is observed from the emulator's side.
    EXPECT_TRUE(receiver.waitForPeerClose(15s));
    EXPECT_TRUE(Eventually([&] { return emu.video().connection(0)->closedByPeer(); }));
}

} // namespace
