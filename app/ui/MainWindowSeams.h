// How the main window reaches its dialogs, panels, tray and receiver list. Each piece that exists
// in the tree is used as is; one that is still missing is stood in for by the least that keeps
// the window usable (private to the main window's source).
#pragma once

#include "AuthorizeWaitPanel.h"
#include "MainWindow.h"
#include "SDKDealer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegExpValidator>
#include <QVBoxLayout>

#include <functional>

// The stand-ins ask the translator in their real counterparts' contexts.
inline QString Translated(const char* context, const char* source)
{
    // When no translation is loaded for the context and text, translate() hands back the source
    // text, so the Chinese wording is what then appears.
    return QCoreApplication::translate(context, source);
}

#if __has_include("devicePasswordDialog.h")
#include "devicePasswordDialog.h"
// The two dialogs share a class name but not the way they report: this one by signals, the other
// by callback members. The macro tells the functions in seams which of the two to wire.
#define KESTRO_HAS_PASSWORD_DIALOG 1
#else
// Stand-in prompt: digits only, OK sends, Cancel gives up.
class devicePasswordDialog : public QDialog {
public:
    explicit devicePasswordDialog(QWidget* parent)
        : QDialog(parent)
    {
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
        setStyleSheet(QStringLiteral("background-color:rgb(255, 255, 255)"));
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("label"));
        lineEdit = new QLineEdit(this);
        lineEdit->setObjectName(QStringLiteral("lineEdit"));
        lineEdit->setMaxLength(16);
        // The pattern ends in * so that the field can be emptied again; an empty text therefore
        // passes the validator and can reach tryConnect. The line edit owns the validator.
        lineEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]*")), lineEdit));
        warning = new QLabel(this);
        warning->setObjectName(QStringLiteral("warnningLabel"));
        warning->hide();
        auto* buttons = new QHBoxLayout;
        cancel = new QPushButton(this);
        cancel->setObjectName(QStringLiteral("cancel_pushButton"));
        ok = new QPushButton(this);
        ok->setObjectName(QStringLiteral("OK_pushButton"));
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        layout->addWidget(label);
        layout->addWidget(lineEdit);
        layout->addWidget(warning);
        layout->addLayout(buttons);
        label->setText(Translated("devicePasswordDialog", "请输入设备连接密码"));
        warning->setText(Translated("devicePasswordDialog", "密码错误"));
        cancel->setText(Translated("devicePasswordDialog", "取消"));
        ok->setText(Translated("devicePasswordDialog", "确定"));
        // OK hands over the text but leaves the dialog open, so ShowError can report a wrong
        // password in the same dialog. The check matters because calling an empty std::function
        // throws.
        QObject::connect(ok, &QPushButton::clicked, this, [this] {
            if (tryConnect)
                tryConnect(lineEdit->text());
        });
        // The owner hears of the cancel before accept() ends exec(). The dialog's result is then
        // Accepted, so a cancel is known by cancelConnect and not by the return code.
        QObject::connect(cancel, &QPushButton::clicked, this, [this] {
            warning->hide();
            if (cancelConnect)
                cancelConnect();
            accept();
        });
        // Any edit of the field takes the old error away, including one made by code, since
        // textChanged also follows setText.
        QObject::connect(lineEdit, &QLineEdit::textChanged, warning, &QWidget::hide);
    }
    void SetTitleText(const QString& text) { label->setText(text); }
    void PrepareShow() { warning->hide(); }
    void ShowError() { warning->show(); }

    // CreatePasswordDialog fills both callbacks after construction. The button handlers read them
    // at the time of the click, so this late assignment is enough.
    std::function<void(const QString&)> tryConnect;
    std::function<void()> cancelConnect;
    QLabel* label;
    QLineEdit* lineEdit;
    QLabel* warning;
    QPushButton* cancel;
    QPushButton* ok;
};
#endif

