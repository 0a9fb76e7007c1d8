// The bridge with the real engine sharing to an emulated receiver on 10.213.0.2: the receiver's
// answers to a share request as the main window gets them, and the receiver's update request
// (slot 31) reaching the video stream in the engine's argument order.
#include "AppGlobals.h"
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "SDKDealer.h"
#include "VideoReceiver.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

using kestro::test::LogCapture;
using kestro::test::WaitUntil;
using namespace kestro::emu;

constexpr uint8_t kStartShare = 1;
constexpr uint8_t kStopShare = 2;

// Gives each test a connected receiver and afterwards returns the shared SDKDealer instance to a
// disconnected state, so one test's session doesn't leak into the next.
class BridgeShare : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        discovery.answer("Room 9", "3.2.1");
        // Scripted in advance because TearDown may stop a share and then waits for the answer.
        receiver.setAnswer(kStopShare, ControlAnswer::respond(1));
        dealer = SDKDealer::instance();
        // The log exists before the call, so even a quick answer is recorded. The return value is
        // not the outcome: that arrives later in the signal.
        kestro::test::SignalLog connected(dealer, &SDKDealer::ClientConnectStatusSignal);
        ASSERT_TRUE(dealer->ConnectByIp(kestro::test::kSandboxAddressB));
        ASSERT_TRUE(WaitUntil([&] { return !connected.isEmpty(); }, 30000));
        ASSERT_EQ(connected.first(), (QVariantList{QStringLiteral("10.213.0.2"), true, 0}));
    }
    void TearDown() override
    {
        // The status is a set of bits, so sharing is tested with a mask. The stop is awaited
        // before disconnecting, to keep the two signals in a known order.
        if (GetClientStatus() & RIVECAST_STATUS_SHARING) {
            kestro::test::SignalLog stopped(dealer, &SDKDealer::ClientStopShareScreenStatusSignal);
            dealer->StopShareScreen();
            EXPECT_TRUE(WaitUntil([&] { return !stopped.isEmpty(); }, 30000));
        }
        kestro::test::SignalLog gone(dealer, &SDKDealer::ClientDisconnectSignal);
        dealer->DisconnectShareScreenReceiver();
        EXPECT_TRUE(WaitUntil([&] { return !gone.isEmpty(); }, 30000));
    }

    // Declared first because the control and video receivers are built from its channels; it is
    // also destroyed last, after they are gone.
    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    VideoReceiver video{emu.video()};
    SDKDealer* dealer = nullptr;
};

// Sends three share requests over one connection, each with a different scripted answer. The logs
// are never reset, so the counts add up over the steps.
TEST_F(BridgeShare, ShareAnswersPasswordRefusalAndSuccess)
{
    kestro::test::SignalLog password(dealer, &SDKDealer::ClientShareScreenRequestAuthPasswordSignal);
    kestro::test::SignalLog refused(dealer, &SDKDealer::ClientStartShareScreenRefusedSignal);
    kestro::test::SignalLog started(dealer, &SDKDealer::ClientStartShareScreenStatusSignal);
    QThread* gui = QThread::currentThread();
    bool onGui = true;
    // Declared after the variables that the lambdas capture, so it is destroyed first and cuts the
    // connections before those variables go away.
    QObject context;
    QObject::connect(dealer, &SDKDealer::ClientShareScreenRequestAuthPasswordSignal, &context,
                     [&] { onGui = onGui && QThread::currentThread() == gui; });
    QObject::connect(dealer, &SDKDealer::ClientStartShareScreenRefusedSignal, &context,
                     [&](QString, int) { onGui = onGui && QThread::currentThread() == gui; });
    QObject::connect(dealer, &SDKDealer::ClientStartShareScreenStatusSignal, &context,
                     [&](QString, bool) { onGui = onGui && QThread::currentThread() == gui; });

    // The receiver's refusal reasons 23 and 14 reach the host as codes 10 and 3.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, 23));
    dealer->StartShareScreen(RIVECAST_SHARE_PRIMARY, 0);
    ASSERT_TRUE(WaitUntil([&] { return password.count() == 1; }, 30000));
    // The password request must come alone: a sum of zero rules out both a refusal and a start.
    EXPECT_EQ(refused.count() + started.count(), 0);

    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, 14));
    dealer->StartShareScreen(RIVECAST_SHARE_PRIMARY, 0);
    ASSERT_TRUE(WaitUntil([&] { return refused.count() == 1; }, 30000));
    // The receiver's 14 has become 3, and the password count below is still 1 from the first step.
    EXPECT_EQ(refused.first(), (QVariantList{QStringLiteral("10.213.0.2"), 3}));
    EXPECT_EQ(password.count(), 1);
    EXPECT_EQ(started.count(), 0);

    // The first argument is now 1, an acceptance, where the two refusals had 0.
    receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
    dealer->StartShareScreen(RIVECAST_SHARE_PRIMARY, 0);
    ASSERT_TRUE(WaitUntil([&] { return started.count() == 1; }, 30000));
    EXPECT_EQ(started.first(), (QVariantList{QStringLiteral("10.213.0.2"), true}));
    // The status signal alone doesn't show that video flows, so a picture must arrive as well.
    EXPECT_TRUE(video.waitForPictures(1, std::chrono::seconds(30)));
    EXPECT_TRUE(onGui);
}

