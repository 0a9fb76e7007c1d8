/*
 * Carries out the main window's requests by calling the engine through SDKDealer, and keeps what
 * must last between calls: typed codes, candidate receiver addresses, share target, audio choice
 * and the mirror-back window. A user's share requests pass a time guard before they go out.
 * Mirror-back is driven by reports: a window opens, its view goes to the engine, and the engine's
 * stop, refusal or disconnect report frees the view, deletes retired windows and starts a window
 * that is still waiting.
 */
#include "MainwindowPresenter.h"

#include "AppGlobals.h"
#include "AuthorizeWaitPanel.h"
#include "DebugLog.h"
#include "SDKDealer.h"
#include "WindowsEventAcquireUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInterface>

#include <utility>

namespace {

constexpr int kMirrorbackStopWaitMs = 5000;

} // namespace

// Taking SDKDealer::instance() creates and initialises the engine link on first use, so the
// service host and port must be loaded before this runs. Empty function arguments select the
// steady clock and the machine's own addresses. A QWidget is among the members, so a QApplication
// must exist first.
MainwindowPresenter::MainwindowPresenter(QObject* parent, AddressSource addresses, Clock clockSource)
    : QObject(parent)
    , model(std::make_unique<MainwindowModel>())
    , sdk(SDKDealer::instance())
    , clock(clockSource ? std::move(clockSource) : Clock(&std::chrono::steady_clock::now))
    , addressSource(addresses ? std::move(addresses) : AddressSource(&QNetworkInterface::allAddresses))
{
    startStamp = clock();
    stopStamp = startStamp;
    // The engine reports these only after its player has let go of the view (a failed stop
    // stops the player too), and a disconnect only after its tear-down.
    connect(sdk, &SDKDealer::ClientStopMirrorbackStatusSignal, this, [this] { MirrorbackViewReleased(); });
    connect(sdk, &SDKDealer::ClientStartMirrorbackStatusSignal, this, [this](QString, bool started) {
        if (!started)
            MirrorbackViewReleased();
    });
    connect(sdk, &SDKDealer::ClientDisconnectSignal, this, [this] {
        // Dropped first, because MirrorbackViewReleased ends by trying a pending start, and a
        // window left from a lost connection is not to start on a later report.
        mirrorStartPending = false;
        MirrorbackViewReleased();
    });
    CreateSessionWatcher();
    InitIPList();
}

MainwindowPresenter::~MainwindowPresenter()
{
    mirrorStartPending = false;
    DestroyMirrorbackWindow();
    // Quitting during mirror-back: the engine lets go of the view first, or the vanished window
    // ends the process. The wait is bounded; without a connection the tear-down has run.
    QElapsedTimer waited;
    waited.start();
    // A report may come through the event queue, so events are run until MirrorbackViewReleased
    // clears mirrorViewHeld, the connection is gone or 5000 ms have passed.
    while (mirrorViewHeld && (GetClientStatus() & RIVECAST_STATUS_CONNECTED) && waited.elapsed() < kMirrorbackStopWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Cleared even after a time-out, since the deletion below spares the engine's window while
    // this is set.
    mirrorViewHeld = false;
    DeleteRetiredMirrorbackWindows();
}

void MainwindowPresenter::appendPinCode6Char(QChar c)
{
    model->setPinCode6(model->pinCode6() + c);
}

void MainwindowPresenter::appendPinCode8Char(QChar c)
{
    model->setPinCode8(model->pinCode8() + c);
}

void MainwindowPresenter::removePinCode6(int position, int count)
{
    QString code = model->pinCode6();
    model->setPinCode6(code.remove(position, count));
}

void MainwindowPresenter::removePinCode8(int position, int count)
{
    QString code = model->pinCode8();
    model->setPinCode8(code.remove(position, count));
}

void MainwindowPresenter::setScreenIndex(int index)
{
    model->setScreenIndex(index);
    g_selectedScreenIndex = index;
}

void MainwindowPresenter::SetSelectedWindowId(int id)
{
    g_selectedWindowId = id;
}

void MainwindowPresenter::ConnectByIp()
{
    sdk->ConnectByIp(model->ipAddress().toUtf8());
}

// False means a code that is too short or, for a mixed code, the engine's own answer. True for a
// plain code says only that the request was made.
bool MainwindowPresenter::ConnectByPinCode6(bool mixed)
{
    if (model->pinCode6().size() < 6)
        return false;
    if (mixed)
        return sdk->ConnectByMixedPinCode6(model->pinCode6().toUtf8());
    sdk->ConnectByPinCode6(model->pinCode6().toUtf8());
    return true;
}

bool MainwindowPresenter::ConnectByPinCode8()
{
    if (model->pinCode8().size() < 8) {
        DebugLog(QStringLiteral("PinCode8 Length is less 8"));
        return false;
    }
    sdk->ConnectByPinCode8(model->pinCode8().toUtf8());
    return true;
}

void MainwindowPresenter::InitIPList()
{
    candidateIps.clear();
    DebugLog(QStringLiteral("[Init IP List] IP Size is : %1").arg(addressSource().size()));
    const QList<QHostAddress> addresses = addressSource();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = address.toString();
        DebugLog(QStringLiteral("Find IP:%1").arg(text));
        const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        if (parts.size() < 4)
            continue;
        if (parts.at(3) == QLatin1String("1")) {
            DebugLog(QStringLiteral("存在.1结尾的IP：%1").arg(text));
            continue;
        }
        const QString candidate = QStringLiteral("%1.%2.%3.%4").arg(parts.at(0), parts.at(1), parts.at(2), QStringLiteral("1"));
        DebugLog(QStringLiteral("当前添加可能查询IP：") + candidate);
        if (!candidateIps.contains(candidate))
            candidateIps.append(candidate);
    }
    remainingCandidates = candidateIps.size();
}

