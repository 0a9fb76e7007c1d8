// Connecting to the emulated receiver through the engine's C interface, as a host does: every
// connect mode, authentication, the operator's authorisation, disconnection and refusals.
#include "SessionHost.h"

#include "DiscoveryReceiver.h"
#include "ReceiverEmulator.h"
#include "ReceiverScripts.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace kestro::emu;
using kestro::test::kSandboxAddressA;
using kestro::test::kSandboxAddressB;
using session_test::Host;
using session_test::HostEvent;

namespace {

// SetUp loads the name and version into the discovery emulator, and the tests expect them back as
// the two texts of slot 10. The PIN-code server scripts use other names, such as "Server Room", so
// a test can tell which source the engine reported.
constexpr const char* kReceiverName = "Room 7";
constexpr const char* kReceiverVersion = "3.2.1";
// The three codes below are different spellings of the same target: ByEachLocalCodeKind expects
// each to end in a connection to kSandboxAddressB. If the sandbox address changes, they must
// change with it.
constexpr const char* kEightDigitsForReceiver = "05005007";
constexpr const char* kFiveCharactersForReceiver = "UD5FA";
constexpr const char* kSixCharactersForReceiver = "R4kHX3";

// Keeps null apart from an empty string, as HostEvent::ip does, so a test can require that the
// engine passed null.
std::optional<std::string> Ip(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// The count includes the "." and ".." entries and, for /proc/self/fd, the descriptor opendir
// itself holds. The surplus is the same on each call, so compare results with one another and not
// with an absolute number. A directory that cannot be opened gives 0.
size_t EntriesOf(const char* directory)
{
    size_t n = 0;
    if (DIR* d = opendir(directory)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// The PIN-code server client takes one request at a time and ends its exchange just after the
// outcome: asks again until the server has seen this request.
void AskServer(PinCodeServer& server, const char* code)
{
    // Taken first because a server may already have served earlier rounds; success means one
    // request more than this, not a total of one.
    const size_t before = server.requests().size();
    // Each attempt polls for up to 50 x 10 ms = 500 ms before asking again, so the helper gives up
    // after roughly 50 s. It returns once the request is seen, not once the connect has an
    // outcome; callers still wait for slot 2.
    for (int attempt = 0; attempt < 100 && server.requests().size() == before; ++attempt) {
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_SERVER_PIN6, code));
        for (int i = 0; i < 50 && server.requests().size() == before; ++i)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(server.requests().size(), before);
}

// Polls until the process is down to `count` tasks, or gives up after 20 s. The limit has to come
// from EntriesOf as well, since both numbers then carry the same extra entries.
bool ThreadsDropTo(size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (EntriesOf("/proc/self/task") > count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The engine and its recorder are shared by the whole suite, while the emulated receiver and
// discovery service are new for each test. A test must therefore leave the engine disconnected and
// with its usual log level, or the next one inherits the state.
class SessionConnectTest : public ::testing::Test {
protected:
    // Starts without a PIN-code server (null host, port 0). Tests that need one call
    // InitShareScreen again with the port of their own server.
    static void SetUpTestSuite() { session_test::StartEngine(nullptr, 0, "Test PC"); }

    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        discovery.answer(kReceiverName, kReceiverVersion);
        // The recorder outlives each test, so events of the previous one have to go before any
        // test counts slots from zero.
        Host().clear();
    }

    void TearDown() override
    {
        // Covers tests that end while connected, such as WrongThenRightPassword. The disconnect is
        // awaited here, while the emulator members still exist; they are destroyed only after
        // TearDown returns. The count is relative because the test may have recorded slot 0 events
        // of its own.
        if (GetClientStatus() & RIVECAST_STATUS_CONNECTED) {
            const size_t disconnects = Host().count(0);
            DisconnectShareScreenReceiver();
            EXPECT_TRUE(Host().waitCount(0, disconnects + 1));
        }
        // Each string a test put in `secrets` must be absent from the engine's log lines. With an
        // empty list this checks nothing.
        const auto logs = Host().logs();
        for (const std::string& line : logs)
            for (const std::string& secret : secrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        if (HasFailure()) {
            const auto timed = Host().timedLogs();
            // Prints the last 80 lines: with 200 recorded it starts at 120. The size is compared
            // first because subtracting 80 from a smaller unsigned size would wrap around.
            for (size_t i = timed.size() > 80 ? timed.size() - 80 : 0; i < timed.size(); ++i)
                std::fprintf(stderr, "log: %s\n", timed[i].c_str());
        }
    }

    // Connects by address and waits for the connect's outcome. The library drops a lookup asked
    // for while the previous one is still ending (just after its report): one that brings no
    // answer at all is asked again.
    HostEvent ConnectByAddress()
    {
        // Both baselines are taken before the first attempt, so events of earlier connects in the
        // same test are not mistaken for this one's answer.
        const size_t before = Host().count(2);
        const size_t found = Host().count(10);
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
            const auto answered = [&](const std::vector<HostEvent>& events) {
                const auto of = [&](int slot) {
                    return size_t(std::count_if(events.begin(), events.end(), [&](const HostEvent& e) { return e.slot == slot; }));
                };
                // A slot 10 report is enough to stop asking: the lookup has been answered and the
                // connection is on its way. A failed connect may bring slot 2 without slot 10, so
                // either counts.
                return of(10) > found || of(2) > before;
            };
            if (Host().waitFor(answered, 3s))
                break;
        }
        // The outcome may come well after the lookup's answer, so it gets the longer default wait
        // instead of the 3 s of an attempt.
        EXPECT_TRUE(Host().waitCount(2, before + 1));
        const auto statuses = Host().of(2);
        // Index `before` is the first slot 2 event after the baseline: with two recorded earlier,
        // it is statuses[2]. If none arrived, the default event has no address and no ints, so
        // ExpectConnected fails on it rather than reading past the end.
        return statuses.size() > before ? statuses[before] : HostEvent{};
    }

    // The ints are the success flag and the result code, so {1, 0} is a connection without error.
    // The status is compared as a whole, which also rules out a sharing bit left over from before.
    void ExpectConnected(const HostEvent& status)
    {
        EXPECT_EQ(status.ip, Ip(kSandboxAddressB));
        EXPECT_EQ(status.ints, (std::vector<int>{1, 0}));
        EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    }

    // Requires a new slot 0 event, not just a cleared status. It also serves a session that is
    // still waiting for a password, where the status is already 0.
    void Disconnect()
    {
        const size_t before = Host().count(0);
        DisconnectShareScreenReceiver();
        ASSERT_TRUE(Host().waitCount(0, before + 1));
        EXPECT_EQ(GetClientStatus(), 0u);
    }

    // Must stay ahead of `receiver`, which is built from emu.control(): members are constructed in
    // declaration order and destroyed in reverse.
    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    std::vector<std::string> secrets;
};

TEST_F(SessionConnectTest, ByAddressReportsTheReceiverThenTheConnection)
{
    ConnectedDeviceInfo info{};
    EXPECT_FALSE(GetConnectedDeviceName(&info));
    // Set before connecting so that the answer is in place whenever the engine asks for it.
    receiver.setAnswer(100, ControlAnswer::respond(1, {0x9F, 0x03, 0x01, 0x01})); // support flags
    const HostEvent status = ConnectByAddress();
    ExpectConnected(status);

    const auto events = Host().events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].slot, 10);
    EXPECT_EQ(events[0].ip, Ip(kSandboxAddressB));
    EXPECT_EQ(events[0].texts, (std::vector<std::string>{kReceiverName, kReceiverVersion}));
    // The report comes from a thread of the engine, not from inside the connect call, so a host's
    // callback has to cope with running on another thread.
    EXPECT_NE(events[0].thread, std::this_thread::get_id());

    ASSERT_TRUE(GetConnectedDeviceName(&info));
    EXPECT_STREQ(info.name, kReceiverName);
    EXPECT_STREQ(info.ip, kSandboxAddressB);
    EXPECT_STREQ(info.version, kReceiverVersion);
    EXPECT_FALSE(ChangeClientName("Another PC")); // refused while connected
    // Flags 1 1 1 1 0 1 1 1 as the first eight bytes, byte 0 lowest.
    EXPECT_EQ(GetReceiverSupportAfterConnected(), 0x0101010001010101ull);
    // A second connect while connected leaves the connection as it is.
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
    // The repeated connect is recognised by its log line. Without this wait the two checks below
    // could run before the engine had handled the request, and would prove nothing.
    ASSERT_TRUE(Host().waitLog("[Repeat] Request Connect", 1));
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    EXPECT_EQ(emu.control().connectionCount(), 1u);


    Disconnect();
    EXPECT_EQ(Host().of(0).back().ip, Ip(kSandboxAddressB));
    EXPECT_FALSE(GetConnectedDeviceName(&info));
    EXPECT_TRUE(ChangeClientName("Another PC"));
}

TEST_F(SessionConnectTest, ByEachLocalCodeKind)
{
    const struct {
        int mode;
        const char* code;
    } cases[] = {{RIVECAST_CONNECT_BY_PIN8, kEightDigitsForReceiver},
                 {RIVECAST_CONNECT_BY_LOCAL_CODE5, kFiveCharactersForReceiver},
                 {RIVECAST_CONNECT_BY_LOCAL_CODE6, kSixCharactersForReceiver}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each round counts from zero, so the exact counts below belong to this code alone.
        Host().clear();
        ASSERT_TRUE(ConnectShareScreenReceiver(c.mode, c.code));
        ASSERT_TRUE(Host().waitCount(2, 1));
        ExpectConnected(Host().of(2).at(0));
        ASSERT_EQ(Host().count(10), 1u);
        EXPECT_EQ(Host().of(10)[0].texts, (std::vector<std::string>{kReceiverName, kReceiverVersion}));
        Disconnect();
    }
}

TEST_F(SessionConnectTest, ThroughThePinCodeServerOnlyTheFirstCandidateAnswers)
{
    PinCodeServer server;
    ASSERT_TRUE(server.ok());
    // The later call only moves the session to this server.
    InitShareScreen(session_test::RecordingTable(), kSandboxAddressB, server.port(), "Test PC");
    // TearDown then checks that the code typed by the user did not end up in the log.
    secrets = {"246810"};

    for (size_t refusing = 0; refusing <= 4; ++refusing) {
        SCOPED_TRACE(refusing);
        std::vector<std::string> candidates = {kSandboxAddressB};
        for (size_t i = 0; i < refusing; ++i)
            candidates.push_back("127.0.0." + std::to_string(2 + i)); // nothing listens there
        server.setScript(CandidateReply(candidates, "Server Room", "9.9"));
        Host().clear();
        // The emulator keeps counting connections over all rounds, so each round expects exactly
        // one more than it started with.
        const size_t connections = emu.control().connectionCount();

        AskServer(server, "246810");
        ASSERT_TRUE(Host().waitCount(2, 1));
        ExpectConnected(Host().of(2).at(0));
        // The failed candidates are tried silently; the receiver's facts are the server's.
        EXPECT_EQ(Host().count(0), 0u);
        ASSERT_EQ(Host().count(10), 1u);
        EXPECT_EQ(Host().of(10)[0].ip, Ip(kSandboxAddressB));
        EXPECT_EQ(Host().of(10)[0].texts, (std::vector<std::string>{"Server Room", "9.9"}));
        ConnectedDeviceInfo info{};
        ASSERT_TRUE(GetConnectedDeviceName(&info));
        EXPECT_STREQ(info.name, "Server Room");
        EXPECT_STREQ(info.version, "9.9");
        EXPECT_EQ(emu.control().connectionCount(), connections + 1);
        Disconnect();
    }
    ASSERT_GE(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].code, "246810");
}

TEST_F(SessionConnectTest, PinCodeServerOutcomesWithoutAReceiver)
{
    PinCodeServer server;
    ASSERT_TRUE(server.ok());
    InitShareScreen(session_test::RecordingTable(), kSandboxAddressB, server.port(), "Test PC");
    const struct {
        const char* name;
        PinCodeScript script;
        std::optional<std::string> ip;
        int code;
    } cases[] = {
        {"no candidate", CandidateReply({}, "Room", "1"), std::nullopt, 5},
        {"every candidate fails", CandidateReply({"127.0.0.2", "127.0.0.3"}, "Room", "1"), "127.0.0.2", 5},
        {"code not registered", StatusReply(3), std::nullopt, 5},
        {"server failure", StatusReply(2), std::nullopt, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setScript(c.script);
        Host().clear();
        AskServer(server, "135790");
        ASSERT_TRUE(Host().waitCount(2, 1));
        const HostEvent status = Host().of(2)[0];
        EXPECT_EQ(status.ip, c.ip);
        EXPECT_EQ(status.ints, (std::vector<int>{0, c.code}));
        EXPECT_EQ(GetClientStatus(), 0u);
    }

    // A server that cannot be reached is reported too.
    server.stop();
    Host().clear();
    // AskServer cannot be used here, since a stopped server sees no request. The loop goes by the
    // slot 2 event instead and asks again after each 500 ms without one.
    for (int attempt = 0; attempt < 100 && Host().count(2) == 0; ++attempt) {
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_SERVER_PIN6, "135790"));
        Host().waitCount(2, 1, 500ms);
    }
    ASSERT_EQ(Host().count(2), 1u);
    EXPECT_EQ(Host().of(2)[0].ints, (std::vector<int>{0, 1}));
    // And a working server after all of them still connects.
    PinCodeServer next;
    next.setScript(CandidateReply({kSandboxAddressB}, "Room", "1"));
    // The new server has a port of its own, so the session has to be pointed at it before asking.
    InitShareScreen(session_test::RecordingTable(), kSandboxAddressB, next.port(), "Test PC");
    Host().clear();
    AskServer(next, "135790");
    ASSERT_TRUE(Host().waitCount(2, 1));
    ExpectConnected(Host().of(2)[0]);
    Disconnect();
}