#if __has_include("WaitWidget.h")
#include "WaitWidget.h"
#define KESTRO_HAS_WAIT_WIDGET 1
#else
// Stand-in wait panel: a modal note with a Cancel button.
class FallbackWaitPanel : public QWidget, public AuthorizeWaitPanel {
public:
    explicit FallbackWaitPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("WaitWidget"));
        // Modality only has meaning for a window, which this child widget becomes when
        // ShowCentered gives it the Qt::Tool flag.
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        auto* text = new QLabel(Translated("WaitWidget", "等待投屏授权"), this);
        auto* close = new QPushButton(Translated("WaitWidget", "取消"), this);
        close->setObjectName(QStringLiteral("closeButton"));
        layout->addWidget(text);
        layout->addWidget(close);
        // The modal panel is hidden before the callback runs, so whatever the callback opens is
        // not blocked by it.
        QObject::connect(close, &QPushButton::clicked, this, [this] {
            StopAndHide();
            if (cancel)
                cancel();
        });
        // An explicit hide keeps Qt from showing this child together with its parent before
        // ShowCentered is called.
        hide();
    }
    void SetCancelCallback(std::function<void()> callback) override
    {
        // The first non-empty callback stays for the panel's whole life; later ones are ignored.
        // WaitPanel shares one panel, so repeated calls do not replace the handler.
        if (!cancel)
            cancel = std::move(callback);
    }
    void ShowCentered() override
    {
        // Changing the flags hides the widget and turns it into a top-level window, so show() has
        // to come afterwards and move() takes screen coordinates.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        // Centres the panel on its owner: with the owner at x 100 and 1000 wide, a panel 200 wide
        // goes to 100 + 500 - 100 = 500.
        if (QWidget* owner = parentWidget())
            move(owner->x() + owner->width() / 2 - width() / 2, owner->y() + owner->height() / 2 - height() / 2);
        show();
    }
    void StopAndHide() override { hide(); }

private:
    std::function<void()> cancel;
};
#endif

