// The connection presenter: fallback candidates from the address source, code checks, the
// repeat guards on a clock the test moves, the wait panel and the mirror-back window.
#include "AppGlobals.h"
#include "AuthorizeWaitPanel.h"
#include "EngineProbe.h"
#include "MainwindowPresenter.h"
#include "QtTestSupport.h"
#include "DiscoveryReceiver.h"
#include "SDKDealer.h"
#include "WindowsEventAcquireUtil.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kestro::test::LogCapture;
using kestro::test::WaitUntil;
using namespace std::chrono_literals;

QList<QHostAddress> Addresses(const QStringList& texts)
{
    QList<QHostAddress> list;
    for (const QString& text : texts)
        list.append(QHostAddress(text));
    return list;
}

// Linux keeps one directory per live thread under /proc/self/task, so the entries left after
// dropping "." and ".." are this process's threads, the calling one included.
int ThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The address list is captured by value, so the source keeps giving the same answer after the
// caller's temporary list is gone.
std::unique_ptr<MainwindowPresenter> PresenterOver(const QStringList& addresses, MainwindowPresenter::Clock clock = {})
{
    return std::make_unique<MainwindowPresenter>(nullptr, [addresses] { return Addresses(addresses); }, std::move(clock));
}

// In the sandbox: an 8-digit code whose receiver does not answer, then the ".1" fallback. First,
// so that no dial of another case is still on its way through the engine.
TEST(PresenterTest, FailedEightDigitCodeFallsBackToTheSubnetsDotOne)
{
    SDKDealer::instance();
    if (!kestro::test::EngineHasReceiverSession())
        GTEST_SKIP() << "the engine has no receiver session yet: every connect is refused before dialling";
    // The gateway hears the address probe and keeps silent.
    kestro::emu::DiscoveryReceiver gateway(kestro::test::kSandboxAddressA);
    ASSERT_TRUE(gateway.ok());
    gateway.setResponder({});
    // Matches on the destination, so a datagram that reached the gateway some other way, such as a
    // broadcast, does not count as a probe of its address.
    auto probedGateway = [&] {
        for (const auto& datagram : gateway.datagrams())
            if (datagram.destination == kestro::test::kSandboxAddressA)
                return true;
        return false;
    };
    g_logEnabled = qEnvironmentVariableIsSet("KESTRO_DEBUG");
    auto presenter = std::make_unique<MainwindowPresenter>();
    // This presenter reads the machine's real addresses. The counts further down (1, then 0) hold
    // only if the sandbox yields exactly this one candidate, so any other list ends the test here.
    ASSERT_EQ(presenter->candidates(), QVector<QString>({"10.213.0.1"}));
    // Listening starts before the first dial so that no answer is missed. Each answer is taken out
    // of the log when it is checked; otherwise the second wait would end at once on the first
    // dial's result.
    kestro::test::SignalLog results(SDKDealer::instance(), &SDKDealer::ClientConnectStatusSignal);
    presenter->ResetPreparedIPs();
    for (QChar c : QStringLiteral("73019482"))
        presenter->appendPinCode8Char(c);
    ASSERT_TRUE(presenter->ConnectByPinCode8());
    ASSERT_TRUE(WaitUntil([&] { return !results.isEmpty(); }, 60000));
    EXPECT_FALSE(results.takeFirst().at(1).toBool());
    // Nothing has reached the gateway while the code was dialled, which ties the probe seen below
    // to TryPreparedIPs.
    EXPECT_FALSE(probedGateway());
    // The result counts the candidates left before this try, the one being tried included: 1 here,
    // and 0 once there is nothing to dial.
    EXPECT_EQ(presenter->TryPreparedIPs(), 1);
    EXPECT_TRUE(WaitUntil(probedGateway, 30000));
    ASSERT_TRUE(WaitUntil([&] { return !results.isEmpty(); }, 60000));
    EXPECT_FALSE(results.takeFirst().at(1).toBool());
    EXPECT_EQ(presenter->TryPreparedIPs(), 0) << "no candidate left";
    presenter->DisconnectReceiver();
}

