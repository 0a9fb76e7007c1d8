// The record's slots and arguments for the control channel's events, through the client object,
// against the emulated receiver.
#include "ControlReceiver.h"
#include "ControlTestSupport.h"
#include "KestroClientSDK.h"
#include "KestroConfig.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using control_test::Recorder;
using kestro::emu::ControlAnswer;
using kestro::emu::ControlReceiver;
using kestro::emu::ReceiverEmulator;
using kestro::test::kSandboxAddressA;
using kestro::test::kSandboxAddressB;

namespace {

Recorder* g_clientRecorder = nullptr;
std::mutex g_clientLock;

void ClientLog(int level, const char* text)
{
    std::lock_guard<std::mutex> guard(g_clientLock);
    if (g_clientRecorder != nullptr)
        g_clientRecorder->addLog(level, text);
}

Recorder& R(void* ctx) { return *static_cast<Recorder*>(ctx); }

_KestroClientParameter MakeRecord(Recorder& rec)
{
    _KestroClientParameter p {};
    p.userData = &rec;
    std::strcpy(p.deviceName, "Kestro client");
    p.clientType = 3;
    p.clientSdkType = 1;
    p.logLevel = 1;
    p.logCallback = &ClientLog;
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
    p.onServerResponseAuthenticatePasswordResult = [](void* c, int r) { R(c).add(25, "", { r }); };
    p.onServerResponseAuthenticatePinCoeResult = [](void* c, int r) { R(c).add(26, "", { r }); };
    p.onStartAnnotationSuccess = [](void* c) { R(c).add(41, ""); };
    p.onStartAnnotationFailed = [](void* c, int code) { R(c).add(42, "", { code }); };
    p.onServerResponseAuthorizeResult = [](void* c, int r) { R(c).add(46, "", { r }); };
    return p;
}

class ControlRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        {
            std::lock_guard<std::mutex> guard(g_clientLock);
            g_clientRecorder = &rec;
        }
        // Client objects live until the process ends, as in the library; keep them reachable.
        static auto* clients = new std::vector<KestroClientSDK*>();
        client = new KestroClientSDK();
        clients->push_back(client);
        client->init(MakeRecord(rec));
    }
    void TearDown() override
    {
        client->disconnect();
        EXPECT_TRUE(rec.waitCount(2, rec.count(0), 30s));
        std::lock_guard<std::mutex> guard(g_clientLock);
        g_clientRecorder = nullptr;
    }
    void connectReady()
    {
        client->connect(kSandboxAddressA, kSandboxAddressB);
        ASSERT_TRUE(rec.waitCount(3, 1));
    }

    ReceiverEmulator emu;
    ControlReceiver receiver { emu.control() };
    Recorder rec;
    KestroClientSDK* client = nullptr;
};

TEST_F(ControlRecordTest, ConnectSlotsAndReceiverFacts)
{
    receiver.setAnswer(25, ControlAnswer::respond(1, { 2 }));
    receiver.setAnswer(100, ControlAnswer::respond(1, { 0x9F, 0x03, 0x01, 0x01 }));
    connectReady();
    EXPECT_EQ(rec.slots(), (std::vector<int> { 0, 1, 3 }));
    EXPECT_EQ(rec.nth(3, 1).ip, kSandboxAddressB);
    EXPECT_EQ(*KestroClientGetReceiverAuthenticateType(nullptr), 2);
    const _KestroSupportFunctions f = *KestroClientGetSupportFunctions(nullptr);
    EXPECT_EQ(std::vector<int>(f.flags, f.flags + 12), (std::vector<int> { 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1 }));
    // The record's device name is the one sent.
    const auto chunk = receiver.requests(15).at(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.payload()), 12), std::string("Kestro clien"));
}

TEST_F(ControlRecordTest, ShareRefusalCodes)
{
    connectReady();
    const struct { int receiver, slot; } cases[] = { { 2, 2 }, { 14, 3 }, { 23, 10 }, { 24, 8 }, { 99, 255 } };
    size_t n = 0;
    for (const auto& c : cases) {
        receiver.setAnswer(1, ControlAnswer::respondValue(0, c.receiver));
        KestroClientRequestStartShareScreen(client);
        EXPECT_EQ(rec.nth(5, ++n).args, (std::vector<int> { c.slot })) << c.receiver;
    }
}

TEST_F(ControlRecordTest, AuthorisationAuthenticationAndParameterRequests)
{
    connectReady();
    const struct { int byte, slot; } authorise[] = { { 1, 1 }, { 0, 2 }, { 2, 2 } };
    size_t n = 0;
    for (const auto& a : authorise) {
        receiver.sendCommand(96, { static_cast<uint8_t>(a.byte) });
        EXPECT_EQ(rec.nth(46, ++n).args, (std::vector<int> { a.slot })) << a.byte;
    }
    const struct { uint8_t status; int slot; } results[] = { { 1, 6 }, { 0, 7 }, { 2, 7 } };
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
    EXPECT_EQ(KestroClientRequestAuthenticate(client, "twelve chars"), 1);

    receiver.sendRequest(38, { 30, 0, 2, 200 });
    EXPECT_EQ(rec.nth(22, 1).args, (std::vector<int> { 30, 0, 2, -56, 0, 0 }));
    receiver.setAnswer(130, ControlAnswer::respondValue(0, 5));
    KestroClientRequestStartMirrorBack(client);
    EXPECT_EQ(rec.nth(9, 1).args, (std::vector<int> { 255 }));
    receiver.setAnswer(131, ControlAnswer::respondValue(0, 5));
    KestroClientRequestStopMirrorBack(client);
    EXPECT_EQ(rec.nth(11, 1).args, (std::vector<int> { 255 }));
    for (const auto& line : rec.logs()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("246810"), std::string::npos) << line;
    }
}

} // namespace