#if __has_include("deviceList.h")
#include "deviceList.h"
#include "deviceWidget.h"
#define KESTRO_HAS_DEVICE_LIST 1
#else
#include "AutoConnectDeviceUtils.h"
#include "deviceWidget.h"
#include "devicelistPresenter.h"
// Stand-in receiver list: one button per receiver the search reports.
class deviceList : public QWidget {
public:
    deviceList(QWidget* parent, MainWindow* window)
        : QWidget(parent)
        , presenter(new devicelistPresenter(this))
        , rows(new QVBoxLayout(this))
    {
        setObjectName(QStringLiteral("deviceList"));
        rows->setAlignment(Qt::AlignTop);
        presenter->SetAddDeviceCallback([this, window](deviceWidget* row) {
            // The flag is static, so it is shared by all lists and the page change is requested
            // once in a program run, when the first receiver is listed.
            static bool firstListed = false;
            if (!firstListed) {
                firstListed = true;
                // The method is looked up by its name at run time, so a rename in MainWindow would
                // still compile and then fail here. Queuing it lets this callback finish adding
                // the row first.
                QMetaObject::invokeMethod(window, "FirstLoadWindowforChangingToSearchDevicesPage", Qt::QueuedConnection);
            }
            // The button is a child of the row, so deleting the row removes the button and its
            // click handler with it.
            auto* button = new QPushButton(QStringLiteral("%1  %2").arg(row->name(), row->ip()), row);
            button->setObjectName(QStringLiteral("connectButton"));
            auto* layout = new QHBoxLayout(row);
            layout->addWidget(button);
            // The handler keeps its own copy of the address and need not ask the row again when
            // clicked.
            const QByteArray ip = row->ip().toUtf8();
            QObject::connect(button, &QPushButton::clicked, row, [ip] { SDKDealer::instance()->ConnectByIp(ip); });
            rows->addWidget(row);
            row->show();
        });
        QObject::connect(presenter, &devicelistPresenter::DeleteDeviceSignal, this, [this](QString ip) { RemoveRowByIp(ip); });
    }
    void RemoveRowByIp(const QString& ip)
    {
        for (int i = 0; i < rows->count(); ++i) {
            // The cast gives null for a layout item without a widget or with one of another type,
            // and such items are passed over.
            auto* row = qobject_cast<deviceWidget*>(rows->itemAt(i)->widget());
            if (row && row->ip().toUtf8() == ip.toUtf8()) {
                // takeAt gives up the layout item, which does not own its widget, so item and row
                // are deleted separately. Returning at once matters as the later indexes have
                // shifted; only the first row with this address goes.
                delete rows->takeAt(i);
                delete row;
                return;
            }
        }
    }
    void ClearRows()
    {
        // takeAt(0) returns null once the layout is empty, which ends the loop. The widget has to
        // be fetched through the item before the item is deleted.
        while (QLayoutItem* item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    void StartSearch()
    {
        presenter->StartSearchDevices();
        ClearRows();
    }
    void StopSearch()
    {
        presenter->StopSearchDevices();
        ClearRows();
    }
    void GetSingleDevice(deviceWidget** row, int* count)
    {
        // With auto-connect enabled neither output is written, so the caller must set row and
        // count to usable values beforehand.
        if (!AutoConnectDeviceUtils::instance()->isEnabled())
            presenter->GetSingleDevice(row, count);
    }
    int rowCount() const { return rows->count(); }

    devicelistPresenter* presenter;
    QVBoxLayout* rows;
};
#endif

#if __has_include("CloseProgramTips.h")
#include "CloseProgramTips.h"
#define KESTRO_HAS_CLOSE_TIPS 1
#endif
#if __has_include("TrayIconOperator.h")
#include "TrayIconOperator.h"
#define KESTRO_HAS_TRAY 1
#endif
#if __has_include("SettingWidget.h")
#include "SettingWidget.h"
#define KESTRO_HAS_SETTINGS 1
#endif

namespace seams {

// Builds the dialog as a child of the window, which deletes it at the latest when the window goes.
// Either branch delivers the same two events to the callbacks.
inline devicePasswordDialog* CreatePasswordDialog(MainWindow* window, std::function<void(const QString&)> tryConnect,
                                                  std::function<void()> cancelConnect, const QString& title)
{
    auto* dialog = new devicePasswordDialog(window);
#ifdef KESTRO_HAS_PASSWORD_DIALOG
    // The direct connection runs tryConnect inside the emit, so it has finished when the dialog's
    // code continues. Both connections end with the window, their context object.
    QObject::connect(dialog, &devicePasswordDialog::sigTryConnect, window, tryConnect, Qt::DirectConnection);
    QObject::connect(dialog, &devicePasswordDialog::sigCancelConnect, window, cancelConnect);
#else
    dialog->tryConnect = std::move(tryConnect);
    dialog->cancelConnect = std::move(cancelConnect);
#endif
    // An empty title keeps the label text the dialog gave itself.
    if (!title.isEmpty())
        dialog->SetTitleText(title);
    return dialog;
}

// Blocks in a nested event loop until the dialog closes. PrepareShow comes first so that a dialog
// used again does not open with the previous error.
inline void ExecPasswordDialog(devicePasswordDialog* dialog)
{
    dialog->PrepareShow();
    dialog->exec();
}

inline void ShowPasswordError(devicePasswordDialog* dialog)
{
#ifdef KESTRO_HAS_PASSWORD_DIALOG
    // Signals are public members since Qt 5, which is what allows this emit from outside the
    // class.
    emit dialog->sigPasswordErrorTips();
#else
    dialog->ShowError();
#endif
}

inline AuthorizeWaitPanel* WaitPanel(MainWindow* window)
{
#ifdef KESTRO_HAS_WAIT_WIDGET
    return WaitWidget::instance(window);
#else
    // The window deletes the panel along with its other children, and QPointer then turns null, so
    // a later call builds a new panel instead of returning a dangling pointer. The window argument
    // only counts for the call that creates it.
    static QPointer<FallbackWaitPanel> panel;
    if (!panel)
        panel = new FallbackWaitPanel(window);
    return panel;
#endif
}

inline deviceList* CreateReceiverList(QWidget* page, MainWindow* window)
{
#ifdef KESTRO_HAS_DEVICE_LIST
    auto* list = new deviceList(page);
    QObject::connect(list, &deviceList::FirstTimeLoadForSearchingDevicesToChangeMainViewPage, window,
                     &MainWindow::FirstLoadWindowforChangingToSearchDevicesPage);
#else
    // This list takes the window itself because it calls the page-changing method by name, where
    // the other one emits a signal.
    auto* list = new deviceList(page, window);
    list->resize(700, 300);
#endif
    // The last geometry call decides: the list ends up 1000 by 300 at (50, 250) within the page.
    // The explicit show() is needed because a child added to an already visible parent stays
    // hidden.
    list->setGeometry(50, 250, 1000, 300);
    list->show();
    return list;
}

inline void StartSearch(deviceList* list) { list->StartSearch(); }
inline void StopSearch(deviceList* list) { list->StopSearch(); }
inline void GetSingleDevice(deviceList* list, deviceWidget** row, int* count) { list->GetSingleDevice(row, count); }

inline void ClickConnect(deviceWidget* row)
{
#ifdef KESTRO_HAS_DEVICE_LIST
    row->ClickConnect();
#else
    // Emitting clicked runs the same handler as a user's click and so reaches ConnectByIp. The
    // button is found by the object name set when the row was added; a row without it is ignored.
    if (auto* button = row->findChild<QPushButton*>(QStringLiteral("connectButton")))
        emit button->clicked(false);
#endif
}

// tray and closeTips are references and are written only in the branches compiled in. Otherwise
// the caller's values stay, so they should start as null.
inline void CreateTrayAndClosePrompt(MainWindow* window, TrayIconOperator*& tray, CloseProgramTips*& closeTips,
                                     AutoUpdateProgram* update)
{
#ifdef KESTRO_HAS_TRAY
    tray = new TrayIconOperator(window);
    tray->InitTrayIcon();
    QObject::connect(tray, &TrayIconOperator::ClickTrayIcon, window, &MainWindow::OnTrayIconActivated);
#endif
#ifdef KESTRO_HAS_CLOSE_TIPS
    closeTips = new CloseProgramTips(window);
    QObject::connect(closeTips, &CloseProgramTips::exitOrHideSig, window, &MainWindow::OnExitOrHide);
#endif
#if defined(KESTRO_HAS_TRAY) && defined(KESTRO_HAS_CLOSE_TIPS)
    // The prompt and the tray menu offer the same choice, so each one's change signal goes to the
    // other's update slot. This needs both objects and comes after both are created.
    QObject::connect(closeTips, &CloseProgramTips::ChangeStatus, tray, &TrayIconOperator::trayIconMenuUpdateStatus);
    QObject::connect(tray, &TrayIconOperator::trayIconMenuChangeStatus, closeTips, &CloseProgramTips::UpdateStatus);
#endif
#ifdef KESTRO_HAS_TRAY
    QObject::connect(tray, &TrayIconOperator::CheckProgeamUpdate, update, &AutoUpdateProgram::CheckProgramUpdateMsg);
    QObject::connect(tray, &TrayIconOperator::GotoSettingWidget, window, &MainWindow::OpenSettingWidget);
#endif
    Q_UNUSED(window);
    Q_UNUSED(tray);
    Q_UNUSED(closeTips);
    Q_UNUSED(update);
}

inline void ShowCloseTips(CloseProgramTips* closeTips, MainWindow* window)
{
#ifdef KESTRO_HAS_CLOSE_TIPS
    Q_UNUSED(window);
    // The user's answer does not come back from this call; it arrives at OnExitOrHide through
    // exitOrHideSig.
    emit closeTips->ShowCloseTips();
#else
    // Without the prompt and the tray, closing ends the program.
    Q_UNUSED(closeTips);
    window->OnExitOrHide(true);
#endif
}

inline void OpenSettings(SettingWidget*& settings, QWidget* holder)
{
#ifdef KESTRO_HAS_SETTINGS
    // Created on first use and kept in the caller's pointer, which must start as null. Later calls
    // show the same widget again.
    if (!settings)
        settings = new SettingWidget(holder);
    settings->ShowSettings();
#else
    Q_UNUSED(settings);
    Q_UNUSED(holder);
#endif
}

} // namespace seams