TEST_F(SessionConnectTest, HostDisconnectDuringTheCandidateWalkEndsIt)
{
    PinCodeServer server;
    ASSERT_TRUE(server.ok());
    InitShareScreen(session_test::RecordingTable(), kSandboxAddressB, server.port(), "Test PC");
    // The last candidate is tried first and hangs (no host there); the first would answer.
    server.setScript(CandidateReply({kSandboxAddressB, "10.213.0.9"}, "Room", "1"));
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_SERVER_PIN6, "864200"));
    // Marks the moment the engine is busy with the hanging candidate. Disconnecting earlier would
    // test an exchange with the server, not the walk.
    ASSERT_TRUE(Host().waitLog("Ready to Connect to server.", 1));
    DisconnectShareScreenReceiver();
    ASSERT_TRUE(Host().waitCount(0, 1));
    // The address is that of the candidate being tried when the host disconnected, although no
    // connection to it existed.
    EXPECT_EQ(Host().of(0)[0].ip, Ip("10.213.0.9"));
    EXPECT_EQ(Host().count(2), 0u);
    // Together with the connection count below, this shows that the walk did not go on to the
    // receiver that would have answered.
    EXPECT_EQ(Host().logCount("[Pincode Dis] Connect IP :" + std::string(kSandboxAddressB) + "\n"), 0u);
    EXPECT_EQ(GetClientStatus(), 0u);
    EXPECT_EQ(emu.control().connectionCount(), 0u);
}

