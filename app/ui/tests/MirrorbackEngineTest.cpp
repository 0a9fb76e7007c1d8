// The mirror-back window with the real engine and an emulated receiver: red until the first
// picture, then the receiver's screen; a press reaches the receiver as a touch; closing stops
// mirror-back; reopening (several times in one process, each with its first picture), a
// disconnect and quitting during mirror-back end without an X error.
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "MainwindowPresenter.h"
#include "MediaReceiver.h"
#include "MirrorBackQTWindow.h"
#include "MirrorbackStream.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "SDKDealer.h"
#include "TouchReceiver.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using kestro::test::SignalLog;
using kestro::test::WaitUntil;
using namespace kestro::emu;
using namespace std::chrono_literals;

constexpr uint8_t kStartMirrorback = 130;
constexpr uint8_t kStopMirrorback = 131;
constexpr uint8_t kReceiverStartsMirrorback = 136;

QColor ViewPixel(QWidget* view)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(view->winId(), 0, 0, 64, 64).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(32, 32);
}

bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

class MirrorbackWithReceiver : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        discovery.answer("Room 9", "3.2.1");
        control.setAnswer(kStartMirrorback, ControlAnswer::respond(1));
        control.setAnswer(kStopMirrorback, ControlAnswer::respond(1));
        dealer = SDKDealer::instance();
        SignalLog connected(dealer, &SDKDealer::ClientConnectStatusSignal);
        ASSERT_TRUE(dealer->ConnectByIp(kestro::test::kSandboxAddressB));
        ASSERT_TRUE(WaitUntil([&] { return !connected.isEmpty(); }, 30000));
        ASSERT_TRUE(connected.first().at(1).toBool());
        ASSERT_TRUE(emu.video().waitForConnections(1, 30s));
        presenter = std::make_unique<MainwindowPresenter>();
        presenter->SetMirrorbackWindowFactory(&MirrorBackQTWindow::Create);
    }
    void TearDown() override
    {
        presenter.reset();
        if (GetClientStatus() != 0) {
            SignalLog gone(dealer, &SDKDealer::ClientDisconnectSignal);
            dealer->DisconnectShareScreenReceiver();
            WaitUntil([&] { return !gone.isEmpty(); }, 30000);
        }
    }
    // Opens the window through the presenter and lets the receiver accept.
    MirrorBackQTWindow* Open()
    {
        SignalLog started(dealer, &SDKDealer::ClientStartMirrorbackStatusSignal);
        const size_t before = control.requests(kStartMirrorback).size();
        presenter->OpenMirrorbackWindow();
        auto* window = qobject_cast<MirrorBackQTWindow*>(presenter->mirrorbackWindow());
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        // The start waits in the event loop until the engine has let go of the previous view.
        EXPECT_TRUE(WaitUntil([&] { return control.requests(kStartMirrorback).size() > before; }, 30000));
        control.sendCommand(kReceiverStartsMirrorback);
        EXPECT_TRUE(WaitUntil([&] { return !started.isEmpty(); }, 30000));
        EXPECT_TRUE(WaitUntil([] { return (GetClientStatus() & RIVECAST_STATUS_MIRRORBACK) != 0; }, 30000));
        return window;
    }
    // The receiver streams until the view shows the colour, giving up after maxUnits pictures.
    bool StreamUntilShown(MirrorbackStream& stream, QWidget* view, const QColor& colour,
                          int maxUnits = std::numeric_limits<int>::max())
    {
        auto video = emu.video().connection(0);
        const uint32_t rgb = colour.rgb() & 0xffffff;
        int sent = 0;
        return video && WaitUntil([&] {
                   if (sent < maxUnits) {
                       video->send(VideoFrameMessage(stream.encode(rgb), stamp++));
                       ++sent;
                   }
                   return Near(ViewPixel(view), colour);
               }, 30000);
    }

    ReceiverEmulator emu;
    ControlReceiver control{emu.control()};
    DiscoveryReceiver discovery;
    SDKDealer* dealer = nullptr;
    std::unique_ptr<MainwindowPresenter> presenter;
    uint32_t stamp = 1;
};

