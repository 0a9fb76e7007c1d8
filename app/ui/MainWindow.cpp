/*
 * Runs the main window of a screen-casting client: a receiver is picked from a list, by code or by
 * IP address, and then a screen or window is shared with it. User actions go to the presenter, and
 * answers return as SDKDealer signals and presenter callbacks whose handlers switch the stacked
 * pages. connectMode and passwordKind carry the kind of a pending attempt from the request to its
 * answer. Main_stackedWidget shows code or address entry at 0, the device list at 1 and the
 * connected receiver at 2. The constructor builds the form, the presenter and the code rows before
 * events arrive, because most handlers use them unchecked.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "AutoUpdateProgram.h"
#include "CloseProgramTips.h"
#include "CodeBoxRow.h"
#include "DebugLog.h"
#include "deviceList.h"
#include "devicePasswordDialog.h"
#include "deviceWidget.h"
#include "MirrorBackQTWindow.h"
#include "ProgramStatusRecord.h"
#include "ProgramUpdateCore.h"
#include "SDKDealer.h"
#include "SettingWidget.h"
#include "ShareTargetIcons.h"
#include "TestModeSwitch.h"
#include "TrayIconMune.h"
#include "TrayIconOperator.h"
#include "VersionCheck.h"
#include "WaitWidget.h"
#include "WindowTranslucency.h"
#include "WindowsEventAcquireUtil.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>


namespace {

// The two frames differ only in the border colour. Each is a whole style sheet because
// setStyleSheet replaces the previous one, so a rule added to one must be added to the other as
// well.
constexpr char kNormalIpFrame[] =
    "#IPWidget{\nborder:1px solid #1677FF;\nborder-radius:8px;\n}\n\nQLineEdit{\ncolor:#1677FF;\n}\n\nQLabel{\ncolor:#A6C9F8;\n}";
constexpr char kWrongIpFrame[] =
    "#IPWidget{\nborder:1px solid #FF1646;\nborder-radius:8px;\n}\n\nQLineEdit{\ncolor:#1677FF;\n}\n\nQLabel{\ncolor:#A6C9F8;\n}";
constexpr char kMenuStyle[] =
    "QMenu{border:1px solid #E5E7EA;background:#FFFFFF;color:#767C88;font-size:12px;border-radius:8px;}"
    "QMenu::item{font-size:18px;padding-top:10px;padding-bottom:10px;padding-left:20px;}"
    "QMenu::item:hover{background:black;color:#1677FF;}"
    "QMenu::item:selected{background:#F4F7FA;color:#1677FF;}";
constexpr char kSubmenuStyle[] =
    "QMenu{border:1px solid #E5E7EA;background:#FFFFFF;color:#767C88;font-size:12px;border-radius:8px;}"
    "QMenu::item{font-size:12px;padding-top:5px;padding-bottom:5px;}"
    "QMenu::item:hover{background:black;color:#1677FF;}"
    "QMenu::item:selected{background:#F4F7FA;color:#1677FF;}";
// Both the size of the record array in PopupWindowSelectMenu and the cap on the count read back
// from it; the two must stay equal.
constexpr int kMaxListedWindows = 50;

// The window title of a record: UTF-16 up to the zero, never past the record.
QString WindowTitle(const WindowInfo& info)
{
    int length = 0;
    // The bound is tested before the element is read. A title that fills all 256 units without a
    // zero gives length 256, and the explicit length below keeps fromUtf16 from searching for a
    // terminator.
    while (length < 256 && info.title[length] != 0)
        ++length;
    return QString::fromUtf16(info.title, length);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    // The characters accepted in mixed mode; OnSixCodeKey looks typed text up in it, case
    // included.
    mixedAlphabet = QString::fromLatin1(RIVECAST_MIXED_CODE_ALPHABET);

    g_statusRecord = new ProgramStatusRecord(this);
    g_statusRecord->ReadStatusFlags();
    g_statusRecord->CleanLeftoverInstall();
    g_statusRecord->ReadIgnoredVersion();
    g_statusRecord->ReadServerInfo();
    g_statusRecord->ReadAutoConnectInfo();
    ProgramUpdateCore::Install();
    AutoConnectDeviceUtils::instance()->StartTimer();

    // Created without a parent, so Qt's object tree does not delete it; the destructor does.
    updateWindow = new AutoUpdateProgram(nullptr);
    updateWindow->RequestUpdateInfo(this);

    trayOperator = new TrayIconOperator(this);
    trayOperator->InitTrayIcon();
    connect(trayOperator, &TrayIconOperator::ClickTrayIcon, this, &MainWindow::OnTrayIconActivated);

    closeTips = new CloseProgramTips(this);
    connect(closeTips, &CloseProgramTips::exitOrHideSig, this, &MainWindow::OnExitOrHide);
    // This connection and the next keep the tray menu and the close dialog in step: a change made
    // in either one is passed to the other.
    connect(closeTips, &CloseProgramTips::ChangeStatus, trayOperator, &TrayIconOperator::trayIconMenuUpdateStatus);
    connect(trayOperator, &TrayIconOperator::trayIconMenuChangeStatus, closeTips, &CloseProgramTips::UpdateStatus);
    connect(trayOperator, &TrayIconOperator::CheckProgeamUpdate, updateWindow, &AutoUpdateProgram::CheckProgramUpdateMsg);
    connect(trayOperator, &TrayIconOperator::GotoSettingWidget, this, &MainWindow::OpenSettingWidget);

    // The lambda touches the form only when the signal is emitted, so connecting before setupUi is
    // fine as long as nothing emits it until then.
    connect(this, &MainWindow::ChangeWindowSelectText, this,
            [this] { ui->windowSelectButton->setText(tr("主屏幕")); }, Qt::DirectConnection);

    // Creates the widgets behind ui, so whatever reads them has to come later. It also binds the
    // slots named on_object_signal by name, which is why on_closeBtn_clicked and its like have no
    // connect here; renaming a widget or such a slot silently breaks the link.
    ui->setupUi(this);
    // The form's own title is translated; the program's is not.
    setWindowTitle(QStringLiteral("Kestro"));
    // The icon lies beside the program, wherever it is started from (the form's names a file in
    // the working folder).
    setWindowIcon(QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/Zephane.ico")));
    ui->mixPincodeCheckbox->hide();

    CreatePresenter();
    InitStyles();

    ui->functionBackground->setVisible(true);
    InitCodeLabelLists();
    StartCaretTimer();
    InitFonts();

    // Settings are reached from the tray (or, without one, from the settings button); the mouse
    // option row never shows.
    ShowSettingsButtonWithoutTray();
    ui->mouseBtn_widget->setVisible(false);
    ui->ipWarning->hide();

    // Centres on the full screen size, task bar included: a window of 1100 by 700 on a screen of
    // 1920 by 1080 goes to (410, 190). A change of the screen's geometry or DPI only raises the
    // window and does not centre it again.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize whole = screen->size();
        move((whole.width() - width()) / 2, (whole.height() - height()) / 2);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MainWindow::RaiseWindow);
        connect(screen, &QScreen::geometryChanged, this, &MainWindow::RaiseWindow);
    }

    ui->button_stackedWidget->setCurrentIndex(0);
    ui->status_stackedWidget->setCurrentIndex(0);
    ui->connectedLabel->show();

    // The filter sees key presses before the line edits do, which lets eventFilter move between
    // the boxes at their edges.
    for (QLineEdit* box : {ui->ipFirst, ui->ipSecond, ui->ipThird, ui->ipForth})
        box->installEventFilter(this);

    static const char* const kSuffixes[] = {"_ENG", "_CN", "_CN_TW"};
    // Index 1, for example, loads connected_CN.png and casting_CN.png. An index outside 0 to 2
    // leaves the form's own pictures in place and keeps the array access in range.
    if (g_languageIndex >= 0 && g_languageIndex <= 2) {
        const QString suffix = QString::fromLatin1(kSuffixes[g_languageIndex]);
        ui->connectedLabel->setPixmap(QPixmap(QStringLiteral("://Resource/image/page3/connected%1.png").arg(suffix)));
        ui->castingLabel->setPixmap(QPixmap(QStringLiteral("://Resource/image/page3/casting%1.png").arg(suffix)));
    }

    connect(this, &MainWindow::ConnectInitSignal, this, [this] { InitDeviceSearch(); }, Qt::DirectConnection);

    // The two labels serve only as a store for the prompts: their form texts are copied, then they
    // are hidden. projectcode_label shows one prompt or the other, depending on the entry page.
    ipPromptText = ui->ipText->text();
    codePromptText = ui->codeText->text();
    ui->ipText->hide();
    ui->codeText->hide();
    ui->projectcode_label->setText(codePromptText);

    ConnectEngineSignals();

    // Gives the device list three seconds to fill before OnFirstListingTimeout looks for a lone
    // receiver.
    if (!firstListingTimer) {
        firstListingTimer = new QTimer(this);
        connect(firstListingTimer, &QTimer::timeout, this, &MainWindow::OnFirstListingTimeout);
        firstListingTimer->start(3000);
    }

    connect(this, &MainWindow::ShareScreenAuthSuccSignal, this, &MainWindow::ShareScreenAuthSuccSlot);

    if (!g_logEnabled && TestModeSwitch::instance()->IsTestMode()) {
        g_logEnabled = true;
        g_logTimestamp = true;
    }

    ui->mixPincodeCheckbox->show();
    ui->mixPincodeCheckbox->setChecked(g_mixedPinCodeMode);
    mixedMode = g_mixedPinCodeMode;
    // Bound to clicked, which setChecked does not emit, so restoring the saved state above neither
    // erases a code nor writes the flags back.
    connect(ui->mixPincodeCheckbox, &QCheckBox::clicked, this, &MainWindow::OnMixedPinCodeToggled);
}

MainWindow::~MainWindow()
{
    // Dialogs first: their owner's callbacks reach the presenter.
    CloseBlockingPrompts();
    if (updateWindow) {
        updateWindow->hide();
        delete updateWindow;
        updateWindow = nullptr;
    }
    // Frees only the struct of pointers; the widgets themselves are children of the window and go
    // with it. The pointer is then cleared because changeEvent tests it.
    delete ui;
    ui = nullptr;
}

// Null until ShowPasswordDialog(0) has built the dialog; the dialog is then kept and reused, so a
// non-null result does not mean that it is showing.
QWidget* MainWindow::connectPassword() const
{
    return connectPasswordDialog;
}

QWidget* MainWindow::sharePassword() const
{
    return sharePasswordDialog;
}

void MainWindow::CreatePresenter()
{
    // A second call must not replace the presenter: dialogs and callbacks are already bound to the
    // first one.
    if (presenter)
        return;
    presenter = new MainwindowPresenter(this);
    presenter->SetMirrorbackWindowFactory(&MirrorBackQTWindow::Create);
    BindPresenterCallbacks();
    presenter->BindWaitWidgetCancel(WaitWidget::instance(this));
    // The session's lock and unlock, which the window would see as session-change messages.
    if (WindowsEventAcquireUtil* watcher = presenter->sessionLockWatcher()) {
        connect(watcher, &WindowsEventAcquireUtil::ScreenLock, this, [] { DebugLog(QStringLiteral("Lock.")); });
        connect(watcher, &WindowsEventAcquireUtil::ScreenUnlock, this, [] { DebugLog(QStringLiteral("UnLock.")); });
    }
}

// Lets the presenter change pages and open prompts through plain callbacks. Each lambda holds a
// bare pointer to this window, so the presenter must not call them once the window is gone.
void MainWindow::BindPresenterCallbacks()
{
    presenter->SetBackToStartCallback([this] { BackToDeviceListPage(); });
    presenter->SetChangeButtonCallback([this] { ShowCastingButtons(true); });
    // Despite its name, this callback puts back the buttons of a connected receiver that is not
    // being cast to, the counterpart of the one above.
    presenter->SetRequestStatusCallback([this] { ShowConnectedButtons(true); });
    presenter->SetPasswordPromptCallback([this] { ShowPasswordDialog(0); });
    presenter->SetWrongCodeTipCallback([this](MirrorType kind) { ShowWrongTip(kind); });
    connect(presenter, &MainwindowPresenter::WaitAuthCancelSignal, this, &MainWindow::OnWaitAuthCancelled);
}

void MainWindow::InitStyles()
{
    kestro::ui::SetTranslucentWhenComposited({this, ui->centralwidget, ui->widget});
    // Without a frame there is no title bar to drag, so the mouse handlers below move the window.
    // setWindowFlags hides a window already on screen, so this belongs before the first show.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    // The combo box gets its own list view so that the drop-down can have a larger font than the
    // closed box.
    auto* popup = new QListView;
    QFont popupFont = popup->font();
    popupFont.setPointSize(13);
    popup->setFont(popupFont);
    ui->screenSelect->setView(popup);

    // Windows 8 and later pick the share-target menu; the version profile stands for the system.
    if (kestro::platform::IsWindowsVersionAtLeast(6, 2, 0)) {
        // windowSelectMenu is built only on this branch; on the other it stays unset, which is why
        // PopupWindowSelectMenu tests it first.
        ui->screenSelectStackedWidget->setCurrentIndex(1);
        InitShareTargetMenu();
    } else {
        ui->screenSelectStackedWidget->setCurrentIndex(0);
    }

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QStringLiteral("#444444")));
    shadow->setBlurRadius(8);
    ui->widget->setGraphicsEffect(shadow);

    ui->lay_bg->setContentsMargins(25, 25, 25, 25);
    ui->closeBtn->setAutoRaise(true);
    ui->minBtn->setAutoRaise(true);
    // Entry starts on the eight-digit page. The indexes of this stack are 0 for six characters, 1
    // for eight digits and 2 for the IP address; BlinkCaret, keyPressEvent and the connect button
    // all choose by them.
    ui->ProjectCode_stackedWidget->setCurrentIndex(1);
    ui->Main_stackedWidget->setCurrentIndex(0);
    ui->Version->setText(QStringLiteral("Kestro"));
}

void MainWindow::InitFonts()
{
    // Copies the font of the first widget, changes its size and gives it to the whole group, so
    // family and weight come from the first entry too. The list must not be empty, since its first
    // element is read unchecked. Sizes are in pixels and do not follow the screen's DPI as point
    // sizes would.
    const auto apply = [](int pixels, std::initializer_list<QWidget*> widgets) {
        QFont font = (*widgets.begin())->font();
        font.setPixelSize(pixels);
        for (QWidget* widget : widgets)
            widget->setFont(font);
    };
    apply(28, {ui->Version});
    apply(22, {ui->tips_label, ui->to6Btn, ui->to8Btn, ui->toDeviceBtn, ui->mixPincodeCheckbox});
    apply(52, {ui->projectcode_label});
    apply(60, {ui->label60, ui->label61, ui->label62, ui->label63, ui->label64, ui->label65, ui->label80, ui->label81,
               ui->label82, ui->label83, ui->label84, ui->label85, ui->label86, ui->label87});
    apply(28, {ui->connectCodeBtn});
    apply(52, {ui->connectDeviceplz_2});
    apply(22, {ui->keepsame_2});
    apply(22, {ui->toProjectCodeBtn, ui->ipCastEntrance});
    apply(18, {ui->disconnectBtn});
}

// Runs from ConnectInitSignal and does its work once: receiverList doubles as the flag, and a
// second pass would connect every signal below twice.
void MainWindow::InitDeviceSearch()
{
    if (receiverList)
        return;
    receiverList = new deviceList(ui->DeviceConnectPage);
    receiverList->setGeometry(50, 250, 1000, 300);
    connect(receiverList, &deviceList::FirstTimeLoadForSearchingDevicesToChangeMainViewPage, this,
            &MainWindow::FirstLoadWindowforChangingToSearchDevicesPage);
    // Started after the connect above, so a page change signalled during this call is not missed.
    receiverList->StartSearch();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        connect(screens.first(), &QScreen::logicalDotsPerInchChanged, this, &MainWindow::RaiseWindow);
        connect(screens.first(), &QScreen::geometryChanged, this, &MainWindow::RaiseWindow);
    }
    // textChanged, unlike textEdited, also fires on setText. OnIpOctetEdited therefore runs again
    // whenever it restores a box.
    for (QLineEdit* box : {ui->ipFirst, ui->ipSecond, ui->ipThird, ui->ipForth})
        connect(box, &QLineEdit::textChanged, box, [this, box](const QString& text) { OnIpOctetEdited(box, text); },
                Qt::DirectConnection);
    connect(ui->screenSelect, &QComboBox::currentTextChanged, this, &MainWindow::OnScreenComboChanged);
    connect(ui->ipCastEntrance, &QPushButton::clicked, this, &MainWindow::ShowIpPage, Qt::DirectConnection);
}

// Connects by itself when exactly one receiver was found and the user is still on the device list.
// With two in the list, count is 2 and nothing is clicked; someone already typing a code is on
// page 0 and is left alone.
void MainWindow::OnFirstListingTimeout()
{
    if (!firstListingDone) {
        firstListingDone = true;
        if (receiverList) {
            deviceWidget* row = nullptr;
            // Starts at a value that cannot pass the test for 1, so a call that fills nothing in
            // leads to no connection.
            int count = -1;
            receiverList->GetSingleDevice(&row, &count);
            if (row && count == 1 && ui->Main_stackedWidget->currentIndex() == 1)
                row->ClickConnect();
        }
    }
    // QTimer repeats by default, so one tick has to stop it. A list created after this tick gets
    // no automatic connection, as the flag is already set.
    firstListingTimer->stop();
}

// Navigation.

void MainWindow::FirstLoadWindowforChangingToSearchDevicesPage()
{
    ui->Main_stackedWidget->setCurrentIndex(1);
}

void MainWindow::on_toDeviceBtn_clicked()
{
    ShowDeviceListPage();
}

// Searching runs while the list is showing: this restarts it, and the ways to code entry, address
// entry and the connected page stop it.
void MainWindow::ShowDeviceListPage()
{
    if (receiverList)
        receiverList->StartSearch();
    ui->Main_stackedWidget->setCurrentIndex(1);
}

void MainWindow::on_toProjectCodeBtn_clicked()
{
    if (receiverList)
        receiverList->StopSearch();
    ui->projectcode_label->setText(codePromptText);
    ui->Main_stackedWidget->setCurrentIndex(0);
    ui->ProjectCode_stackedWidget->setCurrentIndex(0);
}

void MainWindow::ShowIpPage()
{
    if (receiverList)
        receiverList->StopSearch();
    ui->projectcode_label->setText(ipPromptText);
    ui->Main_stackedWidget->setCurrentIndex(0);
    ui->ProjectCode_stackedWidget->setCurrentIndex(2);
    // Puts the caret in the first box at once. On this page the line edits take the typing
    // themselves, and keyPressEvent adds nothing but the handling of Enter.
    ui->ipFirst->setFocus(Qt::OtherFocusReason);
}

// Only the visible page changes. The presenter keeps the six- and eight-character codes apart, so
// what was typed on either page is still there on return.
void MainWindow::on_to8Btn_clicked()
{
    ui->projectcode_label->setText(codePromptText);
    ui->ProjectCode_stackedWidget->setCurrentIndex(1);
}

void MainWindow::on_to6Btn_clicked()
{
    ui->projectcode_label->setText(codePromptText);
    ui->ProjectCode_stackedWidget->setCurrentIndex(0);
}

// Undoes what ShowConnectedPage and ShowCastingButtons changed: page, buttons, status picture,
// title text and its colour. Anything new set there needs its reset here, or it stays visible
// after a disconnect.
void MainWindow::BackToDeviceListPage()
{
    ShowDeviceListPage();
    ui->status_stackedWidget->setCurrentIndex(0);
    ui->button_stackedWidget->setCurrentIndex(0);
    ui->Version->setText(QStringLiteral("Kestro"));
    ui->Version->setStyleSheet(QStringLiteral("color:#767C88"));
    ui->connectedLabel->show();
    RaiseWindow();
}

void MainWindow::RaiseWindow()
{
    // Focus goes to the window itself rather than to a child, so the next key reaches
    // keyPressEvent and not a button.
    setFocus(Qt::OtherFocusReason);
    activateWindow();
    raise();
}

void MainWindow::on_minBtn_clicked()
{
    showMinimized();
}

// Closes nothing itself: it asks the tips dialog to appear, and the choice comes back through
// exitOrHideSig to OnExitOrHide.
void MainWindow::on_closeBtn_clicked()
{
    emit closeTips->ShowCloseTips();
}

void MainWindow::OnExitOrHide(bool exit)
{
    DebugLog(QStringLiteral("关闭操作：%1").arg(exit));
    // exit only ends the event loop; the window is destroyed after control has returned from it.
    if (exit)
        QCoreApplication::exit(0);
    else if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized(); // a hidden window without a tray could never be brought back
}

void MainWindow::ShowSettingsButtonWithoutTray()
{
    ui->SettingBtn->setVisible(!QSystemTrayIcon::isSystemTrayAvailable());
}

void MainWindow::on_SettingBtn_clicked()
{
    // Shows the tray icon's own menu with its top left corner at the button's bottom left, so both
    // ways in offer the same entries. popup returns at once, and without a menu the click does
    // nothing.
    if (TrayIconMune* menu = trayOperator->menu())
        menu->popup(ui->SettingBtn->mapToGlobal(QPoint(0, ui->SettingBtn->height())));
}

void MainWindow::OnTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is the plain click. Other reasons, such as the right click that asks for the menu,
    // must not bring the window up. showNormal works for a hidden and for a minimised window
    // alike.
    if (reason == QSystemTrayIcon::Trigger)
        showNormal();
}

void MainWindow::OpenSettingWidget()
{
    if (!settingWidget)
        settingWidget = new SettingWidget(&holderWidget);
    settingWidget->ShowSettings();
}

void MainWindow::on_Main_stackedWidget_currentChanged(int index)
{
    DebugLog(QStringLiteral("Main_stackedWidget chg:%1").arg(index));
}

// Reached when the system closes the window, by Alt+F4 for instance. Unlike the close button, it
// ends the program without asking, and the explicit exit does so even if other windows are still
// open.
void MainWindow::closeEvent(QCloseEvent* event)
{
    hide();
    event->accept();
    QCoreApplication::exit(0);
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // Session changes come from the session watcher's signals (CreatePresenter); xcb events pass on.
    return QWidget::nativeEvent(eventType, message, result);
}

void MainWindow::changeEvent(QEvent* event)
{
    // A tray may have come or gone since the window was last used or restored (the form is gone
    // while the window is destroyed).
    const bool shown = ui && isVisible();
    if (shown && (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange))
        ShowSettingsButtonWithoutTray();
}

// Moving the frameless window.

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    // Remembers where inside the window it was grabbed. Pressed at (500, 300) with the window at
    // (400, 250), the offset is (100, 50); a move to (520, 310) then places the window at (420,
    // 260), so it follows the cursor without a jump.
    dragOffset = event->globalPos() - pos();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (isMaximized())
        return;
    if (dragging && !dragOffset.isNull())
        move(event->globalPos() - dragOffset);
}

void MainWindow::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}

// Code and address entry.

void MainWindow::InitCodeLabelLists()
{
    // The rows are handed labels that setupUi created, so this must run after it, and before the
    // first caret tick or key press, as those dereference the rows unchecked.
    sixBoxes = std::make_unique<CodeBoxRow>(ui->sixDigitwidget, ui->error6Label, QVector<QLabel*>{
        ui->label65, ui->label64, ui->label63, ui->label62, ui->label61, ui->label60});
    eightBoxes = std::make_unique<CodeBoxRow>(ui->eightDigitwidget, ui->error8Label, QVector<QLabel*>{
        ui->label87, ui->label86, ui->label85, ui->label84, ui->label83, ui->label82, ui->label81, ui->label80});
}

void MainWindow::StartCaretTimer()
{
    caretTimer = new QTimer(this);
    caretTimer->setTimerType(Qt::PreciseTimer);
    connect(caretTimer, &QTimer::timeout, this, &MainWindow::BlinkCaret);
    // Each tick flips the caret, so it is on for half a second and off for half a second.
    caretTimer->start(500);
}

// Serves both rows with one tick counter. Each page but the six-character one, the address page
// included, falls to the eight-digit row. A full row shows no caret, and the counter then stands
// still.
void MainWindow::BlinkCaret()
{
    const bool sixPage = ui->ProjectCode_stackedWidget->currentIndex() == 0;
    CodeBoxRow& row = sixPage ? *sixBoxes : *eightBoxes;
    if (!row.HasEmptyBox()) {
        if (sixPage)
            return;
    } else {
        row.ShowCaret(caretTick % 2 == 1);
        caretTick += 1;
    }
    // Keeps the counter from growing without end. The amount taken off is even, so the odd and
    // even rhythm survives: 100001 becomes 1, and both are odd.
    if (caretTick > 100000)
        caretTick -= 100000;
}

namespace {

// The digit of a number key, else a null character.
QChar KeyDigit(int key)
{
    // Qt's digit keys have consecutive codes, so Key_5 less Key_0 is 5 and gives '5'. Digits on
    // the number pad carry the same codes.
    return key >= Qt::Key_0 && key <= Qt::Key_9 ? QLatin1Char(char('0' + (key - Qt::Key_0))) : QChar();
}

} // namespace

// Handles typing for the code pages, whose boxes are labels and take no input of their own. The
// page's handler runs before the connect click: on Return with a short code it has already shown
// the tip, and the click handler then gives up on the length.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (ui->Main_stackedWidget->currentIndex() != 0)
        return;
    const int key = event->key();
    const int codePage = ui->ProjectCode_stackedWidget->currentIndex();
    if (codePage == 0)
        OnSixCodeKey(event);
    else if (codePage == 1)
        OnEightCodeKey(key);
    DebugLog(QStringLiteral("[Presenter]%1").arg(presenter->pinCode8()));
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        emit ui->connectCodeBtn->clicked(false);
}

// The presenter holds the code and sixBoxes shows it, so each change is made to both; changing one
// alone would let the display differ from what is sent. The tip of an earlier failure goes at any
// key.
void MainWindow::OnSixCodeKey(QKeyEvent* event)
{
    const int key = event->key();
    ResetPinCode6Tip();
    // The length before this key. The later tests can go on using it because Backspace and Return
    // add no character.
    const int n = presenter->pinCode6Length();
    DebugLog(QStringLiteral("[Presenter]:%1").arg(n));
    if (mixedMode) {
        qDebug() << "Click : " << event->text();
        // The test for empty text is needed: contains is true for an empty string, and at(0) would
        // then read past the end. Keys such as Shift arrive without text.
        if (n < 6 && !event->text().isEmpty() && mixedAlphabet.contains(event->text(), Qt::CaseSensitive)) {
            presenter->appendPinCode6Char(event->text().at(0));
            sixBoxes->Fill(event->text());
        }
    } else if (!KeyDigit(key).isNull() && n < 6) {
        presenter->appendPinCode6Char(KeyDigit(key));
        sixBoxes->Fill(QString(KeyDigit(key)));
    }
    if (key == Qt::Key_Backspace && n >= 1) {
        // With four characters, n is 4 and the one at index 3 goes.
        presenter->removePinCode6(n - 1, 1);
        sixBoxes->EraseLast();
    }
    if (key == Qt::Key_Return && n < 6) {
        DebugLog(QStringLiteral("[Presenter]%1").arg(presenter->pinCode6()));
        ShowPinCode6WrongTip();
        StartTipTimer();
    }
}

// Works like OnSixCodeKey, but a key code is enough here because this page takes digits only,
// whatever mixedMode says.
void MainWindow::OnEightCodeKey(int key)
{
    ResetPinCode8Tip();
    const int n = presenter->pinCode8Length();
    DebugLog(QStringLiteral("[Presenter] %1").arg(n));
    if (!KeyDigit(key).isNull() && n < 8) {
        presenter->appendPinCode8Char(KeyDigit(key));
        eightBoxes->Fill(QString(KeyDigit(key)));
    }
    if (key == Qt::Key_Backspace && n >= 1) {
        presenter->removePinCode8(n - 1, 1);
        eightBoxes->EraseLast();
    }
    // Only the tip: no timer takes it away on this page.
    if (key == Qt::Key_Return && presenter->pinCode8Length() <= 7) {
        DebugLog(QStringLiteral("[Presenter]%1").arg(presenter->pinCode8()));
        ShowPinCode8WrongTip();
    }
}

// Empties the six-character code before changing mode, since characters typed under one mode may
// be invalid in the other. It sends made-up Backspace presses through keyPressEvent, so the
// presenter and the boxes shrink together: four characters take four rounds.
void MainWindow::OnMixedPinCodeToggled()
{
    qDebug() << "Len6 is : " << presenter->pinCode6Length();
    ui->error6Label->clear();
    qDebug() << "Start move the pincode.";
    while (presenter->pinCode6Length() > 0) {
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString());
        const int before = presenter->pinCode6Length();
        keyPressEvent(&backspace);
        if (presenter->pinCode6Length() == before)
            break; // not on the six-character page: nothing is erased
    }
    mixedMode = ui->mixPincodeCheckbox->isChecked();
    qDebug() << (mixedMode ? "Mode Mix Pincode ..." : "Mode Number Pincode ...");
    // The flags are written only when the mode really differs from the stored one.
    if (g_mixedPinCodeMode != mixedMode) {
        g_mixedPinCodeMode = mixedMode;
        if (g_statusRecord)
            g_statusRecord->WriteStatusFlags();
    }
}

// Gives 0 to 3 for the address boxes, left part of the address first, and -1 for any other object,
// which eventFilter and OnIpOctetEdited use to leave foreign objects alone.
int MainWindow::IpBoxIndex(QObject* box) const
{
    const QObject* boxes[] = {ui->ipFirst, ui->ipSecond, ui->ipThird, ui->ipForth};
    for (int i = 0; i < 4; ++i)
        if (boxes[i] == box)
            return i;
    return -1;
}

QLineEdit* MainWindow::IpBox(int index) const
{
    QLineEdit* boxes[] = {ui->ipFirst, ui->ipSecond, ui->ipThird, ui->ipForth};
    // Null outside 0 to 3, so callers may ask for index - 1 or index + 1 and read null as having
    // no neighbour on that side.
    return index >= 0 && index < 4 ? boxes[index] : nullptr;
}

// Keeps the last accepted text of each box in ipOctets and puts it back when an edit is refused.
// The setText that does so emits textChanged and runs this method again, before the call returns;
// that inner run ends because the stored text was accepted before.
void MainWindow::OnIpOctetEdited(QLineEdit* box, const QString& text)
{
    const int index = IpBoxIndex(box);
    if (index < 0)
        return;
    QLineEdit* next = IpBox(index + 1);
    // The dot a person types after three digits belongs to the jump already made.
    const bool rightAfterJump = box == autoJumpedBox && ipOctets[index].isEmpty();
    autoJumpedBox = nullptr;
    if (text.size() > 3) {
        box->setText(ipOctets[index]);
        return;
    }
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            continue;
        box->setText(ipOctets[index]);
        // U+3002 is the ideographic full stop, which a Chinese input method produces for the dot
        // key; it counts as a dot.
        const bool dot = c == QLatin1Char('.') || c == QChar(0x3002);
        if (dot && rightAfterJump)
            return;
        if (dot && next) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
        ResetIpWrongTip();
        return;
    }
    // Typing 6 after 25 gives 256, which is refused, and the box returns to 25. An emptied box
    // converts to 0, passes and is stored as empty text, which the connect handler later takes for
    // incomplete.
    if (text.toInt(nullptr, 10) > 255) {
        box->setText(ipOctets[index]);
        return;
    }
    ipOctets[index] = text;
    // Three digits are the most a box holds, so the entry moves on. A shorter part such as 10
    // waits for a dot or the Right key.
    if (next && text.size() == 3) {
        qDebug() << "跳转下一个";
        next->setFocus(Qt::OtherFocusReason);
        autoJumpedBox = next;
    }
    ResetIpWrongTip();
}

// Joins the four boxes into one field for the keyboard. Returning true swallows the key, so the
// line edit does not act on it as well.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const int index = IpBoxIndex(watched);
    // Once the box has been left, a dot typed there later is a real one, so the memory of the jump
    // is dropped.
    if (index >= 0 && event->type() == QEvent::FocusOut && watched == autoJumpedBox)
        autoJumpedBox = nullptr;
    if (index >= 0 && event->type() == QEvent::KeyPress) {
        // The cast holds because IpBoxIndex gives 0 or more for the four line edits only.
        auto* box = static_cast<QLineEdit*>(watched);
        QLineEdit* previous = IpBox(index - 1);
        QLineEdit* next = IpBox(index + 1);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Backspace at the start of a box moves to the previous one and erases nothing there. With
        // a selection it must go to the line edit, which deletes the selected text even if the
        // cursor stands at 0.
        if (key == Qt::Key_Backspace && !box->hasSelectedText() && box->cursorPosition() == 0 && previous) {
            previous->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key == Qt::Key_Left && box->cursorPosition() == 0 && previous) {
            previous->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key == Qt::Key_Right && next && box->cursorPosition() == box->text().size()) {
            next->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Starts a connection from whichever entry page is showing. Code lengths are checked again because
// a mouse click arrives without the key handlers. connectMode records the kind of attempt, so that
// a failure reported later through ClientConnectStatusSlot marks the right page.
void MainWindow::on_connectCodeBtn_clicked()
{
    switch (ui->ProjectCode_stackedWidget->currentIndex()) {
    case 0: {
        if (presenter->pinCode6Length() < 6)
            return;
        bool ok;
        if (mixedMode) {
            connectMode = ConnectMode::MixedCode6;
            // Drops addresses prepared for an earlier code, so that TryPreparedIPs cannot go on to
            // try them for this one.
            presenter->ResetPreparedIPs();
            ok = presenter->ConnectByPinCode6(true);
        } else {
            connectMode = ConnectMode::Code6;
            ok = presenter->ConnectByPinCode6(false);
        }
        qDebug() << "Six Pin Result is : " << (ok ? "true" : "false");
        // A refusal known at once is shown here; otherwise the outcome arrives later as an engine
        // signal.
        if (!ok) {
            ShowPinCode6WrongTip();
            StartTipTimer();
        }
        DebugLog(QStringLiteral("Pincode6 Connect Flag:%1").arg(ok ? 1 : 0));
        DebugLog(QStringLiteral("Server Pincode Requested.Change Status."));
        DebugLog(QStringLiteral("Server Pincode Requested.Change Status Finish."));
        break;
    }
    case 1:
        if (presenter->pinCode8Length() <= 7)
            return;
        DebugLog(QStringLiteral("Connect By No Server Pincode."));
        connectMode = ConnectMode::Code8;
        presenter->ResetPreparedIPs();
        presenter->ConnectByPinCode8();
        break;
    case 2: {
        QStringList parts;
        for (const QString& octet : ipOctets) {
            if (octet.isEmpty()) {
                // An incomplete address says so rather than doing nothing.
                ShowIpWrongTip();
                StartTipTimer();
                return;
            }
            // The trip through a number removes leading zeros, so 010 is sent as 10. The range was
            // already checked when the part was typed.
            parts.append(QString::number(octet.toInt(nullptr, 10)));
        }
        presenter->setIpAddress(parts.join(QLatin1Char('.')));
        presenter->ConnectByIp();
        connectMode = ConnectMode::Ip;
        break;
    }
    default:
        break;
    }
}

void MainWindow::ShowPinCode6WrongTip()
{
    sixBoxes->ShowWrong(tr("投屏码无效"));
}

void MainWindow::ShowPinCode8WrongTip()
{
    eightBoxes->ShowWrong(tr("投屏码无效"));
}

void MainWindow::ShowIpWrongTip()
{
    DebugLog(QStringLiteral("当前IP投屏失败"));
    ui->IPWidget->setStyleSheet(QString::fromLatin1(kWrongIpFrame));
    ui->ipWarning->show();
}

void MainWindow::ResetPinCode6Tip()
{
    sixBoxes->ResetTip();
}

void MainWindow::ResetPinCode8Tip()
{
    eightBoxes->ResetTip();
}

void MainWindow::ResetIpWrongTip()
{
    // The warning label doubles as the flag for the red frame, which spares setting a style sheet
    // again at each edit. isHidden reports the label's own state, so the test also works while its
    // page is not showing.
    if (ui->ipWarning->isHidden())
        return;
    ui->ipWarning->hide();
    ui->IPWidget->setStyleSheet(QString::fromLatin1(kNormalIpFrame));
}

void MainWindow::StartTipTimer()
{
    // One timer serves all tips. start on a running timer begins the three seconds afresh, so a
    // second tip gets its full time.
    if (tipTimer) {
        tipTimer->start();
        return;
    }
    tipTimer = new QTimer(this);
    tipTimer->setInterval(3000);
    connect(tipTimer, &QTimer::timeout, tipTimer, [this] { OnTipTimeout(); }, Qt::DirectConnection);
    tipTimer->start();
}

// The timer does not know which tip started it, so it clears all three; clearing one that is not
// showing is harmless. It then stops itself, as it would otherwise repeat.
void MainWindow::OnTipTimeout()
{
    ResetIpWrongTip();
    ResetPinCode6Tip();
    ResetPinCode8Tip();
    tipTimer->stop();
}

// Picks the tip by the remembered connectMode and then forgets it, so a second failure report for
// the same attempt marks no page.
void MainWindow::ShowWrongTipForMode()
{
    switch (connectMode) {
    case ConnectMode::Ip:
        DebugLog(QStringLiteral("Show IP Wrong Tip."));
        ShowIpWrongTip();
        break;
    case ConnectMode::Code6:
    case ConnectMode::MixedCode6:
        DebugLog(QStringLiteral("Show Pincode6 Wrong Tip."));
        ShowPinCode6WrongTip();
        break;
    case ConnectMode::Code8:
        DebugLog(QStringLiteral("Show Pincode8 Wrong Tip."));
        ShowPinCode8WrongTip();
        break;
    default:
        DebugLog(QStringLiteral("Show None Wrong Tip."));
        break;
    }
    connectMode = ConnectMode::NotConnecting;
    StartTipTimer();
}

// For failures the presenter reports with their kind; unlike ShowWrongTipForMode it neither reads
// nor resets connectMode.
void MainWindow::ShowWrongTip(MirrorType kind)
{
    if (kind == MirrorTypeCode6)
        ShowPinCode6WrongTip();
    else if (kind == MirrorTypeCode8)
        ShowPinCode8WrongTip();
    else if (kind == MirrorTypeIp)
        ShowIpWrongTip();
    StartTipTimer();
}

// Engine events.

void MainWindow::ConnectEngineSignals()
{
    // Called once, near the end of the constructor, when the widgets and the presenter used by the
    // slots exist; a second call would make each slot run twice. No connection type is given, so
    // Qt queues a signal emitted on another thread and runs the slot on the window's own.
    SDKDealer* sdk = SDKDealer::instance();
    connect(sdk, &SDKDealer::ClientDisconnectSignal, this, &MainWindow::ClientDisconnectSlot);
    connect(sdk, &SDKDealer::ClientLostSignalSignal, this, &MainWindow::ClientLostSignalSlot);
    connect(sdk, &SDKDealer::ClientConnectStatusSignal, this, &MainWindow::ClientConnectStatusSlot);
    connect(sdk, &SDKDealer::ClientStartShareScreenStatusSignal, this, &MainWindow::ClientStartShareScreenStatusSlot);
    connect(sdk, &SDKDealer::ClientStopShareScreenStatusSignal, this, &MainWindow::ClientStopShareScreenStatusSlot);
    connect(sdk, &SDKDealer::ClientStartMirrorbackStatusSignal, this, &MainWindow::ClientStartMirrorbackStatusSlot);
    connect(sdk, &SDKDealer::ClientStopMirrorbackStatusSignal, this, &MainWindow::ClientStopMirrorbackStatusSlot);
    connect(sdk, &SDKDealer::ClientGetReceiverInfoSignal, this, &MainWindow::ClientGetReceiverInfoSlot);
    connect(sdk, &SDKDealer::ClientNeedPasswordSignal, this, &MainWindow::ClientNeedPasswordSlot);
    connect(sdk, &SDKDealer::ClientAuthenticatePasswordResultSignal, this, &MainWindow::ClientAuthenticatePasswordResultSlot);
    connect(sdk, &SDKDealer::ServerRequestStartMirrorWindowSignal, this, &MainWindow::OnServerRequestStartMirrorWindow);
    connect(sdk, &SDKDealer::ServerRequestStopMirrorWindowSignal, this, &MainWindow::OnServerRequestStopMirrorWindow);
    connect(sdk, &SDKDealer::RequestStartMirrorWindowSignal, this, &MainWindow::OnRequestStartMirrorWindow);
    connect(sdk, &SDKDealer::ClientShareScreenAuthorizeStatusSignal, this, &MainWindow::ClientShareScreenAuthorizeStatusSlot);
    connect(sdk, &SDKDealer::RequestClientWaitForAuthorizing, this, &MainWindow::RequestClientWaitForAuthorizingSlot);
    connect(sdk, &SDKDealer::ClientShareScreenRequestAuthPasswordSignal, this,
            &MainWindow::ClientShareScreenRequestAuthPasswordSlot);
    connect(sdk, &SDKDealer::ClientStartShareScreenRefusedSignal, this,
            [this](QString, int errorCode) { OnStartShareRefused(errorCode); });
    connect(sdk, &SDKDealer::ExtendedScreenUnavailableSignal, this, &MainWindow::OnExtendedScreenUnavailable);
}

void MainWindow::OnExtendedScreenUnavailable()
{
    // Said once: a notice still open is not doubled, and it does not hold up the share.
    if (extendedScreenNotice)
        return;
    auto* box = new QMessageBox(QMessageBox::Information, tr("扩展屏"), tr("无法创建扩展屏幕，正在共享主屏幕。"),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    extendedScreenNotice = box;
    // open returns at once, while exec would hold up the caller until the user answered.
    box->open();
}

void MainWindow::CloseBlockingPrompts()
{
    // Each would keep its nested loop (or the application-modal panel) over a page that is gone.
    for (devicePasswordDialog* dialog : {connectPasswordDialog, sharePasswordDialog})
        if (dialog && dialog->isVisible())
            dialog->hide();
    // The destructor calls this method too, so a missing presenter has to be tolerated.
    if (presenter)
        presenter->HideAuthorizeWaiting();
}

// Clears the prompts and the mirrorback window before changing the page, so none of them is left
// over the device list. The timer for automatic connection, stopped when a connection was made,
// starts again.
void MainWindow::ClientDisconnectSlot(QString ip)
{
    DebugLog(QStringLiteral("Disconnect:%1").arg(ip));
    CloseBlockingPrompts();
    presenter->CloseMirrorbackWindow();
    BackToDeviceListPage();
    AutoConnectDeviceUtils::instance()->StartTimer();
}

void MainWindow::ClientLostSignalSlot(QString ip)
{
    DebugLog(QStringLiteral("Lost:%1").arg(ip));
    CloseBlockingPrompts();
    QMessageBox box(QMessageBox::Warning, tr("网络断开"), tr("与接收端断开，请检查网络是否异常"), QMessageBox::Ok, this);
    // exec runs a nested event loop, so engine signals are still handled while the box is open;
    // ClientDisconnectSlot, for one, can change the page behind it.
    box.exec();
}

// Sorts a connection result by who asked. An automatic attempt that fails only clears its flag,
// with no tip, since the user started nothing; one that succeeds at the expected address stops the
// timer and returns without changing the page here. Other successes go on to the connected page,
// and failures of an attempt made by hand end in a tip unless a prepared address is left to try.
void MainWindow::ClientConnectStatusSlot(QString ip, bool status, int errorCode)
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    if (autoConnect->isConnecting()) {
        if (!status) {
            autoConnect->setConnecting(false);
            return;
        }
        if (ip.toUtf8() == autoConnect->deviceIp().toUtf8()) {
            autoConnect->setConnecting(false);
            autoConnect->StopTimer();
            return;
        }
        autoConnect->StopTimer();
    } else {
        autoConnect->StopTimer();
        if (ip.isEmpty())
            DebugLog(QStringLiteral("Connect Status: IP is NULL."));
        if (!status) {
            if (errorCode == 254) {
                DebugLog(QStringLiteral("Trans Error Connect."));
            } else if ((connectMode == ConnectMode::Code8 || connectMode == ConnectMode::MixedCode6) && presenter->TryPreparedIPs() > 0) {
                DebugLog(QStringLiteral("[No Server] : prepare IP Connect."));
                return;
            } else {
                DebugLog(QStringLiteral("Error Connect."));
            }
            ShowWrongTipForMode();
            connectMode = ConnectMode::NotConnecting;
            return;
        }
    }
    if (connectPasswordDialog && connectPasswordDialog->isVisible())
        connectPasswordDialog->hide();
    ShowConnectedPage(presenter->receiverName(), presenter->receiverIp());
    connectMode = ConnectMode::NotConnecting;
}

void MainWindow::ClientStartShareScreenStatusSlot(QString, bool status)
{
    DebugLog(QStringLiteral("Share Screen Status."));
    ShowCastingButtons(status);
    if (status)
        DebugLog(QStringLiteral("上屏成功"));
}

void MainWindow::ClientStopShareScreenStatusSlot(QString, bool status)
{
    DebugLog(QStringLiteral("Stop Share Screen Status."));
    ShowConnectedButtons(status);
    if (status)
        DebugLog(QStringLiteral("下屏成功"));
}

void MainWindow::ClientStartMirrorbackStatusSlot(QString, bool) {}

void MainWindow::ClientStopMirrorbackStatusSlot(QString, bool) {}

// The connected page may already be up from ClientConnectStatusSlot. Storing the details first and
// showing it again brings the title to the reported name.
void MainWindow::ClientGetReceiverInfoSlot(QString ip, QString name, QString version)
{
    presenter->setReceiverIp(ip);
    presenter->setReceiverName(name);
    presenter->setReceiverVersion(version);
    ShowConnectedPage(presenter->receiverName(), ip);
}

void MainWindow::ClientNeedPasswordSlot(QString)
{
    ShowPasswordDialog(0);
}

// A wrong password leaves the dialog open with an error tip for another try. A right one is acted
// on here only for sharing, kind 1, while the engine reports a connection; the dialog of kind 0 is
// closed by ClientConnectStatusSlot.
void MainWindow::ClientAuthenticatePasswordResultSlot(QString, bool ifSuccess)
{
    DebugLog(QStringLiteral("密码认证结果"));
    if (!ifSuccess) {
        for (devicePasswordDialog* dialog : {connectPasswordDialog, sharePasswordDialog})
            if (dialog)
                emit dialog->sigPasswordErrorTips();
        return;
    }
    if (passwordKind == 1 && (GetClientStatus() & RIVECAST_STATUS_CONNECTED))
        emit ShareScreenAuthSuccSignal();
}

void MainWindow::ShareScreenAuthSuccSlot()
{
    if (sharePasswordDialog && sharePasswordDialog->isVisible())
        sharePasswordDialog->hide();
    // The receiver may have gone while the password was being checked; the page is then no longer
    // 2 and no share is started.
    if (ui->Main_stackedWidget->currentIndex() == 2)
        presenter->StartShareScreen(RequestOrigin::Engine);
}

void MainWindow::OnServerRequestStartMirrorWindow()
{
    // The receiver's request is not a repeated click: it passes the presenter's guard.
    presenter->StartShareScreen(RequestOrigin::Engine);
}

void MainWindow::OnServerRequestStopMirrorWindow()
{
    presenter->StopShareScreen(RequestOrigin::Engine);
}

void MainWindow::OnRequestStartMirrorWindow()
{
    QMessageBox box(QMessageBox::Information, QString(), tr("当前程序不存在或其他原因无法投屏"), QMessageBox::Ok);
    box.exec();
}

void MainWindow::OnStartShareRefused(int errorCode)
{
    DebugLog(QStringLiteral("Share refused:%1").arg(errorCode));
    // The buttons are put back before the message, because exec does not return until the user has
    // closed the box.
    ShowConnectedButtons(true);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), tr("接收端拒绝了投屏"), QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::ClientShareScreenAuthorizeStatusSlot(QString, bool status)
{
    if (status) {
        presenter->StartShareScreenAfterAuthorize();
        return;
    }
    // The share is ended first, as the message below blocks this slot until it is dismissed.
    presenter->StopShareScreen(RequestOrigin::Engine);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), tr("投影被拒絕"), QMessageBox::Ok);
    box.exec();
}

void MainWindow::RequestClientWaitForAuthorizingSlot(QString, bool status)
{
    if (status)
        presenter->ShowAuthorizeWaiting();
    else
        presenter->HideAuthorizeWaiting();
}

void MainWindow::ClientShareScreenRequestAuthPasswordSlot()
{
    ShowPasswordDialog(1);
}

void MainWindow::OnWaitAuthCancelled()
{
    presenter->StopShareScreen(RequestOrigin::Engine);
}

// Kind 0 asks for the connection password, kind 1 for the one to share the screen. Each dialog is
// built on first use and then reused, so its signals are connected once and an answer is sent
// once. exec blocks here until the dialog is hidden or closed.
void MainWindow::ShowPasswordDialog(int kind)
{
    // Set before exec, since the result arrives inside its nested loop and
    // ClientAuthenticatePasswordResultSlot reads the kind there.
    passwordKind = kind;
    if (kind == 0) {
        if (!connectPasswordDialog) {
            connectPasswordDialog = new devicePasswordDialog(this);
            connect(connectPasswordDialog, &devicePasswordDialog::sigTryConnect, presenter,
                    &MainwindowPresenter::SendAuthenticatePassword, Qt::DirectConnection);
            // Giving up here drops the whole connection, while cancelling the share password below
            // ends just the share.
            connect(connectPasswordDialog, &devicePasswordDialog::sigCancelConnect, presenter,
                    &MainwindowPresenter::DisconnectReceiver, Qt::DirectConnection);
        }
        connectPasswordDialog->PrepareShow();
        connectPasswordDialog->exec();
    } else if (kind == 1) {
        if (!sharePasswordDialog) {
            sharePasswordDialog = new devicePasswordDialog(this);
            connect(sharePasswordDialog, &devicePasswordDialog::sigTryConnect, presenter,
                    &MainwindowPresenter::SendAuthenticatePassword, Qt::DirectConnection);
            // Giving up the password ends the share request; not a repeated click.
            connect(sharePasswordDialog, &devicePasswordDialog::sigCancelConnect, this,
                    [this] { presenter->StopShareScreen(RequestOrigin::Engine); });
            sharePasswordDialog->SetTitleText(tr("请输入投屏密码"));
        }
        sharePasswordDialog->PrepareShow();
        sharePasswordDialog->exec();
    }
}

// Controls of the connected page.

void MainWindow::on_StartCastBtn_clicked()
{
    // Clicks name no origin, unlike the engine's requests, so the presenter's guard against
    // repeated clicks applies to them.
    presenter->StartShareScreen();
}

void MainWindow::on_StartCastBtn_2_clicked()
{
    presenter->StartShareScreen();
}

void MainWindow::on_StopCastBtn_clicked()
{
    presenter->StopShareScreen();
}

void MainWindow::on_MirrorbBackBtn_clicked()
{
    presenter->OpenMirrorbackWindow();
}

void MainWindow::on_disconnectBtn_clicked()
{
    presenter->DisconnectReceiver();
}

void MainWindow::on_audio_checkBox_stateChanged(int state)
{
    DebugLog(QStringLiteral("[Audio UI] audio send or not :%1").arg(state));
    // A check box reports 0 for unchecked, 1 for partly checked and 2 for checked; anything but 0
    // sends audio.
    presenter->EnableAudio(state != 0);
}

void MainWindow::ShowConnectedPage(const QString& name, const QString&)
{
    if (receiverList)
        receiverList->StopSearch();
    // Only the low byte of the support value decides: 0x01 gives button page 1, while 0x100 has a
    // low byte of 0 and gives page 0. ShowConnectedButtons makes the same test, and the two must
    // agree.
    ui->button_stackedWidget->setCurrentIndex(int(presenter->GetReceiverSupportAfterConnected() & 0xff) ? 1 : 0);
    ui->Main_stackedWidget->setCurrentIndex(2);
    // Caps the button at its present size, so that a long window title set as its text later
    // cannot widen it.
    ui->windowSelectButton->setMaximumSize(ui->windowSelectButton->size());
    ui->Version->setText(name);
    // Dark on the page's light blue: white there cannot be read.
    ui->Version->setStyleSheet(QStringLiteral("color:#333333"));
}

// A failed start leaves the buttons as they are, so the caller may pass the engine's status
// straight in.
void MainWindow::ShowCastingButtons(bool ok)
{
    if (!ok)
        return;
    DebugLog(QStringLiteral("[MainWindow] Change Button."));
    ui->button_stackedWidget->setCurrentIndex(2);
    ui->status_stackedWidget->setCurrentIndex(1);
    ui->connectedLabel->hide();
}

void MainWindow::ShowConnectedButtons(bool ok)
{
    DebugLog(QStringLiteral("[View] Request Status:%1").arg(ok));
    if (!ok)
        return;
    ui->button_stackedWidget->setCurrentIndex(int(presenter->GetReceiverSupportAfterConnected() & 0xff) ? 1 : 0);
    ui->status_stackedWidget->setCurrentIndex(0);
    ui->connectedLabel->show();
}

// Share target.

void MainWindow::InitShareTargetMenu()
{
    // Builds the two fixed entries once; the submenu of windows is made anew at each opening, in
    // PopupWindowSelectMenu. Button and arrow open the same menu.
    windowSelectMenu = new QMenu(this);
    windowSelectMenu->setMinimumWidth(ui->mirrorBack_widget->width());
    windowSelectMenu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    auto* primary = new QAction(tr("主屏幕"), this);
    connect(primary, &QAction::triggered, this, [this, primary] { OnPrimaryScreenPicked(primary); });
    windowSelectMenu->addAction(primary);
    auto* extend = new QAction(tr("扩展屏"), this);
    connect(extend, &QAction::triggered, this, [this, extend] { OnExtendScreenPicked(extend); });
    windowSelectMenu->addAction(extend);
    connect(ui->windowSelectButton, &QPushButton::clicked, this, &MainWindow::PopupWindowSelectMenu);
    connect(ui->windowSelectDownArrow, &QPushButton::clicked, this, &MainWindow::PopupWindowSelectMenu);
}

void MainWindow::PopupWindowSelectMenu()
{
    if (!windowSelectMenu)
        return;
    const QPoint at = ui->windowSelectWidget->mapToGlobal(ui->windowSelectWidget->rect().bottomLeft());
    // Windows come and go, so the old submenu is thrown away. Its actions are its children and go
    // with it, and its entry leaves the parent menu, so entries do not pile up. On the first
    // opening the pointer is null and delete does nothing.
    delete otherWindowsMenu;
    otherWindowsMenu = new QMenu(tr("其他窗口"), this);
    otherWindowsMenu->setStyleSheet(QString::fromLatin1(kSubmenuStyle));
    windowSelectMenu->addMenu(otherWindowsMenu);
    WindowInfo windows[kMaxListedWindows] = {};
    // The count is forced into the array's range: -1 becomes 0 and lists nothing, 60 becomes 50.
    const int count = qBound(0, presenter->GetWindowsInfo(windows, kMaxListedWindows), kMaxListedWindows);
    for (int i = 0; i < count; ++i) {
        const QString title = WindowTitle(windows[i]);
        const qulonglong handle = qulonglong(windows[i].window);
        DebugLog(QStringLiteral("%1 : %2").arg(title).arg(handle));
        auto* action = new QAction(title, otherWindowsMenu);
        // The handle travels with the action as decimal icon text, which the menu does not show
        // because the action has its own text; OnWindowMenuPicked reads it back.
        action->setIconText(QString::number(handle));
        action->setIcon(WindowIcon(handle, windows[i].icon != 0));
        connect(action, &QAction::triggered, this, [this, action] { OnWindowMenuPicked(action); });
        otherWindowsMenu->addAction(action);
    }
    // Blocks until the menu closes. The submenu is kept until the next opening, so the picked
    // action is still alive when its handler runs.
    windowSelectMenu->exec(at);
}

// The share object is 0 for the primary screen, 1 for the extended one and 2 for a single window;
// the three pick handlers and the combo box must keep to these numbers.
void MainWindow::OnPrimaryScreenPicked(QAction* action)
{
    presenter->setScreenIndex(0);
    DebugLog(QStringLiteral("Select Primary."));
    presenter->SetShareObject(0);
    ui->windowSelectButton->setText(action->text());
    RaiseWindow();
}

void MainWindow::OnExtendScreenPicked(QAction* action)
{
    presenter->setScreenIndex(1);
    DebugLog(QStringLiteral("Select Extern."));
    presenter->SetShareObject(1);
    ui->windowSelectButton->setText(action->text());
    RaiseWindow();
}

void MainWindow::OnWindowMenuPicked(QAction* action)
{
    DebugLog(QStringLiteral("点击了：%1").arg(action->text()));
    const int handle = int(action->iconText().toLongLong(nullptr, 10));
    // The window is named before the share object changes to 2, so the presenter already has its
    // handle when sharing turns to a window.
    presenter->SetShareWindow(handle);
    presenter->SetShareObject(2);
    MainwindowPresenter::SetSelectedWindowId(handle);
    ui->windowSelectButton->setText(action->text());
}

void MainWindow::OnScreenComboChanged()
{
    const int index = ui->screenSelect->currentIndex();
    DebugLog(QStringLiteral("Select:%1").arg(index));
    // The combo box offers screens only: its first entry is the primary screen, and any other
    // index counts as the extended one.
    presenter->setScreenIndex(index == 0 ? 0 : 1);
    presenter->SetShareObject(index == 0 ? 0 : 1);
    RaiseWindow();
}
