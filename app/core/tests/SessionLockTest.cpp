// The session lock watcher against a private dbus-daemon with a stand-in logind.
#include "PrivateSystemBus.h"
#include "QtTestSupport.h"
#include "WindowsEventAcquireUtil.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kestro::test::WaitUntil;

struct Spies {
    explicit Spies(WindowsEventAcquireUtil* watcher)
        : locks(watcher, &WindowsEventAcquireUtil::ScreenLock)
        , unlocks(watcher, &WindowsEventAcquireUtil::ScreenUnlock)
    {
    }
    QSignalSpy locks;
    QSignalSpy unlocks;
};

TEST(SessionLockTest, EachLockAndUnlockOnceWhicheverWayLogindTellsIt)
{
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.ok());
    // The watcher's system bus is this private one (Qt reads the address once, at first use).
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.toUtf8());

    // A bus without logind: silent.
    auto without = std::make_unique<WindowsEventAcquireUtil>();
    Spies silent(without.get());
    ASSERT_TRUE(bus.StartLogin1());
    auto watcher = std::make_unique<WindowsEventAcquireUtil>();
    Spies spies(watcher.get());
    QSignalSpy started(watcher.get(), &WindowsEventAcquireUtil::SessionWatchStarted);
    ASSERT_TRUE(WaitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(watcher->sessionPath(), QStringLiteral("/org/freedesktop/login1/session/_31"));
    EXPECT_TRUE(without->sessionPath().isEmpty());

    // logind's request, then the locker's hint: one lock. The unlock likewise.
    ASSERT_TRUE(bus.Control("Lock"));
    ASSERT_TRUE(bus.Control("SetLockedHint", {true}));
    ASSERT_TRUE(WaitUntil([&] { return spies.locks.count() == 1; }));
    ASSERT_TRUE(bus.Control("Unlock"));
    ASSERT_TRUE(bus.Control("SetLockedHint", {false}));
    ASSERT_TRUE(WaitUntil([&] { return spies.unlocks.count() == 1; }));

    // A locker that only sets the hint.
    ASSERT_TRUE(bus.Control("SetLockedHint", {true}));
    ASSERT_TRUE(WaitUntil([&] { return spies.locks.count() == 2; }));
    ASSERT_TRUE(bus.Control("SetLockedHint", {false}));
    ASSERT_TRUE(WaitUntil([&] { return spies.unlocks.count() == 2; }));
    // A round trip on the bus after the last change: nothing else is on its way.
    ASSERT_TRUE(bus.Control("SetLockedHint", {false}));
    QCoreApplication::processEvents();
    EXPECT_EQ(spies.locks.count(), 2);
    EXPECT_EQ(spies.unlocks.count(), 2);
    EXPECT_EQ(silent.locks.count() + silent.unlocks.count(), 0);
}

// Run as a child of the next test: a process whose system bus address names nothing.
TEST(SessionLockChild, NoBusIsSilent)
{
    if (qEnvironmentVariable("KESTRO_SESSION_LOCK_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only as the child of SessionLockTest.NoBusIsSilent";
    WindowsEventAcquireUtil watcher;
    Spies spies(&watcher);
    QCoreApplication::processEvents();
    EXPECT_TRUE(watcher.sessionPath().isEmpty());
    EXPECT_EQ(spies.locks.count() + spies.unlocks.count(), 0);
}

TEST(SessionLockTest, NoBusIsSilent)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRO_SESSION_LOCK_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/kestro-bus"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SessionLockChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