TEST_F(MirrorbackWithReceiver, RedThenTheReceiversScreenTouchesAndClose)
{
    MirrorbackStream stream(320, 240);
    ASSERT_TRUE(stream.ok());
    SignalLog started(dealer, &SDKDealer::ClientStartMirrorbackStatusSignal);
    presenter->OpenMirrorbackWindow();
    auto* window = qobject_cast<MirrorBackQTWindow*>(presenter->mirrorbackWindow());
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    MirrorBackQWidget* view = window->view();
    EXPECT_TRUE(WaitUntil([&] { return Near(ViewPixel(view), Qt::red); }, 20000)) << "red before the first picture";
    ASSERT_TRUE(control.waitForRequests(kStartMirrorback, 1, 30s));
    control.sendCommand(kReceiverStartsMirrorback);
    ASSERT_TRUE(WaitUntil([&] { return !started.isEmpty(); }, 30000));
    EXPECT_TRUE(StreamUntilShown(stream, view, QColor(0, 0, 255)));

    // Touches: the channel connects a little after the start.
    ASSERT_TRUE(emu.mirrorBackTouch().waitForConnections(1, 30s));
    std::vector<ReceivedTouchPacket> packets;
    auto press = [&] {
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(10.5, 20.4), view->mapToGlobal(QPoint(10, 20)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(10.5, 20.4), view->mapToGlobal(QPoint(10, 20)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &up);
    };
    ASSERT_TRUE(WaitUntil([&] {
        press();
        auto c = emu.mirrorBackTouch().connection(0);
        packets.clear();
        return c && ParseTouchPackets(c->received(), packets) && packets.size() >= 2;
    }, 30000));
    EXPECT_EQ(packets.front().points.size(), 1u);

    // Close: hidden at once, one stop request, the object kept until the presenter lets go.
    SignalLog stopped(dealer, &SDKDealer::ClientStopMirrorbackStatusSignal);
    QPointer<QWidget> closing(window);
    window->close();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(control.waitForRequests(kStopMirrorback, 1, 30s));
    ASSERT_TRUE(WaitUntil([&] { return !stopped.isEmpty(); }, 30000));
    EXPECT_FALSE(closing.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window is usable again";
}

TEST_F(MirrorbackWithReceiver, ReopenDisconnectAndQuitDuringMirrorback)
{
    // Reopening right after a close, the receiver slow to answer the stop: the new window starts
    // once the old mirror-back has ended.
    control.setAnswer(kStopMirrorback, ControlAnswer::respond(1, {}, 300ms));
    MirrorBackQTWindow* first = Open();
    ASSERT_NE(first, nullptr);
    QPointer<QWidget> old(first);
    first->close();
    MirrorBackQTWindow* second = Open();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return old.isNull(); }, 30000)) << "the old window goes once the engine let go";

    // Replacing while the engine draws.
    QPointer<QWidget> replaced(second);
    MirrorBackQTWindow* third = Open();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return replaced.isNull(); }, 30000));

    // A disconnect during mirror-back.
    SignalLog gone(dealer, &SDKDealer::ClientDisconnectSignal);
    QObject::connect(dealer, &SDKDealer::ClientDisconnectSignal, presenter.get(),
                     [this] { presenter->CloseMirrorbackWindow(); });
    dealer->DisconnectShareScreenReceiver();
    ASSERT_TRUE(WaitUntil([&] { return !gone.isEmpty(); }, 30000));
    EXPECT_EQ(presenter->mirrorbackWindow(), nullptr);
}

TEST_F(MirrorbackWithReceiver, AWindowReplacedBeforeTheReceiverStartedLivesUntilTheEngineLetGo)
{
    // The engine holds the view from the request on, before any start report or status bit.
    presenter->OpenMirrorbackWindow();
    QPointer<QWidget> first(presenter->mirrorbackWindow());
    ASSERT_TRUE(WaitUntil([&] { return control.requests(kStartMirrorback).size() == 1; }, 30000));
    presenter->OpenMirrorbackWindow();
    EXPECT_FALSE(first.isNull()) << "kept while the engine may attach to it";
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(control.waitForRequests(kStopMirrorback, 1, 30s));
    EXPECT_TRUE(WaitUntil([&] { return first.isNull(); }, 30000)) << "gone after the stop report";
    // The new window's start follows the stop.
    ASSERT_TRUE(WaitUntil([&] { return control.requests(kStartMirrorback).size() == 2; }, 30000));
    SignalLog started(dealer, &SDKDealer::ClientStartMirrorbackStatusSignal);
    control.sendCommand(kReceiverStartsMirrorback);
    ASSERT_TRUE(WaitUntil([&] { return !started.isEmpty(); }, 30000));
    MirrorbackStream stream(320, 240);
    auto* window = qobject_cast<MirrorBackQTWindow*>(presenter->mirrorbackWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(StreamUntilShown(stream, window->view(), QColor(0, 0, 255)));
}

TEST_F(MirrorbackWithReceiver, OpenedFourTimesShowsTheFirstPictureEachTime)
{
    kestro::test::LogCapture qtLog;
    // One receiver stream, restarted at each start as a receiver does.
    MirrorbackStream stream(320, 240);
    ASSERT_TRUE(stream.ok());
    const QColor colours[] = {QColor(0, 0, 255), QColor(0, 255, 0), QColor(255, 255, 0), QColor(0, 255, 255)};
    for (int round = 0; round < 4; ++round) {
        MirrorBackQTWindow* window = Open();
        ASSERT_NE(window, nullptr) << "round " << round;
        stream.restart();
        // Well before the stream's next key frame (600 pictures on).
        EXPECT_TRUE(StreamUntilShown(stream, window->view(), colours[round], 300)) << "round " << round;
        SignalLog stopped(dealer, &SDKDealer::ClientStopMirrorbackStatusSignal);
        window->close();
        ASSERT_TRUE(WaitUntil([&] { return !stopped.isEmpty(); }, 30000)) << "round " << round;
    }
    EXPECT_EQ(control.requests(kStopMirrorback).size(), 4u) << "one stop per opening";
    EXPECT_EQ(qtLog.count(QStringLiteral("XCB error")), 0);
    EXPECT_EQ(qtLog.count(QStringLiteral("X11 connection")), 0);
}

TEST_F(MirrorbackWithReceiver, QuittingDuringMirrorbackWaitsForTheStop)
{
    MirrorBackQTWindow* window = Open();
    ASSERT_NE(window, nullptr);
    QPointer<QWidget> alive(window);
    presenter.reset();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(GetClientStatus() & RIVECAST_STATUS_MIRRORBACK, 0u);
}

} // namespace