TEST(PresenterTest, CandidatesAreTheDotOneOfEachLocalSubnet)
{
    struct Case {
        QStringList addresses;
        QVector<QString> candidates;
    };
    const Case cases[] = {
        {{"192.168.1.23", "192.168.1.99", "10.0.0.1", "127.0.0.1", "::1", "fe80::1"}, {"192.168.1.1"}},
        {{"192.168.1.11"}, {"192.168.1.1"}},
        {{"10.213.0.2", "172.16.5.9", "10.213.0.7"}, {"10.213.0.1", "172.16.5.1"}},
        {{"::1", "2001:db8::5"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addresses.join(' ').toStdString());
        auto presenter = PresenterOver(c.addresses);
        EXPECT_EQ(presenter->candidates(), c.candidates);
        EXPECT_EQ(presenter->remainingCandidateCount(), c.candidates.size());
    }
}

TEST(PresenterTest, CandidatesAreTriedFromTheLastToTheFirst)
{
    auto presenter = PresenterOver({"10.213.0.2", "172.16.5.9"});
    LogCapture log;
    g_logEnabled = true;
    // Without timestamps whole lines can be compared for equality.
    g_logTimestamp = false;
    EXPECT_EQ(presenter->TryPreparedIPs(), 2);
    EXPECT_EQ(presenter->TryPreparedIPs(), 1);
    EXPECT_EQ(presenter->TryPreparedIPs(), 0);
    // All candidates are used up by now; the reset makes both available again.
    presenter->ResetPreparedIPs();
    g_logEnabled = false;
    EXPECT_EQ(presenter->remainingCandidateCount(), 2);
    const QStringList lines = log.lines().filter(QStringLiteral("Prepare IP:"));
    // The inner quotes belong to the logged line, as qDebug writes a QString within quotes.
    EXPECT_EQ(lines, QStringList({"\"Prepare IP:172.16.5.1\"", "\"Prepare IP:10.213.0.1\""}));
    EXPECT_EQ(log.count(QStringLiteral("[Ready IPs] Number is 2.")), 1);
}

TEST(PresenterTest, CodesShorterThanTheirLengthAreRefusedBeforeTheEngine)
{
    auto presenter = PresenterOver({});
    // Five digits, one short of a full code: the connect is refused with either value of the flag,
    // and the sixth digit then completes the same code.
    for (QChar c : QStringLiteral("12345"))
        presenter->appendPinCode6Char(c);
    EXPECT_FALSE(presenter->ConnectByPinCode6(false));
    EXPECT_FALSE(presenter->ConnectByPinCode6(true));
    presenter->appendPinCode6Char(QLatin1Char('6'));
    EXPECT_EQ(presenter->pinCode6(), QStringLiteral("123456"));
    kestro::test::SignalLog answered(SDKDealer::instance(), &SDKDealer::ClientConnectStatusSignal);
    // Counted before the connect, so that the lookup's own thread is not part of the number the
    // test later waits to get back to.
    const int threads = ThreadCount();
    EXPECT_TRUE(presenter->ConnectByPinCode6(false)) << "true whatever the engine answers";
    // The engine's code lookup runs on a thread of its own: it ends here, not during the later
    // cases or the process's exit, where its Qt thread object would be torn down mid-check.
    EXPECT_TRUE(WaitUntil([&] { return !answered.isEmpty(); }, 60000));
    EXPECT_FALSE(answered.first().at(1).toBool());
    // At most, not exactly, the earlier number: an unrelated thread may end in the meantime.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }, 60000));
    // Positions count from 0, so "2" and "3" go out of "123456" and the rest closes up.
    presenter->removePinCode6(1, 2);
    EXPECT_EQ(presenter->pinCode6(), QStringLiteral("1456"));

    LogCapture log;
    g_logEnabled = true;
    for (QChar c : QStringLiteral("1234567"))
        presenter->appendPinCode8Char(c);
    EXPECT_FALSE(presenter->ConnectByPinCode8());
    g_logEnabled = false;
    EXPECT_EQ(log.count(QStringLiteral("PinCode8 Length is less 8")), 1);
    // A refused code stays as typed, so the user can add the missing digit.
    EXPECT_EQ(presenter->pinCode8Length(), 7);
}

TEST(PresenterTest, RepeatGuardsHoldBackOnlyTheUsersClicks)
{
    auto t0 = std::chrono::steady_clock::now();
    auto now = t0;
    // The clock reads the test's variable by reference: setting it moves the presenter's time, and
    // no step has to sleep.
    auto presenter = PresenterOver({}, [&now] { return now; });
    LogCapture log;
    g_logEnabled = true;
    g_logTimestamp = false;
    struct Step {
        std::chrono::milliseconds at;
        enum { Start, Stop, AfterAuthorize } what;
        RequestOrigin origin;
        bool sent;
    };
    // Starts and stops are timed apart, so the times may go back to 2000 ms after 7100 ms. A
    // refused click leaves no stamp: the stop at 5600 ms passes because it is 2100 ms after the
    // engine's stop at 3500 ms, though just 1500 ms after the refused one. The engine's stop does
    // leave a stamp: 4100 ms is 2099 ms after the click accepted at 2001 ms and would pass without
    // it.
    const Step steps[] = {
        {1000ms, Step::Start, RequestOrigin::User, false},   // within 3 s of the start-up
        {3000ms, Step::Start, RequestOrigin::User, true},
        {3100ms, Step::AfterAuthorize, RequestOrigin::User, true}, // no guard, no stamp
        {4000ms, Step::Start, RequestOrigin::User, false},   // 1 s after the last accepted
        {4100ms, Step::Start, RequestOrigin::Engine, true},   // a correct share password
        {7100ms, Step::Start, RequestOrigin::User, true},    // 3 s after that
        {2000ms, Step::Stop, RequestOrigin::User, false},    // not more than 2 s
        {2001ms, Step::Stop, RequestOrigin::User, true},
        {3000ms, Step::Stop, RequestOrigin::User, false},
        {3500ms, Step::Stop, RequestOrigin::Engine, true},    // the receiver said stop
        {4100ms, Step::Stop, RequestOrigin::User, false},
        {5600ms, Step::Stop, RequestOrigin::User, true},
    };
    // Counted along the way so that the log must hold exactly one line for each refusal and none
    // for accepted requests: two starts and three stops.
    int refusedStarts = 0, refusedStops = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        now = t0 + step.at;
        switch (step.what) {
        case Step::Start:
            EXPECT_EQ(presenter->StartShareScreen(step.origin), step.sent);
            refusedStarts += step.sent ? 0 : 1;
            break;
        case Step::Stop:
            EXPECT_EQ(presenter->StopShareScreen(step.origin), step.sent);
            refusedStops += step.sent ? 0 : 1;
            break;
        case Step::AfterAuthorize:
            presenter->StartShareScreenAfterAuthorize();
            break;
        }
    }
    g_logEnabled = false;
    EXPECT_EQ(log.count(QStringLiteral("Too Fast For Requesting Mirror.")), refusedStarts);
    EXPECT_EQ(log.count(QStringLiteral("Too Fast For Requesting Stop Mirror.")), refusedStops);
}