TEST_F(BridgeShare, UpdateRequestReachesTheStreamInTheEnginesOrder)
{
    receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
    kestro::test::SignalLog started(dealer, &SDKDealer::ClientStartShareScreenStatusSignal);
    dealer->StartShareScreen(RIVECAST_SHARE_PRIMARY, 0);
    ASSERT_TRUE(WaitUntil([&] { return started.count() == 1; }, 30000));
    // The stream has to be running before the update, or there would be no picture size to change.
    ASSERT_TRUE(video.waitForPictures(1, std::chrono::seconds(30)));

    LogCapture log;
    g_logEnabled = true;
    g_logTimestamp = false;
    // Slot 31 hands (width, height, frame, gop, bitRate); the engine takes (frame, bitRate, gop, width, height).
    std::thread([] { SDKDealer::OnServerRequestUpdateMirrorParameter(1280, 720, 30, 60, 4000); }).join();
    // The call passes 60 before 4000, yet the line must show b:4000 and g:60. Handing the values
    // on in the order received would swap them and the line would never match.
    EXPECT_TRUE(WaitUntil([&] { return log.count(QStringLiteral("ccdealer enp, f:30,b:4000,g:60,1280*720.")) == 1; }, 30000))
        << log.lines().join('\n').toStdString();
    // The log proves the arguments, the decoded picture their effect. Pictures of the old size may
    // still arrive for a while, hence the polling.
    EXPECT_TRUE(WaitUntil([&] {
        const DecodedPicture picture = video.lastPicture();
        return picture.width == 1280 && picture.height == 720;
    }, 30000)) << video.lastPicture().width << "x" << video.lastPicture().height;
    // The switch is global, so leaving it on would make later tests log too.
    g_logEnabled = false;
}

} // namespace

namespace {

TEST_F(BridgeShare, TestModeLogNeverShowsThePassword)
{
    constexpr uint8_t kAuthenticate = 26;
    LogCapture log;
    g_logEnabled = true;
    g_logTimestamp = true;
    // Counted beforehand, so that the wait below needs a new request and can't be met by an old
    // one.
    const size_t before = receiver.requests(kAuthenticate).size();
    dealer->SendAuthenticatePassword(QStringLiteral("84629173"));
    // The request must really reach the receiver; otherwise a clean log would only mean that
    // nothing was sent.
    ASSERT_TRUE(receiver.waitForRequests(kAuthenticate, before + 1, std::chrono::seconds(30)));
    // A round trip after it: every line the password could have caused is written by now.
    kestro::test::SignalLog started(dealer, &SDKDealer::ClientStartShareScreenStatusSignal);
    receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
    dealer->StartShareScreen(RIVECAST_SHARE_PRIMARY, 0);
    ASSERT_TRUE(WaitUntil([&] { return started.count() == 1; }, 30000));
    g_logEnabled = false;
    // An empty capture would pass the next check without proving anything, so some lines must have
    // been logged.
    EXPECT_FALSE(log.lines().isEmpty());
    EXPECT_FALSE(log.lines().join('\n').contains(QStringLiteral("84629173")));
}

} // namespace