// Rewinds the countdown for another round over the same list; the interfaces are not read again.
void MainwindowPresenter::ResetPreparedIPs()
{
    remainingCandidates = candidateIps.size();
    DebugLog(QStringLiteral("[Ready IPs] Number is %1.").arg(remainingCandidates));
}

// Works from the end of the list and returns the count before this try. With three candidates,
// successive calls dial indexes 2, 1 and 0 and return 3, 2 and 1; the next returns 0 and dials
// nothing.
int MainwindowPresenter::TryPreparedIPs()
{
    const int n = remainingCandidates;
    DebugLog(QStringLiteral("The Prepare Number is %1.").arg(n));
    if (n > 0) {
        remainingCandidates = n - 1;
        preparedIp = candidateIps.at(n - 1);
        DebugLog(QLatin1String("Prepare IP:") + preparedIp);
        model->setIpAddress(preparedIp);
        ConnectByIp();
    }
    return n;
}

void MainwindowPresenter::SendAuthenticatePassword(const QString& password)
{
    sdk->SendAuthenticatePassword(password);
}

void MainwindowPresenter::DisconnectReceiver()
{
    sdk->DisconnectShareScreenReceiver();
}

uint64_t MainwindowPresenter::GetReceiverSupportAfterConnected()
{
    return sdk->GetReceiverSupportAfterConnected();
}

// For a window share, SetShareWindow has to come first, because the id stored there is sent along
// here. Other types reset it to 0, so an old window id does not go out with them.
void MainwindowPresenter::SetShareObject(int type)
{
    shareType = type;
    if (type != RIVECAST_SHARE_WINDOW)
        shareWindow = 0;
    sdk->ChangeShareObject(type, shareWindow);
}

int MainwindowPresenter::GetWindowsInfo(WindowInfo* windows, int maximum)
{
    return sdk->GetWindowsInfo(windows, maximum);
}

void MainwindowPresenter::EnableAudio(bool on)
{
    sdk->EnableAudio(on);
    model->setAudioEnabled(on);
}

double MainwindowPresenter::SecondsSince(std::chrono::steady_clock::time_point stamp) const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock() - stamp).count() / 1e9;
}

// Only a request that goes out moves the stamp: after a start at 0 s, clicks at 1 s and 2 s are
// refused and one at 3 s passes. An engine start skips the guard but sets the stamp, so it holds
// back a user's click soon after it.
bool MainwindowPresenter::StartShareScreen(RequestOrigin origin)
{
    if (origin == RequestOrigin::User && SecondsSince(startStamp) < kStartGuardSeconds) {
        DebugLog(QStringLiteral("Too Fast For Requesting Mirror."));
        return false;
    }
    startStamp = clock();
    sdk->EnableAudio(model->audioEnabled());
    sdk->StartShareScreen(shareType, shareWindow);
    return true;
}

bool MainwindowPresenter::StopShareScreen(RequestOrigin origin)
{
    // Here the limit itself is refused: exactly 2.0 s is still too soon, while a start passes at
    // exactly 3.0 s.
    if (origin == RequestOrigin::User && SecondsSince(stopStamp) <= kStopGuardSeconds) {
        DebugLog(QStringLiteral("Too Fast For Requesting Stop Mirror."));
        return false;
    }
    stopStamp = clock();
    sdk->StopShareScreen();
    return true;
}

void MainwindowPresenter::StartShareScreenAfterAuthorize()
{
    sdk->EnableAudio(model->audioEnabled());
    sdk->StartShareScreen(shareType, shareWindow);
}

// The panel is borrowed and its callback points back to this presenter, so bind null before the
// panel goes. With no panel, showing and hiding do nothing.
void MainwindowPresenter::BindWaitWidgetCancel(AuthorizeWaitPanel* panel)
{
    waitPanel = panel;
    if (!waitPanel)
        return;
    waitPanel->SetCancelCallback([this] { CancelAuthorizeWaiting(); });
    waitPanel->StopAndHide();
}

void MainwindowPresenter::ShowAuthorizeWaiting()
{
    if (waitPanel)
        waitPanel->ShowCentered();
}