TEST_F(SessionConnectTest, WrongThenRightPassword)
{
    SetAuthenticationType(receiver, kPasswordAuthentication);
    secrets = {"wrong-pw", "right-pw"};
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
    ASSERT_TRUE(Host().waitCount(11, 1));
    EXPECT_EQ(Host().of(11)[0].ip, Ip(kSandboxAddressB));
    // While the password is outstanding the connect has no outcome yet: neither a slot 2 event nor
    // the connected status.
    EXPECT_EQ(Host().count(2), 0u);
    EXPECT_EQ(GetClientStatus(), 0u);

    // The answer is set before the password is sent; the other way round the receiver could reply
    // with the old one.
    SetPasswordAnswer(receiver, false);
    SendAuthenticatePassword("wrong-pw");
    ASSERT_TRUE(Host().waitCount(12, 1));
    EXPECT_EQ(Host().of(12)[0].ints, (std::vector<int>{0}));
    // A wrong password is not the end of the attempt. The session keeps waiting, and the second
    // password below goes out without a new connect.
    EXPECT_EQ(Host().count(2), 0u);
    EXPECT_EQ(GetClientStatus(), 0u);

    SetPasswordAnswer(receiver, true);
    SendAuthenticatePassword("right-pw");
    ASSERT_TRUE(Host().waitCount(2, 1));
    // Read once slot 2 has arrived, so this also requires the password's result to be reported
    // before the connection.
    EXPECT_EQ(Host().of(12).at(1).ints, (std::vector<int>{1}));
    EXPECT_EQ(Host().of(12).at(1).ip, Ip(kSandboxAddressB));
    ExpectConnected(Host().of(2)[0]);
    const auto passwords = receiver.requests(kPasswordRequest);
    ASSERT_EQ(passwords.size(), 2u);
    EXPECT_EQ(SecretOf(passwords[0]), "wrong-pw");
    EXPECT_EQ(SecretOf(passwords[1]), "right-pw");
}