TEST(PresenterTest, ShareTargetAndScreenIndex)
{
    auto presenter = PresenterOver({});
    presenter->SetShareWindow(0x1c00007);
    // Type 2 leaves the window stored just before in place, while the later change to type 0 drops
    // it.
    presenter->SetShareObject(2);
    EXPECT_EQ(presenter->currentShareType(), 2);
    EXPECT_EQ(presenter->currentShareWindow(), 0x1c00007);
    presenter->SetShareObject(0);
    EXPECT_EQ(presenter->currentShareType(), 0);
    EXPECT_EQ(presenter->currentShareWindow(), 0) << "the stored window is cleared";
    presenter->setScreenIndex(1);
    EXPECT_EQ(g_selectedScreenIndex, 1);
    // Static, and like the screen index it ends up in a process-wide global, so the value outlives
    // this presenter.
    MainwindowPresenter::SetSelectedWindowId(42);
    EXPECT_EQ(g_selectedWindowId, 42);
}

// Stands in for the real panel without drawing anything: it notes the order of show and hide calls
// and hands the cancel callback to the test, which plays the user's click.
class RecordingWaitPanel : public AuthorizeWaitPanel {
public:
    void SetCancelCallback(std::function<void()> cancel) override { this->cancel = std::move(cancel); }
    void ShowCentered() override { calls.append(QStringLiteral("show")); }
    void StopAndHide() override { calls.append(QStringLiteral("hide")); }
    std::function<void()> cancel;
    QStringList calls;
};