void MainwindowPresenter::HideAuthorizeWaiting()
{
    if (waitPanel)
        waitPanel->StopAndHide();
}

void MainwindowPresenter::CancelAuthorizeWaiting()
{
    sdk->RequestCancelAuthorizeWaiting();
    emit WaitAuthCancelSignal();
}

void MainwindowPresenter::OpenMirrorbackWindow()
{
    DestroyMirrorbackWindow();
    if (!mirrorFactory)
        return;
    // The close callback only stops mirror-back; the window stays the current one until
    // CloseMirrorbackWindow or the next open retires it.
    const MirrorbackWindow parts = mirrorFactory([this] { StopMirrorback(); });
    mirrorWindow = parts.window;
    mirrorView = parts.view ? parts.view : parts.window;
    if (!parts.window)
        return;
    parts.window->show();
    // Marked before asking, because the request returns without effect while the engine holds the
    // previous view; the release report then asks again.
    mirrorStartPending = true;
    RequestMirrorbackStart();
}

void MainwindowPresenter::RequestMirrorbackStart()
{
    if (!mirrorStartPending || !mirrorWindow || !mirrorView || mirrorViewHeld)
        return;
    // The engine takes a start only while connected and not in mirror-back; one still running
    // without a view of ours ends with a stop report, which brings the start here again.
    const uint32_t status = GetClientStatus();
    if (!(status & RIVECAST_STATUS_CONNECTED) || (status & RIVECAST_STATUS_MIRRORBACK))
        return;
    // The state is set before the engine call, so a report that arrives during the call is not
    // overwritten afterwards.
    mirrorStartPending = false;
    engineMirrorWindow = mirrorWindow;
    mirrorViewHeld = true;
    mirrorStopRequested = false;
    sdk->StartMirrorback(mirrorView->winId());
}

void MainwindowPresenter::MirrorbackViewReleased()
{
    // Has to be cleared before the two calls below: while it is set, the deletion spares the
    // engine's window and the start request returns.
    mirrorViewHeld = false;
    mirrorStopRequested = false;
    engineMirrorWindow = nullptr;
    DeleteRetiredMirrorbackWindows();
    RequestMirrorbackStart();
}

void MainwindowPresenter::CloseMirrorbackWindow()
{
    // After a disconnect the engine has ended mirror-back already and the stop goes nowhere.
    mirrorStartPending = false;
    DestroyMirrorbackWindow();
}

void MainwindowPresenter::DestroyMirrorbackWindow()
{
    QWidget* window = mirrorWindow.data();
    if (!window)
        return;
    // The engine draws into the view's native window: it lets go before the window goes, or
    // X11 reports the vanished window as a fatal error.
    StopMirrorback();
    // Cleared only after StopMirrorback, which compares mirrorWindow with the engine's window to
    // decide whether a stop is due.
    mirrorWindow = nullptr;
    mirrorView = nullptr;
    RetireMirrorbackWindow(window);
}

void MainwindowPresenter::RetireMirrorbackWindow(QWidget* window)
{
    window->hide();
    retiredMirrorWindows.append(window);
    DeleteRetiredMirrorbackWindows();
}

void MainwindowPresenter::DeleteRetiredMirrorbackWindows()
{
    QVector<QPointer<QWidget>> kept;
    // The list is emptied before any delete, so a nested call does not meet the same entries.
    // Windows that were deleted elsewhere meanwhile read as null and fall out.
    const QVector<QPointer<QWidget>> windows = std::exchange(retiredMirrorWindows, {});
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        if (mirrorViewHeld && window == engineMirrorWindow)
            kept.append(window);
        else
            delete window.data();
    }
    retiredMirrorWindows = kept;
}

void MainwindowPresenter::StopMirrorback()
{
    // The current window closes: a start not yet asked for is dropped, one asked for is
    // stopped once.
    mirrorStartPending = false;
    // A stop goes out only for a view taken from the current window. If window B waits while the
    // engine still lets go of A, closing B just drops the pending start, as A's stop was dealt
    // with when A was retired.
    if (!mirrorViewHeld || mirrorStopRequested || !mirrorWindow || engineMirrorWindow != mirrorWindow)
        return;
    mirrorStopRequested = true;
    // Disconnected: the tear-down has stopped the player and its report is on its way.
    if (GetClientStatus() & RIVECAST_STATUS_CONNECTED)
        sdk->StopMirrorback();
}

void MainwindowPresenter::CreateSessionWatcher()
{
    if (sessionWatcher)
        return;
    sessionWatcher = new WindowsEventAcquireUtil(&sessionWatcherParent);
    sessionWatcher->hide();
    connect(sessionWatcher, &WindowsEventAcquireUtil::ScreenLock, this, &MainwindowPresenter::WindowsScreenLockSlot);
    connect(sessionWatcher, &WindowsEventAcquireUtil::ScreenUnlock, this, &MainwindowPresenter::WindowsScreenUnlockSlot);
}
