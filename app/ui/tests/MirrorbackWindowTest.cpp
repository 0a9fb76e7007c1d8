// The mirror-back window as the presenter opens it on the 3840x1080 screen: geometry, the red
// view, touches from the mouse, the one delayed refresh after resizes, and closing.
#include "MainwindowPresenter.h"
#include "MirrorBackQTWindow.h"
#include "QtTestSupport.h"
#include "SDKDealer.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using kestro::test::WaitUntil;

// One touch call as the window hands it to the engine: position, view size, type and count, in the
// order of the arguments. In the lists expected below, type 0 comes from a press, 1 from a move
// while pressed and 2 from a release.
struct Touch {
    int x, y, w, h, type, count;
    bool operator==(const Touch& o) const
    {
        return x == o.x && y == o.y && w == o.w && h == o.h && type == o.type && count == o.count;
    }
};
// Lets a failed EXPECT_EQ on a list of touches print readable values. It has to stay in the
// namespace of Touch, where gtest's lookup finds it.
std::ostream& operator<<(std::ostream& out, const Touch& t)
{
    return out << "(" << t.x << "," << t.y << "," << t.w << "," << t.h << "," << t.type << "," << t.count << ")";
}

// Records what the window asks of the engine (the engine's mirror-back does not answer yet).
class Recorder {
public:
    // The engine calls are global, so they are copied before the body replaces them. Both
    // replacements capture this, so the recorder has to stay in place while a window can still
    // call them.
    Recorder() : m_saved(MirrorbackEngine())
    {
        MirrorbackEngine().touch = [this](int x, int y, int w, int h, int type, int count) {
            touches.push_back({x, y, w, h, type, count});
        };
        // Keeps the time of each refresh in milliseconds since the clock was last started, so a
        // test can check the delay as well as the count.
        MirrorbackEngine().refresh = [this] { refreshes.push_back(clock.elapsed()); };
        clock.start();
    }
    // The old calls go back while the vectors and the clock still exist, and the next test finds
    // the engine calls as they were.
    ~Recorder() { MirrorbackEngine() = m_saved; }
    std::vector<Touch> touches;
    std::vector<qint64> refreshes;
    QElapsedTimer clock;

private:
    MirrorbackEngineCalls m_saved;
};

