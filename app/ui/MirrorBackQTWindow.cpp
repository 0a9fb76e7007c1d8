#include "MirrorBackQTWindow.h"

#include "DebugLog.h"
#include "Rivecast.h"
#include "SDKDealer.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int kRefreshDelayMs = 2500;
}

// The table is returned by reference, so replacing one of its members changes later calls from
// both widgets.
MirrorbackEngineCalls& MirrorbackEngine()
{
    static MirrorbackEngineCalls calls{
        [] { RefreshReceiver(); },
        [](int x, int y, int w, int h, int type, int count) { SendMirrorbackTouchData(x, y, w, h, type, count); },
    };
    return calls;
}

MirrorBackQWidget::MirrorBackQWidget(QWidget* parent)
    : QWidget(parent)
{
    // A native window of its own, whose id goes to the engine.
    setAttribute(Qt::WA_NativeWindow);
}

QPaintEngine* MirrorBackQWidget::paintEngine() const
{
    // A null paint engine tells Qt that QPainter cannot draw here. Until SetEngineDrawing sets the
    // attribute, the normal engine paints the style sheet's background.
    return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
}

void MirrorBackQWidget::paintEvent(QPaintEvent* event)
{
    if (!testAttribute(Qt::WA_PaintOnScreen))
        QWidget::paintEvent(event);
}

void MirrorBackQWidget::Send(QMouseEvent* event, int type)
{
    // The view's size travels with the rounded position because the position only has meaning
    // relative to it.
    MirrorbackEngine().touch(qRound(event->localPos().x()), qRound(event->localPos().y()), width(), height(), type, 1);
}

void MirrorBackQWidget::mousePressEvent(QMouseEvent* event)
{
    pressed = true;
    Send(event, kTouchDown);
}

void MirrorBackQWidget::mouseReleaseEvent(QMouseEvent* event)
{
    pressed = false;
    Send(event, kTouchUp);
}

// QWidget's own handler would call mousePressEvent; the empty body keeps the second press of a
// double click from going out as another touch down.
void MirrorBackQWidget::mouseDoubleClickEvent(QMouseEvent*)
{
}

void MirrorBackQWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed)
        Send(event, kTouchMove);
}

MirrorBackQTWindow::MirrorBackQTWindow(QWidget* parent)
    : QMainWindow(parent)
{
}

void MirrorBackQTWindow::setChildWidget(MirrorBackQWidget* view)
{
    // The first view stays; later calls change nothing.
    if (!childView)
        childView = view;
}

WId MirrorBackQTWindow::childWinId()
{
    return childView ? childView->winId() : winId();
}

void MirrorBackQTWindow::SetEngineDrawing(bool drawing)
{
    if (!childView)
        return;
    // These attributes have to change together: the first turns off Qt's painting, the next two
    // keep Qt from erasing the background under the engine's picture. The style sheet is cleared
    // when drawing starts and not put back afterwards.
    childView->setAttribute(Qt::WA_PaintOnScreen, drawing);
    childView->setAttribute(Qt::WA_NoSystemBackground, drawing);
    childView->setAttribute(Qt::WA_OpaquePaintEvent, drawing);
    childView->setAutoFillBackground(!drawing);
    if (drawing)
        childView->setStyleSheet(QString());
}

void MirrorBackQTWindow::StartRefreshTimer()
{
    // A running timer is not restarted, so the delay counts from the first resize: resizes at 0
    // and 2000 ms give one refresh at 2500 ms.
    if (refreshTimer)
        return;
    refreshTimer = new QTimer(this);
    refreshTimer->setTimerType(Qt::PreciseTimer);
    refreshTimer->setInterval(kRefreshDelayMs);
    connect(refreshTimer, &QTimer::timeout, this, &MirrorBackQTWindow::OnRefreshTimeout);
    refreshTimer->start();
}

void MirrorBackQTWindow::StopRefreshTimer()
{
    if (!refreshTimer)
        return;
    refreshTimer->stop();
    // This runs inside the timer's own timeout signal, where deleting the sender directly could
    // crash. Clearing the pointer lets the next resize start a new timer.
    refreshTimer->deleteLater();
    refreshTimer = nullptr;
}

void MirrorBackQTWindow::OnRefreshTimeout()
{
    MirrorbackEngine().refresh();
    StopRefreshTimer();
}

void MirrorBackQTWindow::resizeEvent(QResizeEvent* event)
{
    StartRefreshTimer();
    // The view is in no layout, so it has to follow the window's size by hand.
    if (childView)
        childView->resize(event->size());
}

void MirrorBackQTWindow::closeEvent(QCloseEvent* event)
{
    DebugLog(QStringLiteral("Close Mirrorback QT Window."));
    hide();
    if (closeCallback)
        closeCallback();
    // Ignoring the event stops Qt from closing the window itself; it has already been hidden above
    // and the object lives on.
    event->ignore();
    DebugLog(QStringLiteral("完成窗口隐藏"));
}

// Escape closes the window as its close button does: on a desktop without a window manager it has
// no close button, covers the main window and, modal, leaves no other way out.
void MirrorBackQTWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MirrorBackQTWindow::Send(int type)
{
    const QPoint at = mapFromGlobal(QCursor::pos());
    MirrorbackEngine().touch(at.x(), at.y(), width(), height(), type, 1);
}

void MirrorBackQTWindow::mousePressEvent(QMouseEvent*)
{
    DebugLog(QStringLiteral("[Father] Click"));
    pressed = true;
    Send(kTouchDown);
}

void MirrorBackQTWindow::mouseReleaseEvent(QMouseEvent*)
{
    DebugLog(QStringLiteral("[Father] Click"));
    pressed = false;
    Send(kTouchUp);
}

void MirrorBackQTWindow::mouseMoveEvent(QMouseEvent*)
{
    DebugLog(QStringLiteral("[Father] Click"));
    if (pressed)
        Send(kTouchMove);
}

MainwindowPresenter::MirrorbackWindow MirrorBackQTWindow::Create(std::function<void()> onClose)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int W = area.width();
    const int H = area.height();
    auto* window = new MirrorBackQTWindow(nullptr);
    window->setWindowTitle(QStringLiteral("Mirror Back"));
    window->setWindowIcon(QIcon(QStringLiteral(":/Resource/image/Aerovane.ico")));
    window->setWindowModality(Qt::ApplicationModal);
    window->setCloseCallback(std::move(onClose));
    const int w = 3 * W / 4;
    const int h = 3 * H / 4;
    window->setGeometry((W - w) / 2, (H - h) / 2, w, h);
    auto* view = new MirrorBackQWidget(window);
    view->resize(window->size());
    view->setStyleSheet(QStringLiteral("background-color:red;"));
    view->setAttribute(Qt::WA_StyledBackground);
    window->setChildWidget(view);
    // Red only until the engine draws: then Qt stops painting the view.
    QObject::connect(SDKDealer::instance(), &SDKDealer::ClientStartMirrorbackStatusSignal, window,
                     [window](QString, bool started) { window->SetEngineDrawing(started); });
    window->showMaximized();
    // The keyboard too, so that Escape reaches it at once.
    window->activateWindow();
    return {window, view};
}