TEST_F(SessionConnectTest, ACodeIsSentAsPinAndItsRefusalDisconnects)
{
    SetAuthenticationType(receiver, kPasswordAuthentication);
    secrets = {kEightDigitsForReceiver};

    SetPinCodeAnswer(receiver, true);
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_PIN8, kEightDigitsForReceiver));
    ASSERT_TRUE(Host().waitCount(2, 1));
    ExpectConnected(Host().of(2)[0]);
    // The code itself served as the credential, so the host was not asked for a password.
    EXPECT_EQ(Host().count(11), 0u);
    ASSERT_EQ(receiver.requests(kPinCodeRequest).size(), 1u);
    EXPECT_EQ(SecretOf(receiver.requests(kPinCodeRequest)[0]), kEightDigitsForReceiver);
    Disconnect();

    Host().clear();
    SetPinCodeAnswer(receiver, false);
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_PIN8, kEightDigitsForReceiver));
    // A refused code ends in slot 0, unlike a refused password, which leaves room for another try.
    // No slot 2 event follows from it.
    ASSERT_TRUE(Host().waitCount(0, 1));
    EXPECT_EQ(Host().count(2), 0u);
    EXPECT_EQ(Host().count(11), 0u);
    EXPECT_EQ(GetClientStatus(), 0u);
}