// Sends the event straight to the widget and returns once it is handled, so the recorded touches
// can be checked on the next line. The window system is not involved.
void Mouse(QWidget* target, QEvent::Type type, QPointF at)
{
    // Qt reports in a release the buttons still down afterwards, hence none. Moves always carry
    // the left button here, even with no press before them.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at.toPoint()), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(MirrorbackWindow, OpensCentredRedAndSendsTouches)
{
    // Declared before the presenter so that it is destroyed after it: a touch or refresh during
    // the presenter's end still reaches live vectors.
    Recorder engine;
    MainwindowPresenter presenter;
    presenter.SetMirrorbackWindowFactory(&MirrorBackQTWindow::Create);
    presenter.OpenMirrorbackWindow();
    auto* window = qobject_cast<MirrorBackQTWindow*>(presenter.mirrorbackWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mirror Back"));
    // Three quarters of the 3840x1080 screen, centred: 2880x810 at (3840-2880)/2 = 480 and
    // (1080-810)/2 = 135. The window is maximised, so only normalGeometry still tells this size.
    EXPECT_EQ(window->normalGeometry(), QRect(480, 135, 2880, 810));
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    MirrorBackQWidget* view = window->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), window->size());
    EXPECT_EQ(window->childWinId(), view->winId());
    EXPECT_NE(view->winId(), window->winId()) << "a native child window for the engine";
    const QImage red = view->grab(QRect(0, 0, 20, 20)).toImage();
    EXPECT_EQ(red.pixelColor(10, 10), QColor(Qt::red));

    const int w = view->width();
    const int h = view->height();
    // The event claims a held button, but no press came first: the view has to go by the presses
    // it has seen, not by the buttons in the event.
    Mouse(view, QEvent::MouseMove, {30, 30});
    EXPECT_TRUE(engine.touches.empty()) << "no move without a button held";
    Mouse(view, QEvent::MouseButtonPress, {10.5, 20.4});
    Mouse(view, QEvent::MouseMove, {12.2, 25.7});
    Mouse(view, QEvent::MouseButtonRelease, {12.2, 25.7});
    Mouse(view, QEvent::MouseMove, {40, 40});
    // Positions are rounded to the nearest pixel, not cut: 10.5 becomes 11, 20.4 stays 20 and 25.7
    // becomes 26. The move after the release adds nothing.
    EXPECT_EQ(engine.touches, (std::vector<Touch>{{11, 20, w, h, 0, 1}, {12, 26, w, h, 1, 1}, {12, 26, w, h, 2, 1}}));

    // A double click: down, up, then the second press sends nothing, and up again.
    engine.touches.clear();
    Mouse(view, QEvent::MouseButtonPress, {5, 5});
    Mouse(view, QEvent::MouseButtonRelease, {5, 5});
    Mouse(view, QEvent::MouseButtonDblClick, {5, 5});
    Mouse(view, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(engine.touches, (std::vector<Touch>{{5, 5, w, h, 0, 1}, {5, 5, w, h, 2, 1}, {5, 5, w, h, 2, 1}}));
}

TEST(MirrorbackWindow, ResizesAskForOneRefreshAfterTheFirst)
{
    Recorder engine;
    // No presenter owns this window, so the test deletes it at the end. The stop callback is left
    // empty because the window is never closed here.
    auto parts = MirrorBackQTWindow::Create({});
    auto* window = static_cast<MirrorBackQTWindow*>(parts.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Let the opening's own wait pass first.
    ASSERT_TRUE(WaitUntil([&] { return !window->refreshPending(); }, 20000));
    // Forgets the refreshes from the opening and counts time from just before the first resize.
    engine.refreshes.clear();
    engine.clock.restart();
    window->resize(1000, 600);
    window->resize(1100, 650);
    window->resize(1200, 700);
    EXPECT_EQ(window->view()->size(), QSize(1200, 700));
    // Guards the test itself: the resizes have to be over well before the delay ends, or a slow
    // machine could see a refresh between them.
    ASSERT_LT(engine.clock.elapsed(), 2000);
    ASSERT_TRUE(WaitUntil([&] { return !engine.refreshes.empty(); }, 20000));
    EXPECT_GE(engine.refreshes.front(), 2500);
    // The result is ignored on purpose: running the full three seconds is the good case, and it
    // gives a second refresh time to show up before the count.
    WaitUntil([&] { return engine.refreshes.size() > 1; }, 3000);
    EXPECT_EQ(engine.refreshes.size(), 1u);
    EXPECT_FALSE(window->refreshPending());
    delete window;
}

TEST(MirrorbackWindow, ClosingHidesStopsOnceAndFreesTheMainWindow)
{
    Recorder engine;
    QWidget mainWindow;
    auto* button = new QPushButton(QStringLiteral("x"), &mainWindow);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    int stops = 0;
    auto parts = MirrorBackQTWindow::Create([&] { ++stops; });
    QPointer<QWidget> window(parts.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Clicks through the window handle rather than the widget, because modality only holds back
    // input that arrives by way of the window. The same click is repeated after the close and has
    // to count then.
    QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0) << "modal while shown";
    EXPECT_FALSE(window->close()) << "the close is ignored: the object stays";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(window.isNull());
    QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }, 10000));
    delete window.data();
}

TEST(MirrorbackWindow, ReopeningReplacesTheOldWindow)
{
    Recorder engine;
    MainwindowPresenter presenter;
    presenter.SetMirrorbackWindowFactory(&MirrorBackQTWindow::Create);
    presenter.OpenMirrorbackWindow();
    QPointer<QWidget> first(presenter.mirrorbackWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    first->close();
    presenter.OpenMirrorbackWindow();
    // The old window need not be gone when OpenMirrorbackWindow returns, so its end is awaited in
    // the event loop.
    EXPECT_TRUE(WaitUntil([&] { return first.isNull(); }, 20000));
    ASSERT_NE(presenter.mirrorbackWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(presenter.mirrorbackWindow()));
    presenter.CloseMirrorbackWindow();
    EXPECT_EQ(presenter.mirrorbackWindow(), nullptr);
}

} // namespace
