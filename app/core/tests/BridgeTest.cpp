// The engine bridge: start-up calls into the real engine, every event turned into a signal with
// the right arguments, delivered on the GUI thread whichever thread raised it.
#include "AppGlobals.h"
#include "EngineProbe.h"
#include "QtTestSupport.h"
#include "SDKDealer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using kestro::test::LogCapture;
using kestro::test::WaitUntil;

// The bridge is process-wide: made once, with the name the tests give.
SDKDealer* Bridge()
{
    // The lambda runs on the first call alone, so USERNAME is in place before instance() builds
    // the bridge; later calls return the same pointer. The value carries a domain part before the
    // backslash, which the start-up case expects to be cut off.
    static SDKDealer* dealer = [] {
        qputenv("USERNAME", "OFFICE\\carol");
        return SDKDealer::instance();
    }();
    return dealer;
}

// Runs the engine callback on a thread of its own, as the engine's threads do.
template <typename F>
void OnEngineThread(F raise)
{
    // The join means that raise has finished when this function returns, so a functor may refer to
    // the caller's locals. Signals queued for the GUI thread are still waiting then, because that
    // thread was blocked here.
    std::thread thread(raise);
    thread.join();
}

TEST(BridgeTest, StartUpHandsTheEngineHostPortAndTheUserPartOfTheName)
{
    // Run alone, this case would otherwise create the bridge inside the capture, and the counts of
    // exactly 1 below would meet the lines of two starts.
    Bridge();
    LogCapture log;
    g_logEnabled = true;
    // The first Init ran before the capture; Reinit repeats it with the current settings.
    g_remoteServiceHost = QStringLiteral("pins.example");
    g_remoteServicePort = 10099;
    Bridge()->Reinit();
    g_logEnabled = false;
    // From "OFFICE\carol" the engine gets "carol", the part after the backslash, and its length 5.
    EXPECT_EQ(log.count(QStringLiteral("sName:carol,len is : 5.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("sIp:pins.example.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("sPort:10099.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Name size is :")), 1);
    // The settings are process-wide, so they go back to the defaults for the cases that follow.
    g_remoteServiceHost = g_defaultRemoteServiceHost;
    g_remoteServicePort = kDefaultRemoteServicePort;
}

TEST(BridgeTest, EventsArriveAsSignalsOnTheGuiThread)
{
    SDKDealer* dealer = Bridge();
    QThread* gui = QThread::currentThread();
    QStringList seen;
    bool allOnGui = true;
    auto note = [&](const QString& what) {
        // The flag latches: a single delivery on a wrong thread keeps it false to the end,
        // whatever comes after.
        allOnGui = allOnGui && QThread::currentThread() == gui;
        seen.append(what);
    };
    // The context object lives on the GUI thread, so signals raised elsewhere are queued to it. It
    // is declared after the locals that the lambdas refer to and so is destroyed before them,
    // which cuts the connections while the process-wide bridge lives on.
    QObject context;
    QObject::connect(dealer, &SDKDealer::ClientFindOneDevice, &context,
                     [&](QString ip, QString name, QString version) { note("find " + ip + "|" + name + "|" + version); });
    // A null and an empty QString print alike, so the null state is written out: a nullptr address
    // has to arrive as a null string, giving "connect |0|254|null=1".
    QObject::connect(dealer, &SDKDealer::ClientConnectStatusSignal, &context,
                     [&](QString ip, bool ok, int code) { note(QStringLiteral("connect %1|%2|%3|null=%4").arg(ip).arg(ok).arg(code).arg(ip.isNull())); });
    QObject::connect(dealer, &SDKDealer::ClientStartShareScreenStatusSignal, &context,
                     [&](QString ip, bool ok) { note(QStringLiteral("share %1|%2").arg(ip).arg(ok)); });
    QObject::connect(dealer, &SDKDealer::ClientShareScreenRequestAuthPasswordSignal, &context,
                     [&] { note(QStringLiteral("share password")); });
    QObject::connect(dealer, &SDKDealer::ClientStartShareScreenRefusedSignal, &context,
                     [&](QString ip, int code) { note(QStringLiteral("share refused %1|%2").arg(ip).arg(code)); });
    QObject::connect(dealer, &SDKDealer::LocalIPChangeStatus, &context, [&](QStringList added, QStringList removed) {
        note(QStringLiteral("ips +%1 -%2").arg(added.join(','), removed.join(',')));
    });
    // The signal carries none of what the callback gets: raised with an address, 77 and 5, it is
    // expected with a null address, a null handle and code 0.
    QObject::connect(dealer, &SDKDealer::RequestStartMirrorWindowSignal, &context,
                     [&](QString ip, void* hwnd, int code) { note(QStringLiteral("window %1|%2|%3").arg(ip.isNull()).arg(hwnd == nullptr).arg(code)); });
    QObject::connect(dealer, &SDKDealer::ClientGetReceiverInfoSignal, &context,
                     [&](QString ip, QString name, QString version) { note("info " + ip + "|" + name + "|" + version); });
    QObject::connect(dealer, &SDKDealer::ClientStopMirrorbackStatusSignal, &context,
                     [&](QString ip, bool ok) { note(QStringLiteral("mirror stop %1|%2").arg(ip).arg(ok)); });
    QObject::connect(dealer, &SDKDealer::ClientShareScreenAuthorizeStatusSignal, &context,
                     [&](QString ip, bool ok) { note(QStringLiteral("authorize null=%1|%2").arg(ip.isNull()).arg(ok)); });

    OnEngineThread([] {
        SDKDealer::OnClientFindOneDevice("10.213.0.2", "2.1.0", "Room 4");
        SDKDealer::OnClientConnectStatus(nullptr, false, 254);
        // One callback has three outcomes. A failure with code 10 becomes the password request
        // without arguments, a failure with code 3 becomes the refusal carrying that code, and
        // success becomes the plain status signal.
        SDKDealer::OnClientStartShareScreenStatus("10.213.0.2", false, 10);
        SDKDealer::OnClientStartShareScreenStatus("10.213.0.2", false, 3);
        SDKDealer::OnClientStartShareScreenStatus("10.213.0.2", true, 0);
        // The structure is overwritten for the second event while the GUI thread is still blocked
        // in the join, so the bridge has to build its string lists inside the callback. Keeping
        // the pointer for the queued delivery would show the second content twice.
        LocalIPChangeList changes;
        std::memset(&changes, 0, sizeof changes);
        std::strcpy(changes.removed[0], "10.213.0.9");
        std::strcpy(changes.removed[1], "192.168.7.20");
        changes.removedCount = 2;
        SDKDealer::OnLocalIPChangeStatus(&changes);
        // A count beyond the ten fields reads ten; a field without its NUL reads 20 bytes.
        std::memset(&changes, 0, sizeof changes);
        // All 20 bytes are filled with '1' and no terminator, so the text expected is exactly
        // twenty ones and nothing from the next field.
        std::memset(changes.added[0], '1', sizeof changes.added[0]);
        changes.addedCount = 1;
        // The count 99 is cut to ten. The ten removed fields are empty, and joining ten empty
        // strings leaves the nine commas in the expected line.
        changes.removedCount = 99;
        SDKDealer::OnLocalIPChangeStatus(&changes);
        SDKDealer::OnRequestStartMirrorWindow("10.213.0.2", 77, 5);
        // Here the name comes before the version, the other way round from OnClientFindOneDevice,
        // yet both signals deliver address, name, version.
        SDKDealer::OnClientGetReceiverInfo("10.213.0.2", "Room 4", "2.1.0");
        // The last argument, 42, does not appear in the signal.
        SDKDealer::OnClientStopMirrorbackStatus("10.213.0.2", true, 42);
        SDKDealer::OnClientShareScreenAuthorizeStatus(nullptr, true);
    });
    // The list is compared in order. One thread raises the events for one receiver object, and Qt
    // keeps the posting order of queued calls between such a pair.
    const QStringList expected = {
        "find 10.213.0.2|Room 4|2.1.0",
        "connect |0|254|null=1",
        "share password",
        "share refused 10.213.0.2|3",
        "share 10.213.0.2|1",
        "ips + -10.213.0.9,192.168.7.20",
        "ips +" + QString(20, '1') + " -,,,,,,,,,",
        "window 1|1|0",
        "info 10.213.0.2|Room 4|2.1.0",
        "mirror stop 10.213.0.2|1",
        "authorize null=1|1",
    };
    // With >= a surplus event ends the wait too and is then caught by the comparison, instead of
    // running into the timeout.
    ASSERT_TRUE(WaitUntil([&] { return seen.size() >= expected.size(); })) << seen.join('\n').toStdString();
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(allOnGui);
}

TEST(BridgeTest, LoopBackEventsCallTheEngineOnceEvenAfterReinits)
{
    SDKDealer* dealer = Bridge();
    // If a Reinit connected the loop-back signals again, the events below would be handled two or
    // three times and the counts of 1 would fail.
    dealer->Reinit();
    dealer->Reinit();
    LogCapture log;
    OnEngineThread([] {
        SDKDealer::OnUIRequestResetScreenCapture(-3);
        SDKDealer::OnServerRequestUpdateMirrorParameter(1920, 1080, 30, 60, 4000);
    });
    // This line belongs to the event raised last, so by the time it shows up the reset raised
    // before it has had its turn as well.
    ASSERT_TRUE(WaitUntil([&] { return log.count(QStringLiteral("[UI] Server Request Update Mirror Parameter")) >= 1; }));
    // Gives a duplicate delivery that is still queued the chance to run, so that the exact counts
    // can see it.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("[Intel] Status is :")), 1);
    EXPECT_EQ(log.count(QStringLiteral("-3")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[UI] Server Request Update Mirror Parameter")), 1);
}

TEST(BridgeTest, EngineLogOnlyInTestModeAndNeverAPassword)
{
    Bridge();
    LogCapture log;
    g_logEnabled = false;
    // Called on the test's own thread and checked without a wait, so the text has to be dropped
    // within the call itself.
    SDKDealer::OnLogText("Start Authentication.");
    EXPECT_TRUE(log.lines().isEmpty());

    g_logEnabled = true;
    g_logTimestamp = false;
    SDKDealer::OnLogText("in pas auth : 84629173.\n");
    SDKDealer::OnLogText("Start Authentication.");
    SDKDealer::OnLogText(nullptr);
    g_logEnabled = false;
    const QString all = log.lines().join('\n');
    EXPECT_FALSE(all.contains(QStringLiteral("84629173"))) << all.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("in pas auth : ***")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Start Authentication.")), 1);
    // The counts above account for two of the three lines. The exact total leaves room for one
    // more, so the trailing newline of the first text and the null text may not add two between
    // them.
    EXPECT_EQ(log.lines().size(), 3);
}

TEST(BridgeTest, WindowHandlesNarrowToX11Ids)
{
    // A value within 32 bits passes unchanged, up to the largest, 0xFFFFFFFF. The next one,
    // 0x100000000, has only zeros in its low 32 bits and comes out as 0.
    EXPECT_EQ(SDKDealer::ToEngineHandle(WId(0x1c00007)), HWND(0x1c00007));
    EXPECT_EQ(SDKDealer::ToEngineHandle(WId(0xFFFFFFFFu)), HWND(0xFFFFFFFFu));
    EXPECT_EQ(SDKDealer::ToEngineHandle(WId(0x100000000ull)), HWND(0));
}

// Through the real engine and an emulated receiver on 10.213.0.2.
TEST(BridgeTest, FoundReceiverArrivesAsIpNameVersion)
{
    SDKDealer* dealer = Bridge();
    kestro::emu::DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    receiver.answer("Room 4", "2.1.0");
    // Recording starts before the search, so an answer to the very first query is not missed.
    kestro::test::SignalLog found(dealer, &SDKDealer::ClientFindOneDevice);
    dealer->StartSearchDevices();
    // The first call in a process may block for up to 10 seconds, and later ones reuse its result.
    // GTEST_SKIP returns from the test, so the search on the shared bridge is stopped first.
    if (!kestro::test::EngineSearchReachesReceiver(receiver)) {
        dealer->StopSearchDevices();
        GTEST_SKIP() << "the engine's receiver search is not built yet: no query reached the receiver";
    }
    // An EXPECT here lets a failed wait still reach StopSearchDevices; the ASSERT after it
    // protects the calls of first().
    EXPECT_TRUE(WaitUntil([&] { return !found.isEmpty(); }));
    dealer->StopSearchDevices();
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first().at(0).toString(), QStringLiteral("10.213.0.2"));
    EXPECT_EQ(found.first().at(1).toString(), QStringLiteral("Room 4"));
    EXPECT_EQ(found.first().at(2).toString(), QStringLiteral("2.1.0"));
}

// Runs the system's ip tool and reports success only for exit code 0 within 20 seconds; a program
// that cannot be started also gives false. Changing interfaces needs network administration
// rights.
bool Ip(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(20000) && ip.exitCode() == 0;
}

TEST(BridgeTest, LocalAddressChangesFromAnAdapterPairComingAndGoing)
{
    SDKDealer* dealer = Bridge();
    kestro::emu::DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    dealer->StartSearchDevices();
    if (!kestro::test::EngineSearchReachesReceiver(receiver)) {
        dealer->StopSearchDevices();
        GTEST_SKIP() << "the engine's receiver search is not built yet: no query reached the receiver";
    }
    QStringList added, removed;
    QObject context;
    // The lists are accumulated, since the changes may be spread over several signals.
    QObject::connect(dealer, &SDKDealer::LocalIPChangeStatus, &context, [&](QStringList a, QStringList r) {
        added += a;
        removed += r;
    });
    // A veth pair is two linked virtual adapters, so an address can come and go without touching a
    // real one.
    ASSERT_TRUE(Ip({"link", "add", "kt0", "type", "veth", "peer", "name", "kt1"}));
    ASSERT_TRUE(Ip({"addr", "add", "10.77.0.1/24", "dev", "kt0"}));
    ASSERT_TRUE(Ip({"link", "set", "kt0", "up"}));
    // A veth end has a carrier only while its peer is up too, so both ends are raised.
    ASSERT_TRUE(Ip({"link", "set", "kt1", "up"}));
    EXPECT_TRUE(WaitUntil([&] { return added.contains(QStringLiteral("10.77.0.1")); }, 30000)) << added.join(',').toStdString();
    // Deleting one end takes its peer and the address with it, so kt1 needs no removal of its own.
    ASSERT_TRUE(Ip({"link", "del", "kt0"}));
    EXPECT_TRUE(WaitUntil([&] { return removed.contains(QStringLiteral("10.77.0.1")); }, 30000)) << removed.join(',').toStdString();
    dealer->StopSearchDevices();
}

} // namespace