TEST_F(SessionConnectTest, ANeededPasswordWithoutAHostToAskDisconnects)
{
    // The same receiver by address, asking for a password: the host's slot 11 is the only way.
    SetAuthenticationType(receiver, kPasswordAuthentication);
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
    ASSERT_TRUE(Host().waitCount(11, 1));
    // TearDown would not end this session, because it looks for the connected status and a session
    // waiting for a password does not have it.
    Disconnect();
    EXPECT_EQ(Host().count(2), 0u);
}

TEST_F(SessionConnectTest, OperatorAuthorisationWait)
{
    ExpectConnected(ConnectByAddress());
    // Slot 2 is the engine's view of the connection. The test is about to send from the receiver's
    // side, so it waits for that side to have it too.
    ASSERT_TRUE(emu.control().waitForConnections(1, 5s));
    // The receiver answers each start with a wait for its operator.
    RefuseShareStarts(receiver, kRefusedWaitForOperator);

    const struct {
        const char* name;
        std::function<void()> answer;
        std::vector<int> authorised; // slot 17, or none
    } cases[] = {
        {"granted", [&] { SendAuthorizeResult(receiver, true); }, {1}},
        {"refused", [&] { SendAuthorizeResult(receiver, false); }, {0}},
        {"cancelled", [&] { RequestCancelAuthorizeWaiting(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host().clear();
        StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, -1, -1, -1);
        ASSERT_TRUE(Host().waitCount(18, 1));
        EXPECT_EQ(Host().of(18)[0].ip, Ip(kSandboxAddressB));
        EXPECT_EQ(Host().of(18)[0].ints, (std::vector<int>{1}));
        // The start has no outcome while the operator decides; slot 18 with 1 is the only sign
        // that it is pending.
        EXPECT_EQ(Host().count(3), 0u);
        c.answer();
        // A cancelled wait is checked at the receiver, by the request that tells it so. No slot 17
        // result exists to check in this case.
        if (c.authorised.empty()) {
            ASSERT_TRUE(receiver.waitForRequests(kCancelAuthorizeWaitingRequest, 1, 10s));
            continue;
        }
        // The second slot 18 event closes the wait and comes after the result, so once it is there
        // slot 17 can be counted without another wait.
        ASSERT_TRUE(Host().waitCount(18, 2));
        ASSERT_EQ(Host().count(17), 1u);
        EXPECT_EQ(Host().of(17)[0].ip, std::nullopt);
        EXPECT_EQ(Host().of(17)[0].ints, c.authorised);
        EXPECT_EQ(Host().of(18)[1].ip, std::nullopt);
        EXPECT_EQ(Host().of(18)[1].ints, (std::vector<int>{0}));
        const auto events = Host().events();
        EXPECT_EQ(events.end()[-2].slot, 17); // the result, then the end of the wait
    }

    // Any other refusal is reported as such.
    Host().clear();
    // Replaces the wait-for-operator answer used by the cases above. This refusal comes back
    // through slot 3 as {0, 2}, and the connection stays up.
    RefuseShareStarts(receiver, kRefusedBusy);
    StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, -1, -1, -1);
    ASSERT_TRUE(Host().waitCount(3, 1));
    EXPECT_EQ(Host().of(3)[0].ints, (std::vector<int>{0, 2}));
    EXPECT_EQ(Host().count(18), 0u);
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
}

TEST_F(SessionConnectTest, TheReceiverEndsTheConnection)
{
    ExpectConnected(ConnectByAddress());
    ASSERT_TRUE(emu.control().waitForConnections(1, 5s));
    receiver.closeConnection();
    ASSERT_TRUE(Host().waitCount(0, 1));
    EXPECT_EQ(Host().of(0)[0].ip, Ip(kSandboxAddressB));
    EXPECT_EQ(GetClientStatus(), 0u);
    // The same engine session and emulator are used again, which shows that nothing of the ended
    // connection blocks a new one.
    ExpectConnected(ConnectByAddress());
}

TEST_F(SessionConnectTest, AReceiverClosingMidHandshakeLeavesTheSessionReady)
{
    CloseDuringHandshake(receiver);
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
    ASSERT_TRUE(Host().waitCount(0, 1));
    EXPECT_EQ(Host().count(2), 0u);
    EXPECT_EQ(GetClientStatus(), 0u);

    receiver.clearAnswer(kParameterEndRequest);
    // The parameter-end request gets an ordinary response again, so that the next handshake can
    // run to its end.
    receiver.setAnswer(kParameterEndRequest, ControlAnswer::respond(1));
    ExpectConnected(ConnectByAddress());
}

TEST_F(SessionConnectTest, EveryRefusalIsReportedOnce)
{
    // Either a false result and no event, or true and exactly one slot 2 event.
    enum Thread { Caller, Other, Any };
    // A row with code 0 expects a false result and silence. Of the rows that return true, the
    // unusable eight-digit codes expect 254 and the others 5. For "12345012", 341 is more than the
    // 255 one byte of an address can hold.
    const struct {
        int mode;
        const char* text;
        bool result;
        int code; // slot 2 (null, false, code); 0: no event
        Thread thread;
    } cases[] = {
        {5, "10.213.0.2", false, 0, Any},
        {-1, "10.213.0.2", false, 0, Any},
        {RIVECAST_CONNECT_BY_IP, "not an address", true, 5, Caller},
        {RIVECAST_CONNECT_BY_IP, nullptr, true, 5, Caller},
        {RIVECAST_CONNECT_BY_PIN8, "0500500", true, 254, Caller},  // seven characters
        {RIVECAST_CONNECT_BY_PIN8, "12345012", true, 254, Caller}, // 345 ^ 12 = 341
        {RIVECAST_CONNECT_BY_PIN8, "0500500x", true, 254, Caller}, // not a digit
        {RIVECAST_CONNECT_BY_PIN8, "05+05007", true, 254, Caller},
        {RIVECAST_CONNECT_BY_PIN8, nullptr, true, 254, Caller},
        {RIVECAST_CONNECT_BY_LOCAL_CODE5, "UD-FA", false, 0, Any},
        {RIVECAST_CONNECT_BY_LOCAL_CODE5, nullptr, false, 0, Any},
        {RIVECAST_CONNECT_BY_LOCAL_CODE5, "ud5fa", true, 5, Any}, // not of the alphabet
        {RIVECAST_CONNECT_BY_LOCAL_CODE6, "R4kHX", false, 0, Any},
        {RIVECAST_CONNECT_BY_LOCAL_CODE6, "111111", true, 5, Any},
        {RIVECAST_CONNECT_BY_IP, "10.213.0.77", true, 5, Other}, // nobody answers there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + (c.text ? c.text : "null"));
        Host().clear();
        EXPECT_EQ(ConnectShareScreenReceiver(c.mode, c.text), c.result);
        if (c.code == 0) {
            EXPECT_TRUE(Host().events().empty());
            continue;
        }
        // The wait is longer than the default because the row with the unanswered address reports
        // only after the engine has given up on it.
        ASSERT_TRUE(Host().waitCount(2, 1, 30s));
        const auto events = Host().events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].slot, 2);
        EXPECT_EQ(events[0].ip, std::nullopt);
        EXPECT_EQ(events[0].ints, (std::vector<int>{0, c.code}));
        if (c.thread != Any) {
            // Compares two truths: a Caller row needs the event on this thread, an Other row needs
            // it on a different one. Any rows make no promise and are skipped.
            EXPECT_EQ(events[0].thread == std::this_thread::get_id(), c.thread == Caller);
        }
    }
    EXPECT_EQ(GetClientStatus(), 0u);
    // A connect after all of them still works.
    Host().clear();
    ExpectConnected(ConnectByAddress());
}

