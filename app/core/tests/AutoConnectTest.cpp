// Auto-connect: an attempt only once the pointer (moved with XTest) has rested for a tick.
#include "AutoConnectDeviceUtils.h"
#include "ProgramHarness.h"
#include "QtTestSupport.h"
#include "SDKDealer.h"

#include <QCursor>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using kestro::test::MovePointer;
using kestro::test::WaitUntil;

void MoveTo(int x, int y)
{
    ASSERT_TRUE(MovePointer(QPoint(x, y)));
    ASSERT_TRUE(WaitUntil([=] { return QCursor::pos() == QPoint(x, y); }));
}

// First: the one-time state of a fresh object (the last position seen is (0, 0)).
TEST(AutoConnectTest, PointerRestingAtTheOriginDialsAtTheFirstTick)
{
    SDKDealer::instance();
    // The origin equals the fresh object's remembered position, so the first tick already sees a
    // resting pointer.
    MoveTo(0, 0);
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    autoConnect->setDeviceIp(QStringLiteral("10.213.0.2"));
    autoConnect->setEnabled(false);
    autoConnect->StartTimer();
    EXPECT_FALSE(autoConnect->timerRunning()) << "no timer while disabled";

    autoConnect->setEnabled(true);
    QElapsedTimer timer;
    // Started before StartTimer, so the measured time can't come out shorter than the timer's own
    // wait.
    timer.start();
    autoConnect->StartTimer();
    EXPECT_TRUE(autoConnect->timerRunning());
    ASSERT_TRUE(WaitUntil([&] { return autoConnect->isConnecting(); }, 20000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(timer.elapsed(), AutoConnectDeviceUtils::kIntervalMs * 95 / 100 - 50);
    // Stopping must also clear the connecting flag, which the second test relies on for its reset.
    autoConnect->StopTimer();
    EXPECT_FALSE(autoConnect->timerRunning());
    EXPECT_FALSE(autoConnect->isConnecting());
}

TEST(AutoConnectTest, AttemptsOnlyWhenEnabledIdleWithFourPartsAndARestingPointer)
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    // The object is a singleton, so the state left by an earlier test is cleared first. Ticks are
    // then called directly instead of waiting for the timer.
    autoConnect->StopTimer();
    autoConnect->setEnabled(true);
    autoConnect->setDeviceIp(QStringLiteral("10.213.0.2"));

    // Moved between every two ticks: no attempt.
    const QPoint path[] = {{100, 100}, {200, 150}, {201, 150}, {0, 0}};
    // The step from (200, 150) to (201, 150) shows that one pixel counts as movement. The last
    // point leaves the pointer resting at the origin for the cases below.
    for (const QPoint& p : path) {
        MoveTo(p.x(), p.y());
        autoConnect->TimeoutForAutoConnectDevice();
        EXPECT_FALSE(autoConnect->isConnecting()) << p.x() << "," << p.y();
    }
    struct Case {
        const char* what;
        bool enabled;
        QString ip;
        bool connecting;
    };
    const Case cases[] = {
        {"disabled", false, QStringLiteral("10.213.0.2"), false},
        {"empty address", true, QString(), false},
        {"three parts", true, QStringLiteral("10.213.0"), false},
        {"attempt in flight", true, QStringLiteral("10.213.0.2"), true},
    };
    // The pointer no longer moves, so each case is held back by its own condition alone. The flag
    // must come out as it went in: false stays false, and the attempt in flight stays true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        autoConnect->setEnabled(c.enabled);
        autoConnect->setDeviceIp(c.ip);
        autoConnect->setConnecting(c.connecting);
        autoConnect->TimeoutForAutoConnectDevice();
        EXPECT_EQ(autoConnect->isConnecting(), c.connecting);
    }
    // Resting since the last tick: this one dials.
    autoConnect->setEnabled(true);
    autoConnect->setDeviceIp(QStringLiteral("10.213.0.2"));
    autoConnect->setConnecting(false);
    // With all conditions met the same call dials, which shows that the refusals above came from
    // their cases and not from the pointer.
    autoConnect->TimeoutForAutoConnectDevice();
    EXPECT_TRUE(autoConnect->isConnecting());
    autoConnect->StopTimer();
    EXPECT_FALSE(autoConnect->isConnecting());
}

} // namespace