TEST(PresenterTest, WaitPanelShowsHidesAndItsCancelReachesTheMainWindow)
{
    auto presenter = PresenterOver({});
    RecordingWaitPanel panel;
    presenter->BindWaitWidgetCancel(&panel);
    presenter->ShowAuthorizeWaiting();
    presenter->HideAuthorizeWaiting();
    // Three calls for two requests: the panel is also hidden once before it is shown.
    EXPECT_EQ(panel.calls, QStringList({"hide", "show", "hide"}));
    QSignalSpy cancelled(presenter.get(), &MainwindowPresenter::WaitAuthCancelSignal);
    // An empty std::function throws when called, so the test stops here if no callback was bound.
    ASSERT_TRUE(panel.cancel);
    panel.cancel();
    EXPECT_EQ(cancelled.count(), 1);
}

// Goes through the application's own list of windows rather than the presenter's pointer, so a
// window the presenter has lost track of is still counted.
int VisibleMirrorbackWindows()
{
    int n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        n += widget->isVisible() && widget->windowTitle() == QLatin1String("Mirror Back") ? 1 : 0;
    return n;
}

TEST(PresenterTest, OneMirrorbackWindowAtATime)
{
    auto presenter = PresenterOver({});
    presenter->OpenMirrorbackWindow();
    EXPECT_EQ(presenter->mirrorbackWindow(), nullptr) << "no window without the interface's factory";
    // The widget has no parent and the test never deletes it, so its end depends on the presenter.
    presenter->SetMirrorbackWindowFactory([](std::function<void()>) {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("Mirror Back"));
        return MainwindowPresenter::MirrorbackWindow{window, window};
    });
    presenter->OpenMirrorbackWindow();
    // A QPointer turns null when its object is deleted, so the check below shows that the first
    // window is destroyed, not just hidden, when the second opens.
    QPointer<QWidget> first = presenter->mirrorbackWindow();
    presenter->OpenMirrorbackWindow();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(VisibleMirrorbackWindows(), 1);
    presenter->CloseMirrorbackWindow();
    EXPECT_EQ(VisibleMirrorbackWindows(), 0);
    EXPECT_EQ(presenter->mirrorbackWindow(), nullptr);
    // Closing is not final: a window can be opened again, and this one must go with the presenter.
    presenter->OpenMirrorbackWindow();
    presenter.reset();
    EXPECT_EQ(VisibleMirrorbackWindows(), 0);
}

// The watcher exists as soon as the presenter is built, with no further call, and stays out of the
// user's sight.
TEST(PresenterTest, SessionWatcherIsHiddenAndOwned)
{
    auto presenter = PresenterOver({});
    ASSERT_NE(presenter->sessionLockWatcher(), nullptr);
    EXPECT_FALSE(presenter->sessionLockWatcher()->isVisible());
}

} // namespace