TEST_F(SessionConnectTest, HundredConnectsLeaveNoThreadOrDescriptor)
{
    // The emulator keeps every connection it accepted, with a thread, until it goes: each round
    // has an emulator of its own, and the counts are taken when it is gone.
    emu.stop();
    const auto cycles = [&](int count) {
        ReceiverEmulator local;
        ControlReceiver localReceiver(local.control());
        ASSERT_TRUE(local.ok());
        const size_t idleThreads = EntriesOf("/proc/self/task");
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            // Every thread of the cycle before has ended (the library drops a lookup asked
            // for while the previous one still runs).
            ASSERT_TRUE(ThreadsDropTo(idleThreads));
            Host().clear();
            ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
            ASSERT_TRUE(Host().waitCount(2, 1));
            ASSERT_EQ(Host().of(2)[0].ints, (std::vector<int>{1, 0}));
            Disconnect();
        }
    };
    // The first connect starts what lives on (the lookup sockets and threads of the library).
    cycles(1);
    // The baseline is taken after one complete cycle, so what the first connect starts for good is
    // part of it and not counted as a leak.
    const size_t threads = EntriesOf("/proc/self/task");
    const size_t descriptors = EntriesOf("/proc/self/fd");
    cycles(100);
    // Channel threads end shortly after their last report.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Leaves early when both counts are back at the baseline, otherwise after 20 s. The loop
    // itself fails nothing; the two checks after it decide.
    while ((EntriesOf("/proc/self/task") > threads || EntriesOf("/proc/self/fd") > descriptors) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_LE(EntriesOf("/proc/self/task"), threads);
    EXPECT_LE(EntriesOf("/proc/self/fd"), descriptors);
}

} // namespace

namespace {

TEST_F(SessionConnectTest, KeyCodesReachTheReceiver)
{
    ExpectConnected(ConnectByAddress());
    ASSERT_TRUE(emu.control().waitForConnections(1, 5s));
    // Codes 1 and 2 have requests of their own; any other goes as request 61 with its low byte.
    const struct {
        int key;
        uint8_t request;
        int payload; // -1: none
    } cases[] = {{1, 132, -1}, {2, 133, -1}, {65, 61, 65}, {0x1ff, 61, 0xff}};
    // The key's line is of level 1.
    SetLogLevel(nullptr, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Keys 65 and 0x1ff both go out as request 61, so the second must wait for one request
        // more than the first left behind.
        const size_t before = receiver.requests(c.request).size();
        const size_t logged = Host().logCount("Send Key : " + std::to_string(c.key) + ".\n");
        EXPECT_EQ(SendKeycodeToServer(c.key), 0);
        ASSERT_TRUE(receiver.waitForRequests(c.request, before + 1, 10s));
        // The log line carries the whole key, the request only its low byte: 0x1ff is logged as
        // 511 and sent as 0xff, or 255.
        EXPECT_EQ(Host().logCount("Send Key : " + std::to_string(c.key) + ".\n"), logged + 1);
        const auto sent = receiver.requests(c.request).back();
        // For keys with a request of their own (-1 in the table), the first payload byte is
        // expected to be 0.
        EXPECT_EQ(sent.payload()[0], c.payload < 0 ? 0 : c.payload);
    }
    // Back to the level StartEngine set, because the engine is shared with the other tests of the
    // suite.
    SetLogLevel(nullptr, 3);
}

} // namespace
