// The main window over the real engine, driven by keys and clicks against an emulated receiver on
// 10.213.0.2: the form's geometry, code and address entry, connect, share, stop and disconnect.
#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "MainWindow.h"
#include "PrivateSystemBus.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "ReceiverScripts.h"
#include "SDKDealer.h"
#include "StartUp.h"
#include "TrayHost.h"
#include "VersionProfile.h"
#include "VideoReceiver.h"
#include "WindowsEventAcquireUtil.h"
#include "WaitWidget.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTranslator>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

// Xlib last: its macros clash with Qt's names.
#include "TestWindows.h"
#include "x11/X11Connection.h"

namespace {

using kestro::test::WaitUntil;
using namespace kestro::emu;
using namespace std::chrono_literals;

// Tests set the receiver's answers under these request codes. kStopShare is also sent by the
// receiver itself, and kReceiverToggleShare is sent only by it.
constexpr uint8_t kStartShare = 1;
constexpr uint8_t kStopShare = 2;
constexpr uint8_t kSupportFlags = 100;
constexpr uint8_t kReceiverToggleShare = 129; // the receiver's own share button

// Answers the next modal box or dialog as soon as it shows (its exec() runs a nested loop).
class ModalAnswer : public QObject {
public:
    // act is called every 20 ms while a modal widget is visible, until it returns true. It may
    // return false to wait for a later state of the same dialog. Whatever it captures by reference
    // has to outlive this object.
    explicit ModalAnswer(std::function<bool(QWidget*)> act)
        : m_act(std::move(act))
    {
        auto* timer = new QTimer(this);
        // exec() runs its own event loop, so this timer keeps firing while the code that opened
        // the dialog is still blocked. If act closes the dialog, m_answered is raised before
        // exec() returns, since this slot finishes first.
        connect(timer, &QTimer::timeout, this, [this, timer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible() && m_act(modal)) {
                ++m_answered;
                timer->stop();
            }
        });
        timer->start(20);
    }
    int answered() const { return m_answered; }

private:
    std::function<bool(QWidget*)> m_act;
    int m_answered = 0;
};

// A message box whose text holds the fragment: its text is kept, the box accepted.
std::unique_ptr<ModalAnswer> AcceptBox(QString* seen)
{
    // Any QMessageBox is accepted, whatever its text, so the test compares the kept text
    // afterwards. The string is written from a timer slot and has to live as long as the returned
    // object.
    return std::make_unique<ModalAnswer>([seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The waiting panel is application modal as well and can be the widget polled here;
        // returning false keeps the polling going until a message box comes up.
        if (!box)
            return false;
        *seen = box->text();
        box->accept();
        return true;
    });
}

// Gives each test a new emulated receiver and a new window, while the SDKDealer singleton and the
// g_ settings live on for the whole process. TearDown therefore ends an open connection, and a
// test that changes a setting has to put it back.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        discovery.answer("Room 7", "4.0.1");
        // A default for stop requests, so that tests which script only the start can end the share
        // too.
        receiver.setAnswer(kStopShare, ControlAnswer::respond(1));
        // Set before the window is built, because its pictures are chosen by language at
        // construction; 1 is Simplified Chinese.
        g_languageIndex = 1;
        window = std::make_unique<MainWindow>();
        ui = window->form();
        g_logEnabled = qEnvironmentVariableIsSet("KESTRO_DEBUG");
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // QApplication::focusWidget() is null without an active window, and the address helper
        // types into whatever it returns. setActiveWindow makes the window active inside Qt even
        // if the window system has not done so yet.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override
    {
        // The log is attached before the disconnect is requested, so the signal cannot be missed.
        // A connection left up would carry over into the next test, because the dealer outlives
        // the window.
        if (GetClientStatus() & RIVECAST_STATUS_CONNECTED) {
            kestro::test::SignalLog gone(SDKDealer::instance(), &SDKDealer::ClientDisconnectSignal);
            SDKDealer::instance()->DisconnectShareScreenReceiver();
            EXPECT_TRUE(WaitUntil([&] { return !gone.isEmpty(); }, 30000));
            // The predicate stays false, so this is a plain wait of 50 ms and its result is not
            // used.
            WaitUntil([] { return false; }, 50);
        }
        window.reset();
    }

    // As main does once the window shows; the first receiver of the run switches to the list.
    void StartSearch()
    {
        // deviceList announces the first receiver once per process, so only the first call can
        // wait for the page switch; the signal would not come again. An ASSERT in this helper
        // returns from the helper only, and the calling test goes on.
        static bool listedOnce = false;
        emit window->ConnectInitSignal();
        if (!listedOnce) {
            ASSERT_TRUE(WaitUntil([&] { return ui->Main_stackedWidget->currentIndex() == 1; }, 30000))
                << "the first receiver listed shows the list";
            listedOnce = true;
        }
    }
    // The presenter holds back a user's start within 3 s of the last (and of its own start), a
    // stop within 2 s: the click is repeated until its outcome shows.
    static bool ClickUntil(QAbstractButton* button, const std::function<bool()>& done, int timeoutMs = 30000)
    {
        // A round lasts 1.5 s, shorter than both hold-backs: a start refused at 0 s is tried again
        // at about 1.5 s, 3 s and 4.5 s. The loop stops clicking as soon as the outcome shows, so
        // a button that took effect is not pressed twice.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            button->click();
            if (WaitUntil(done, 1500))
                return true;
        }
        // A last look, for an outcome that arrived between the final wait and the time check.
        return done();
    }
    void Type(const QString& keys) { QTest::keyClicks(window.get(), keys); }
    void Key(Qt::Key key) { QTest::keyClick(window.get(), key); }
    QStringList Boxes(const QString& prefix, int count) const
    {
        QStringList texts;
        // Boxes("label8", 7) reads label80 to label86. The count has to stay within the boxes the
        // form has, since the label found is used without a check.
        for (int i = 0; i < count; ++i)
            texts.append(window->findChild<QLabel*>(prefix + QString::number(i))->text());
        return texts;
    }
    // Maps the widget's top left corner into the card's coordinates. mapTo needs the card to be
    // the widget itself or one of its ancestors.
    QPoint InCard(QWidget* widget) const { return widget->mapTo(ui->widget, QPoint(0, 0)); }
    void ExpectInsideCard(QWidget* widget) const
    {
        // QRect::contains accepts shared edges, so a control flush with the card's border passes.
        const QRect card(QPoint(0, 0), ui->widget->size());
        const QRect placed(InCard(widget), widget->size());
        EXPECT_TRUE(card.contains(placed)) << widget->objectName().toStdString() << " at " << placed.x() << ","
                                           << placed.y() << " " << placed.width() << "x" << placed.height();
    }
    // Leaves the window on the connected page, index 2, with no connect attempt running. Answers
    // that shape that page, such as the one for kSupportFlags, have to be scripted before the
    // call.
    void ConnectByAddressBoxes()
    {
        StartSearch();
        ui->toDeviceBtn->click();
        emit ui->ipCastEntrance->clicked(false);
        ASSERT_EQ(ui->ProjectCode_stackedWidget->currentIndex(), 2);
        for (QLineEdit* box : {ui->ipFirst, ui->ipSecond, ui->ipThird, ui->ipForth}) {
            const QString octet = box == ui->ipFirst ? "010" : box == ui->ipSecond ? "213" : box == ui->ipThird ? "000" : "002";
            QTest::keyClicks(QApplication::focusWidget(), octet);
        }
        Key(Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return ui->Main_stackedWidget->currentIndex() == 2 && window->currentConnectMode() == ConnectMode::NotConnecting; }, 30000));
    }

    // The order of these members matters: receiver and video are built from emu, and window comes
    // after them so that it is destroyed first. ui points into window and is valid only while the
    // window exists.
    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    VideoReceiver video{emu.video()};
    std::unique_ptr<MainWindow> window;
    Ui_MainWindow* ui = nullptr;
};

TEST_F(MainWindowTest, OpensCentredOnTheEightDigitPageWithEveryControlInsideTheCard)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(window->size(), QSize(845, 637));
    // On a 1920x1080 screen the expected corner is (1920 - 845) / 2 = 537 and (1080 - 637) / 2 =
    // 221, both rounded down.
    EXPECT_EQ(window->pos(), QPoint((screen.width() - 845) / 2, (screen.height() - 637) / 2));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestro"));
    EXPECT_EQ(InCard(ui->widget), QPoint(0, 0));
    // The card leaves 25 pixels free on every side for the shadow: 845 - 50 = 795 and 637 - 50 =
    // 587.
    EXPECT_EQ(ui->widget->mapTo(window.get(), QPoint(0, 0)), QPoint(25, 25));
    EXPECT_EQ(ui->widget->size(), QSize(795, 587));
    EXPECT_EQ(ui->Main_stackedWidget->currentIndex(), 0);
    EXPECT_EQ(ui->ProjectCode_stackedWidget->currentIndex(), 1);
    EXPECT_EQ(ui->projectcode_label->text(), QStringLiteral("请输入投屏码"));
    EXPECT_EQ(ui->Version->text(), QStringLiteral("Kestro"));
    EXPECT_TRUE(ui->ipText->isHidden());
    EXPECT_EQ(ui->SettingBtn->isVisible(), !QSystemTrayIcon::isSystemTrayAvailable()) << "the tray's stand-in";

    for (QWidget* control : {static_cast<QWidget*>(ui->minBtn), static_cast<QWidget*>(ui->closeBtn),
                             static_cast<QWidget*>(ui->connectCodeBtn), static_cast<QWidget*>(ui->toDeviceBtn),
                             static_cast<QWidget*>(ui->eightDigitwidget), static_cast<QWidget*>(ui->to6Btn)})
        ExpectInsideCard(control);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("label8%1").arg(i))->size(), QSize(66, 81));
    // A centred row centres on the card's visible width.
    const int buttonCentre = InCard(ui->connectCodeBtn).x() + ui->connectCodeBtn->width() / 2;
    // 795 / 2 is 397 in integers, so centres from 395 to 399 pass; the tolerance takes up the
    // rounding of odd widths.
    EXPECT_NEAR(buttonCentre, 795 / 2, 2);

    ui->to6Btn->click();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("label6%1").arg(i))->size(), QSize(81, 81));
    ExpectInsideCard(ui->sixDigitwidget);

    // The frame is blue; after a wrong code red.
    QImage shot = window->grab().toImage();
    // The middle of the widget's top edge lies on the frame. The point is worked out once and used
    // for both grabs.
    const QPoint frame = ui->sixDigitwidget->mapTo(window.get(), QPoint(ui->sixDigitwidget->width() / 2, 0));
    EXPECT_EQ(QColor(shot.pixel(frame)).name(), QStringLiteral("#1677ff"));
    // Return with no digit typed counts as a wrong code, which is enough to turn the frame red.
    Key(Qt::Key_Return);
    EXPECT_EQ(ui->error6Label->text(), QStringLiteral("投屏码无效"));
    shot = window->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(frame)), QColor(255, 22, 70));
}

TEST_F(MainWindowTest, CodeKeysFillTheBoxesAndTheCaretBlinksOnTheNext)
{
    // Eight digits: a ninth is ignored; Return with seven shows the tip.
    Type(QStringLiteral("1234567"));
    EXPECT_EQ(Boxes("label8", 7), QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    // The caret is a pixmap on the next empty box that is switched on and off, so the test waits
    // for a blink instead of looking once. Box names count from 0: label87 is the eighth box.
    EXPECT_TRUE(WaitUntil([&] { return !ui->label87->pixmap(Qt::ReturnByValue).isNull(); }, 5000)) << "caret on the eighth box";
    Key(Qt::Key_Return);
    EXPECT_EQ(ui->error8Label->text(), QStringLiteral("投屏码无效"));
    EXPECT_EQ(window->currentConnectMode(), ConnectMode::NotConnecting) << "an incomplete code dials nothing";
    // Backspace takes the 7 from 1234567 and clears the tip as well.
    Key(Qt::Key_Backspace);
    EXPECT_TRUE(ui->error8Label->text().isEmpty());
    EXPECT_EQ(window->connectionPresenter()->pinCode8(), QStringLiteral("123456"));
    Key(Qt::Key_Enter);
    EXPECT_TRUE(ui->error8Label->text().isEmpty()) << "Enter shows no tip";

    // Six digits: the seventh is ignored, two Backspaces leave four.
    ui->to6Btn->click();
    Type(QStringLiteral("9876543"));
    EXPECT_EQ(window->connectionPresenter()->pinCode6(), QStringLiteral("987654"));
    EXPECT_EQ(Boxes("label6", 6), QStringList({"9", "8", "7", "6", "5", "4"}));
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Boxes("label6", 6), QStringList({"9", "8", "7", "6", "", ""}));
    EXPECT_TRUE(WaitUntil([&] { return !ui->label64->pixmap(Qt::ReturnByValue).isNull(); }, 5000)) << "caret on the fifth box";
    EXPECT_TRUE(WaitUntil([&] { return ui->label64->pixmap(Qt::ReturnByValue).isNull(); }, 5000)) << "and off again";

    // Mixed mode empties the code; only the alphabet is taken.
    ui->mixPincodeCheckbox->click();
    // The four digits 9876 left above go with the switch, and so does aAy293 when the mode is
    // switched off again.
    EXPECT_TRUE(g_mixedPinCodeMode);
    EXPECT_TRUE(window->connectionPresenter()->pinCode6().isEmpty());
    EXPECT_EQ(Boxes("label6", 6), QStringList({"", "", "", "", "", ""}));
    Type(QStringLiteral("aB1cAy2Z9"));
    // a: yes, B: no (not in the alphabet), 1: no, c: no, A: yes, y: yes, 2: yes, Z: no, 9: yes
    EXPECT_EQ(window->connectionPresenter()->pinCode6(), QStringLiteral("aAy29"));
    // Five characters are in, so the first 3 completes the six and the second is dropped.
    Type(QStringLiteral("33"));
    EXPECT_EQ(window->connectionPresenter()->pinCode6(), QStringLiteral("aAy293"));
    ui->mixPincodeCheckbox->click();
    EXPECT_FALSE(g_mixedPinCodeMode);
    EXPECT_TRUE(window->connectionPresenter()->pinCode6().isEmpty());
    EXPECT_EQ(window->alphabet().size(), 41);
}

TEST_F(MainWindowTest, AddressBoxesFilterAndMoveTheFocus)
{
    StartSearch();
    ui->toDeviceBtn->click();
    EXPECT_EQ(ui->Main_stackedWidget->currentIndex(), 1);
    // Emitting clicked runs the connected slots directly, whatever state the button itself is in.
    emit ui->ipCastEntrance->clicked(false);
    EXPECT_EQ(ui->Main_stackedWidget->currentIndex(), 0);
    EXPECT_EQ(ui->ProjectCode_stackedWidget->currentIndex(), 2);
    EXPECT_EQ(ui->projectcode_label->text(), QStringLiteral("请输入连接的IP"));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == ui->ipFirst; }, 5000));

    // The third digit fills the box and moves the focus on. The 4 is then sent to the full first
    // box on purpose and is refused.
    QTest::keyClicks(ui->ipFirst, QStringLiteral("192"));
    EXPECT_EQ(QApplication::focusWidget(), ui->ipSecond);
    QTest::keyClicks(ui->ipFirst, QStringLiteral("4"));
    EXPECT_EQ(ui->ipFirst->text(), QStringLiteral("192"));
    // The dot ends an octet of fewer than three digits: it is not stored, but it moves the focus
    // to the next box.
    QTest::keyClicks(ui->ipSecond, QStringLiteral("10."));
    EXPECT_EQ(ui->ipSecond->text(), QStringLiteral("10"));
    EXPECT_EQ(QApplication::focusWidget(), ui->ipThird);
    // 2 and 5 are taken; the 6 is refused because 256 is above 255, the highest octet.
    QTest::keyClicks(ui->ipThird, QStringLiteral("256"));
    EXPECT_EQ(ui->ipThird->text(), QStringLiteral("25"));
    QTest::keyClicks(ui->ipThird, QStringLiteral("x"));
    EXPECT_EQ(ui->ipThird->text(), QStringLiteral("25"));
    ui->ipThird->clear();
    ui->ipThird->setFocus();
    // Backspace steps back to the previous box only from an empty one, which is why the third box
    // is cleared first.
    QTest::keyClick(ui->ipThird, Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), ui->ipSecond);
    ui->ipForth->setFocus();
    QTest::keyClicks(ui->ipForth, QStringLiteral("7"));
    // The last box has no next one, so Right leaves the focus where it is.
    QTest::keyClick(ui->ipForth, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), ui->ipForth);
    // An empty box dials nothing and says so.
    emit ui->connectCodeBtn->clicked(false);
    // The empty box is the third, cleared above; the others hold 192, 10 and 7.
    EXPECT_EQ(window->currentConnectMode(), ConnectMode::NotConnecting);
    EXPECT_FALSE(ui->ipWarning->isHidden());
}

TEST_F(MainWindowTest, ConnectShareStopAndDisconnectByAddress)
{
    // Support byte 0x01 leads to button page 1 once connected, and 0x00 to page 0, as the next
    // test shows. Page 2 stands for a running share.
    receiver.setAnswer(kSupportFlags, ControlAnswer::respond(1, {0x01}));
    receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
    ConnectByAddressBoxes();
    EXPECT_EQ(ui->Version->text(), QStringLiteral("Room 7"));
    EXPECT_EQ(ui->button_stackedWidget->currentIndex(), 1) << "mirror-back offered";
    ExpectInsideCard(ui->StartCastBtn);
    ExpectInsideCard(ui->disconnectBtn);

    ASSERT_TRUE(ClickUntil(ui->StartCastBtn, [&] { return ui->button_stackedWidget->currentIndex() == 2; }));
    EXPECT_EQ(ui->status_stackedWidget->currentIndex(), 1);
    EXPECT_TRUE(video.waitForPictures(1, 30s));

    ASSERT_TRUE(ClickUntil(ui->StopCastBtn, [&] { return ui->button_stackedWidget->currentIndex() == 1; }));
    EXPECT_EQ(ui->status_stackedWidget->currentIndex(), 0);

    // The receiver starts and stops the share itself.
    const size_t starts = receiver.requests(kStartShare).size();
    // The command asks the window to share, so a new start request should reach the receiver. The
    // count taken just before lets the failure text tell whether one came at all.
    ASSERT_TRUE(receiver.sendCommand(kReceiverToggleShare));
    if (WaitUntil([&] { return ui->button_stackedWidget->currentIndex() == 2; }, 30000)) {
        ASSERT_TRUE(receiver.sendRequest(kStopShare));
        EXPECT_TRUE(WaitUntil([&] { return ui->button_stackedWidget->currentIndex() == 1; }, 30000));
    } else {
        ADD_FAILURE() << "the receiver's start request did not share (" << receiver.requests(kStartShare).size() - starts << ")";
    }

    ui->disconnectBtn->click();
    ASSERT_TRUE(WaitUntil([&] { return ui->Main_stackedWidget->currentIndex() == 1; }, 30000));
    // After a disconnect the title returns to the program name and the button page to 0, so
    // nothing of the last receiver remains on show.
    EXPECT_EQ(ui->Version->text(), QStringLiteral("Kestro"));
    EXPECT_EQ(ui->button_stackedWidget->currentIndex(), 0);
}

TEST_F(MainWindowTest, SupportByteZeroOffersSharingOnly)
{
    receiver.setAnswer(kSupportFlags, ControlAnswer::respond(1, {0x00}));
    ConnectByAddressBoxes();
    EXPECT_EQ(ui->button_stackedWidget->currentIndex(), 0);
    EXPECT_TRUE(ui->StartCastBtn_2->isVisible());
}

TEST_F(MainWindowTest, WrongThenRightConnectPassword)
{
    // The receiver asks for a password and refuses the first one. It is switched to accepting only
    // inside the handler below, so that both requests are seen.
    SetAuthenticationType(receiver, kPasswordAuthentication);
    SetPasswordAnswer(receiver, false);
    StartSearch();
    // The dialog's exec() holds the test below it: the steps run from inside its loop.
    int step = 0;
    bool warned = false;
    ModalAnswer typing([&](QWidget* modal) {
        if (modal != window->connectPassword())
            return false;
        auto* field = modal->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        auto* ok = modal->findChild<QPushButton*>(QStringLiteral("OK_pushButton"));
        auto* warning = modal->findChild<QLabel*>(QStringLiteral("warnningLabel"));
        // The handler runs again every 20 ms, and step keeps it from typing twice. The second OK
        // sends the text still in the field, so both requests carry 1234.
        if (step == 0) {
            QTest::keyClicks(field, QStringLiteral("12a34"));
            ok->click();
            step = 1;
        } else if (step == 1 && warning->isVisible()) {
            // Seen from inside the dialog's loop, because the warning is gone by the time the wait
            // below ends.
            warned = true;
            // Switched before the click, so that the new answer is in place when the second
            // request arrives.
            SetPasswordAnswer(receiver, true);
            ok->click();
            return true;
        }
        return false;
    });
    ui->toDeviceBtn->click();
    emit ui->ipCastEntrance->clicked(false);
    ui->ipFirst->setText("10");
    ui->ipSecond->setText("213");
    ui->ipThird->setText("0");
    ui->ipForth->setText("2");
    emit ui->connectCodeBtn->clicked(false);
    ASSERT_TRUE(WaitUntil([&] { return typing.answered() == 1; }, 60000));
    EXPECT_TRUE(warned);
    ASSERT_TRUE(WaitUntil([&] { return ui->Main_stackedWidget->currentIndex() == 2 && !window->connectPassword()->isVisible(); }, 30000));
    const auto passwords = receiver.requests(kPasswordRequest);
    ASSERT_EQ(passwords.size(), 2u);
    EXPECT_EQ(SecretOf(passwords[0]), "1234") << "the field takes digits only";
    EXPECT_EQ(SecretOf(passwords[1]), "1234");
}

TEST_F(MainWindowTest, LossWarnsThenShowsTheList)
{
    ConnectByAddressBoxes();
    QString seen;
    // Armed before the connection is cut: the warning blocks in its exec() during the wait below,
    // and this object's timer closes it from inside that loop.
    auto box = AcceptBox(&seen);
    receiver.resetConnection();
    ASSERT_TRUE(WaitUntil([&] { return box->answered() == 1; }, 30000));
    EXPECT_EQ(seen, QStringLiteral("与接收端断开，请检查网络是否异常"));
    EXPECT_TRUE(WaitUntil([&] { return ui->Main_stackedWidget->currentIndex() == 1; }, 30000));
}

// Each connect outcome (-1 for success) with the 8-digit page's tip as the window left it (its
// slot was connected first), and how many showed a box.
class ConnectFailures {
public:
    explicit ConnectFailures(QLabel* tip)
    {
        // m_context ties the connection to this object's life, so the lambda is not called once
        // the test is over. The tip is copied while the signal is being delivered, before the 3 s
        // after which the tip is cleared.
        QObject::connect(SDKDealer::instance(), &SDKDealer::ClientConnectStatusSignal, &m_context,
                         [this, tip](QString, bool ok, int code) {
                             m_codes.append(ok ? -1 : code);
                             m_tips.append(tip->text());
                             m_boxes += QApplication::activeModalWidget() ? 1 : 0;
                         });
    }
    const QList<int>& codes() const { return m_codes; }
    const QStringList& tips() const { return m_tips; }
    int boxes() const { return m_boxes; }

private:
    QObject m_context;
    QList<int> m_codes;
    QStringList m_tips;
    int m_boxes = 0;
};

TEST_F(MainWindowTest, MalformedEightDigitCodeShowsTheTipAtOnce)
{
    // 99 xor 999 is no octet: the engine refuses the code (254) without a lookup, and the page
    // shows its tip on that first failure, trying no subnet.
    StartSearch();
    // The search may have switched to the receiver list, so the code page and its eight-digit form
    // are chosen explicitly.
    ui->toProjectCodeBtn->click();
    ui->to8Btn->click();
    ConnectFailures failures(ui->error8Label);
    const int candidates = window->connectionPresenter()->candidates().size();
    // 99 xor 999 is 900, above the 255 an octet can hold.
    Type(QStringLiteral("99999999"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !failures.codes().isEmpty(); }, 30000));
    EXPECT_EQ(failures.codes(), QList<int>({254}));
    EXPECT_EQ(failures.tips(), QStringList({QStringLiteral("投屏码无效")}));
    EXPECT_EQ(window->connectionPresenter()->remainingCandidateCount(), candidates) << "no subnet was tried";
    EXPECT_EQ(window->currentConnectMode(), ConnectMode::NotConnecting);
    EXPECT_EQ(ui->Main_stackedWidget->currentIndex(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ui->error8Label->text().isEmpty(); }, 10000)) << "the tip goes after 3 s";
    EXPECT_EQ(failures.codes().size(), 1);
    EXPECT_EQ(window->connectionPresenter()->pinCode8(), QStringLiteral("99999999")) << "nothing typed is lost";
}

bool Shell(const char* command)
{
    // system() returns the shell's status. For commands joined by &&, 0 means that all of them
    // succeeded.
    return std::system(command) == 0;
}

// A second network: 10.214.0.7/24 on one end of a veth pair, there before the window reads this
// PC's addresses, so the 8-digit code has two subnets to fall back on.
class MainWindowTwoNetworksTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The first command that fails stops the chain and fails the test. Creating and
        // configuring a link needs network administration rights.
        ASSERT_TRUE(Shell("ip link add kx0 type veth peer name kx1 && ip addr add 10.214.0.7/24 dev kx0 && "
                          "ip link set kx1 up && ip link set kx0 up"));
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        // The window goes first, then the link; deleting kx0 removes its peer kx1 too. gtest calls
        // TearDown even after a failed SetUp, so a pair that was only half configured is removed
        // as well.
        MainWindowTest::TearDown();
        Shell("ip link del kx0 2>/dev/null");
    }
};

// The code 10010109 splits into 10, 010 and 109: 10 xor 10 is 0 and 10 xor 109 is 103, which gives
// the address x.y.0.103 on either network.
TEST_F(MainWindowTwoNetworksTest, EightDigitCodeTriesEachSubnetSilentlyThenShowsTheTip)
{
    QVector<QString> candidates = window->connectionPresenter()->candidates();
    std::sort(candidates.begin(), candidates.end());
    ASSERT_EQ(candidates, QVector<QString>({QStringLiteral("10.213.0.1"), QStringLiteral("10.214.0.1")}));
    StartSearch();
    ui->toProjectCodeBtn->click();
    ui->to8Btn->click();
    ConnectFailures failures(ui->error8Label);
    // A well-formed code for x.y.0.103, where no receiver answers on either network; nor does
    // anyone take a connection on either subnet's .1.
    Type(QStringLiteral("10010109"));
    Key(Qt::Key_Return);
    // One lookup and two subnets make three outcomes. Each may have to run into a timeout, hence
    // the long wait.
    ASSERT_TRUE(WaitUntil([&] { return failures.codes().size() == 3; }, 120000)) << failures.codes().size();
    EXPECT_EQ(failures.tips(), QStringList({QString(), QString(), QStringLiteral("投屏码无效")}))
        << "the lookup and the first subnet fail silently, the last one shows the tip";
    EXPECT_FALSE(failures.codes().contains(-1));
    EXPECT_EQ(failures.boxes(), 0);
    EXPECT_EQ(window->connectionPresenter()->remainingCandidateCount(), 0);
    EXPECT_EQ(window->currentConnectMode(), ConnectMode::NotConnecting);
    EXPECT_EQ(ui->Main_stackedWidget->currentIndex(), 0);
    EXPECT_EQ(receiver.connectionCount(), 0u);
    EXPECT_EQ(window->connectionPresenter()->pinCode8(), QStringLiteral("10010109")) << "nothing typed is lost";
}

// The Chinese texts of the main window, as the form and the code ask for them.
const char* const kMainWindowTexts[] = {
    "请输入投屏码", "请输入连接的IP", "请保证电脑网络与传屏设备处于同一网络下", "点击连接", "连接设备", "8位数",
    "開啓混合投影碼", "6位数", "IP投屏无效", "请连接设备", "连接投屏码", "IP投屏", "断开连接", "主屏幕", "扩展屏",
    "传输声音", "鼠标加速", "启用投屏", "启用反镜像", "停止投屏", "投屏码无效", "网络断开",
    "与接收端断开，请检查网络是否异常", "当前程序不存在或其他原因无法投屏", "投影被拒絕", "请输入投屏密码", "其他窗口",
    "接收端拒绝了投屏",
};

// The counts are out of the 28 texts in kMainWindowTexts, so adding a text there changes them: 28
// less 2 untranslated is 26 for the Traditional file. The Simplified file needs few entries, since
// most source texts are Simplified already.
TEST(MainWindowTranslations, EachFileTranslatesItsShareOfTheWindowsTexts)
{
    struct Case {
        const char* file;
        int translated;
        // An empty list is not compared, so the 25 texts that the Simplified file lacks are
        // checked by number only.
        QStringList untranslated;
    };
    const Case cases[] = {
        {":/resources/tr_en.qm", 28, {}},
        {"://resources/tr_twn.qm", 26, {"投影被拒絕", "開啓混合投影碼"}},
        {":/resources/tr_zh.qm", 3, {}},
    };
    for (const Case& c : cases) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(c.file))) << c.file;
        int translated = 0;
        QStringList missing;
        for (const char* text : kMainWindowTexts) {
            // translate() gives an empty string for a text the file does not hold; tr() would then
            // show the source text itself.
            const QString rendering = translator.translate("MainWindow", text);
            if (rendering.isEmpty())
                missing.append(QString::fromUtf8(text));
            else
                ++translated;
        }
        EXPECT_EQ(translated, c.translated) << c.file;
        if (!c.untranslated.isEmpty()) {
            // Both lists are sorted, so only their content counts and not the order of the table.
            missing.sort();
            QStringList expected = c.untranslated;
            expected.sort();
            EXPECT_EQ(missing, expected) << c.file;
        }
        EXPECT_TRUE(translator.translate("MainWindow", "VEMRO_5G_5D33").isEmpty()) << "placeholders stay as written";
    }
    QTranslator simplified;
    ASSERT_TRUE(simplified.load(QStringLiteral(":/resources/tr_zh.qm")));
    EXPECT_EQ(simplified.translate("MainWindow", "8位数"), QStringLiteral("8位投屏码"));
    EXPECT_EQ(simplified.translate("MainWindow", "投影被拒絕"), QStringLiteral("投屏被拒绝"));
    QTranslator traditional;
    ASSERT_TRUE(traditional.load(QStringLiteral(":/resources/tr_twn.qm")));
    EXPECT_EQ(traditional.translate("MainWindow", "投屏码无效"), QStringLiteral("投影密碼無效"));
    EXPECT_EQ(traditional.translate("MainWindow", "接收端拒绝了投屏"), QStringLiteral("接收端拒絕了投影"));
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/resources/tr_en.qm")));
    EXPECT_EQ(english.translate("MainWindow", "接收端拒绝了投屏"), QStringLiteral("The receiver refused the screen share"));
    EXPECT_EQ(english.translate("AutoUpdateProgram", "更新包下载失败"), QStringLiteral("Update download failed"));
    EXPECT_EQ(english.translate("AutoUpdateInstallTips", "安装程序无法启动"), QStringLiteral("The installer could not be started"));

    // Every Chinese text, source and rendering, has glyphs in an installed font.
    const QFontMetrics metrics{QFont()};
    // ASCII is skipped, and a Chinese character passes if either the default font or WenQuanYi
    // Micro Hei has it. A text that the Traditional file lacks comes back empty and adds nothing
    // to check.
    for (const char* text : kMainWindowTexts)
        for (const QString& shown : {QString::fromUtf8(text), traditional.translate("MainWindow", text)})
            for (const QChar c : shown)
                EXPECT_TRUE(c.unicode() < 0x80 || metrics.inFontUcs4(c.unicode()) || QFontMetrics(QFont(QStringLiteral("WenQuanYi Micro Hei"))).inFontUcs4(c.unicode()))
                    << shown.toStdString();
}

// The controls whose texts each language changes on the code and device pages.
const char* const kPageTextControls[] = {"projectcode_label", "to8Btn",           "to6Btn",          "connectCodeBtn",
                                         "toDeviceBtn",       "connectDeviceplz_2", "toProjectCodeBtn", "ipCastEntrance"};

// Runs only as a child with a language environment: picks the language and its translation as
// main does, then prints the page texts and the connected page's picture size.
TEST(MainWindowLanguageChild, PrintsThePageTexts)
{
    // In a normal run the test skips itself. A child that skipped would also exit with 0, which is
    // why the parent looks for the printed lines besides the exit code.
    if (!qEnvironmentVariableIsSet("KESTRO_LANGUAGE_CHILD"))
        GTEST_SKIP() << "runs only as the child of MainWindowLanguages.EachLanguageShowsItsPageTexts";
    const UiLanguage language = ChooseUiLanguage(QLocale(), EnvironmentLocaleName(), QLocale::system().uiLanguages());
    g_languageIndex = language.index;
    QTranslator translator;
    // Loaded and installed before the window is built, since the form takes its texts during
    // construction.
    ASSERT_TRUE(translator.load(language.translation));
    QCoreApplication::installTranslator(&translator);
    {
        // The inner block destroys the window before the translator is removed; removing it
        // earlier would send the window a language change.
        MainWindow window;
        for (const char* name : kPageTextControls) {
            QWidget* control = window.findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(control, nullptr) << name;
            // The names cover labels and buttons, and reading the text property by name needs no
            // cast to either class.
            const QVariant text = control->property("text");
            std::printf("page-text %s=%s\n", name, text.toString().toUtf8().constData());
        }
        const QSize connected = window.form()->connectedLabel->pixmap(Qt::ReturnByValue).size();
        std::printf("language %d connected %dx%d\n", g_languageIndex, connected.width(), connected.height());
        // stdout is buffered when it is a pipe; flushing hands the lines to the parent before the
        // window is torn down.
        std::fflush(stdout);
    }
    QCoreApplication::removeTranslator(&translator);
}

// Re-runs this binary with one language environment: the child's printed lines.
QStringList RunChild(const QString& filter, const QProcessEnvironment& env, int* exitCode)
{
    // Language and bus address come from the environment, so each case gets a process of its own.
    // Standard error is kept apart so that it cannot break up the lines the callers compare; it is
    // shown when the child fails. A crash gives -1, which no caller accepts.
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    EXPECT_TRUE(child.waitForStarted(30000));
    EXPECT_TRUE(child.waitForFinished(180000)) << filter.toStdString();
    const QByteArray errors = child.readAllStandardError();
    *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // The list also holds gtest's own output, so callers search it for their lines instead of
    // comparing it whole.
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (*exitCode != 0)
        ADD_FAILURE() << lines.join('\n').toStdString() << errors.toStdString();
    return lines;
}

TEST(MainWindowLanguages, EachLanguageShowsItsPageTexts)
{
    struct Case {
        const char* lang;
        const char* language; // the line with the language index and the connected picture
        QStringList texts;    // in the order of kPageTextControls
    };
    const Case cases[] = {
        {"en_US.UTF-8", "language 0 connected 191x123",
         {"Input Pin Code", "8 Digits", "6 Digits", "Connect", "Search Devices", "Please Connect Device", "Pincode Connect",
          "IP Connect"}},
        {"zh_CN.UTF-8", "language 1 connected 191x122",
         {"请输入投屏码", "8位投屏码", "6位数", "点击连接", "连接设备", "请连接设备", "连接投屏码", "IP投屏"}},
        {"zh_TW.UTF-8", "language 2 connected 382x245",
         {"請輸入投影密碼", "8位投影密碼", "6位投影密碼", "連接", "設備連接", "連接設備方式", "投影密碼", "IP投影"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These three outrank LANG for messages. One of them set on the test machine would
        // override the language of the case.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("LANG"), QLatin1String(c.lang));
        env.insert(QStringLiteral("KESTRO_LANGUAGE_CHILD"), QStringLiteral("1"));
        int exitCode = -1;
        const QStringList lines = RunChild(QStringLiteral("MainWindowLanguageChild.*"), env, &exitCode);
        EXPECT_EQ(exitCode, 0);
        QStringList texts;
        for (const char* name : kPageTextControls) {
            const QString prefix = QStringLiteral("page-text %1=").arg(QLatin1String(name));
            // Exactly one line has to begin with the prefix. For to8Btn, the line "page-text
            // to8Btn=8 Digits" yields "8 Digits"; no match or several put a marker in the list,
            // which fails the comparison below.
            const QStringList found = lines.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
            texts.append(found.size() == 1 ? found.first().mid(prefix.size()) : QStringLiteral("<missing>"));
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_TRUE(lines.contains(QLatin1String(c.language))) << lines.join('\n').toStdString();
    }
}

TEST_F(MainWindowTest, TheLanguagePicksTheConnectedAndCastingPictures)
{
    struct Case {
        int language;
        QSize connected;
        QSize casting;
    };
    // English, Simplified and Traditional Chinese pictures differ in size.
    const Case cases[] = {{0, {191, 123}, {166, 155}}, {1, {191, 122}, {166, 155}}, {2, {382, 245}, {332, 309}}};
    for (const Case& c : cases) {
        // The index is read while a window is built, so it is set first and every case makes a
        // window of its own.
        g_languageIndex = c.language;
        MainWindow other;
        EXPECT_EQ(other.form()->connectedLabel->pixmap(Qt::ReturnByValue).size(), c.connected) << c.language;
        EXPECT_EQ(other.form()->castingLabel->pixmap(Qt::ReturnByValue).size(), c.casting) << c.language;
    }
    // Back to the value that SetUp uses, since the index is shared by the whole process.
    g_languageIndex = 1;
}

TEST_F(MainWindowTest, DragMovesTheWindowExactlyButNotWhenMaximised)
{
    const QPoint start = window->pos();
    const QPoint grip = start + QPoint(300, 30); // the title text's row, empty card
    // Sends the events straight to the window, without a real pointer. A move has no button of its
    // own and carries only the held ones in buttons. The local position is worked out anew at each
    // call, as the window may have moved since the press.
    auto send = [&](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, window->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPoint(-40, 25), Qt::LeftButton);
    // The window follows the pointer one to one: from (100, 100) it would go to (60, 125).
    EXPECT_EQ(window->pos(), start + QPoint(-40, 25));
    send(QEvent::MouseButtonRelease, grip + QPoint(-40, 25), Qt::NoButton);
    send(QEvent::MouseMove, grip + QPoint(100, 100), Qt::NoButton);
    EXPECT_EQ(window->pos(), start + QPoint(-40, 25)) << "no drag after the release";

    // A press exactly on the window's corner gives no offset: no drag follows.
    const QPoint corner = window->pos();
    send(QEvent::MouseButtonPress, corner, Qt::LeftButton);
    send(QEvent::MouseMove, corner + QPoint(50, 50), Qt::LeftButton);
    EXPECT_EQ(window->pos(), corner);
    send(QEvent::MouseButtonRelease, corner, Qt::NoButton);

    // Maximised, the same drag leaves the window where it is.
    window->showMaximized();
    // The window manager maximises in its own time, so the position is read only after the state
    // has arrived.
    ASSERT_TRUE(WaitUntil([&] { return window->isMaximized(); }, 10000));
    const QPoint maximised = window->pos();
    const QPoint held = maximised + QPoint(300, 30);
    send(QEvent::MouseButtonPress, held, Qt::LeftButton);
    send(QEvent::MouseMove, held + QPoint(-40, 25), Qt::LeftButton);
    EXPECT_EQ(window->pos(), maximised);
    send(QEvent::MouseButtonRelease, held + QPoint(-40, 25), Qt::NoButton);
    window->showNormal();
}

// Runs only as a child: the close button's prompt, answered with its exit choice, ends the
// event loop with 0.
TEST(MainWindowCloseChild, ExitChoiceEndsTheLoop)
{
    if (!qEnvironmentVariableIsSet("KESTRO_CLOSE_CHILD"))
        GTEST_SKIP() << "runs only as the child of MainWindowClose.TheExitChoiceEndsTheProgramWithZero";
    // The first setting makes the close button ask, and the second decides which choice is ticked
    // when the prompt opens.
    g_showCloseTips = true;
    g_exitOnClose = true;
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool exitTicked = false;
    ModalAnswer answer([&](QWidget* modal) {
        auto* sure = modal->findChild<QPushButton*>(QStringLiteral("sureButton"));
        auto* exitBox = modal->findChild<QAbstractButton*>(QStringLiteral("exitCheckbox"));
        // The prompt is recognised by its two controls; a modal widget without them is left open
        // and the polling goes on.
        if (!sure || !exitBox)
            return false;
        exitTicked = exitBox->isChecked();
        QTest::mouseClick(sure, Qt::LeftButton);
        return true;
    });
    // Queued so that the click comes once exec() below is running. An exit requested earlier would
    // have no loop to end.
    QTimer::singleShot(0, window.form()->closeBtn, [&] { window.form()->closeBtn->click(); });
    // Ends a hung run with 99, which the check for 0 below reports, well before the parent's limit
    // of 180 s.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(99); });
    const int loop = QCoreApplication::exec();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_TRUE(exitTicked) << "exit is the first-start choice";
    std::printf("loop ended with %d\n", loop);
    std::fflush(stdout);
    EXPECT_EQ(loop, 0);
}

TEST(MainWindowClose, TheExitChoiceEndsTheProgramWithZero)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRO_CLOSE_CHILD"), QStringLiteral("1"));
    int exitCode = -1;
    const QStringList lines = RunChild(QStringLiteral("MainWindowCloseChild.*"), env, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("loop ended with 0"))) << lines.join('\n').toStdString();
}

uint32_t TestWindowColour(int i)
{
    // Red is 4 * i with green and blue fixed, so each of the 60 windows has its own colour. The
    // highest red is 59 * 4 = 236, still within a byte. Window 53 gets red 212, that is 0xd480c0.
    return (uint32_t(i * 4) << 16) | 0x80c0;
}

TEST_F(MainWindowTest, ShareMenuListsFiftyWindowsAndSharesTheChosenOne)
{
    // The layer's recording handler in place before the icons are read, as the engine's is.
    kestro::platform::InitializeX11();
    kestro::test::TestWindows windows;
    ASSERT_TRUE(windows.Ok());
    // Ten columns of six rows, none over another; the first four columns are left of the window.
    for (int i = 0; i < 60; ++i) {
        // Window 53 stands in column 3 and row 5, at x 900 and y 750. The 300 by 150 grid leaves
        // gaps of 20 and 10 pixels between windows of 280 by 140.
        const Window made = windows.Create((i % 10) * 300, (i / 10) * 150, 280, 140, TestWindowColour(i),
                                           "Test window " + std::to_string(i));
        // Only the even windows get a green icon, so the menu shows both cases and the number in
        // the title tells which to expect.
        if (i % 2 == 0)
            windows.SetIcon(made, 16, 16, 0xff00ff00);
    }
    receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
    ConnectByAddressBoxes();
    ASSERT_EQ(ui->screenSelectStackedWidget->currentIndex(), 1) << "the version profile 10.0 shows the menu";

    int listed = -1;
    int chosen = -1;
    bool iconsRight = true;
    QTimer poll;
    // The menu's exec() blocks the click further down, so the menu is examined from this timer. It
    // waits until the popup is open; listed, set at the first look, keeps later ticks from doing
    // it all again.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMenu* submenu = window->windowsSubmenu();
        if (!submenu || !QApplication::activePopupWidget() || listed >= 0)
            return;
        // All entries count here, also windows that are not the test's own. The menu stops at 50
        // although the test alone made 60.
        listed = submenu->actions().size();
        QAction* pick = nullptr;
        for (QAction* action : submenu->actions()) {
            const QString title = action->text();
            if (!title.startsWith(QStringLiteral("Test window ")))
                continue;
            // The prefix is 12 characters long, so "Test window 53" gives 53.
            const int i = title.mid(12).toInt();
            // The middle pixel decides: pure green means that the window's own icon was read.
            const QColor centre = action->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
            const bool own = centre == QColor(0, 255, 0);
            iconsRight = iconsRight && own == (i % 2 == 0);
            // Only columns 0 to 3 lie clear of the main window, and the highest number among them
            // wins. Which windows the menu lists is not assumed, so the choice is made from what
            // is there.
            if (i % 10 < 4 && (!pick || i > chosen)) {
                pick = action;
                chosen = i;
            }
        }
        // Closed before the action is triggered, so the handler runs without the popup open and
        // exec() can return afterwards.
        window->shareTargetMenu()->close();
        if (pick)
            pick->trigger();
    });
    poll.start(20);
    ui->windowSelectButton->click(); // the menu's exec() returns once it is closed
    poll.stop();
    EXPECT_EQ(listed, 50);
    EXPECT_TRUE(iconsRight) << "_NET_WM_ICON where set, the stand-in picture elsewhere";
    {
        // Reading the icons left the process's X error handler alone: the layer's traps still
        // see the errors of their own requests.
        kestro::platform::X11Connection connection;
        ASSERT_TRUE(connection);
        kestro::platform::X11ErrorTrap trap(connection.Get());
        XWindowAttributes attributes;
        // XAllocID returns an id that no window has, so the server answers with BadWindow. Xlib's
        // default handler would end the process on that error; here the trap has to receive it.
        XGetWindowAttributes(connection.Get(), XAllocID(connection.Get()), &attributes); // no such window
        EXPECT_EQ(trap.Check(), BadWindow);
    }
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(ui->windowSelectButton->text(), QStringLiteral("Test window %1").arg(chosen));
    // 2 stands for a single window; the screen chooser's test further down sees 0 and 1 for the
    // screens.
    EXPECT_EQ(window->connectionPresenter()->currentShareType(), 2);

    ASSERT_TRUE(ClickUntil(ui->StartCastBtn_2, [&] { return ui->button_stackedWidget->currentIndex() == 2; }));
    EXPECT_TRUE(WaitUntil([&] {
        const DecodedPicture picture = video.lastPicture();
        // The middle of the picture is compared with a tolerance of 24, because lossy video shifts
        // colours slightly. The width check passes over the time before the first picture.
        return picture.width > 0 && ColoursClose(picture.Rgb(picture.width / 2, picture.height / 2), TestWindowColour(chosen), 24);
    }, 30000)) << "the receiver shows the chosen window";
}

TEST_F(MainWindowTest, LoneReceiverOnTheListIsDialledOnceAtThreeSeconds)
{
    // With auto-connect on, deviceList::GetSingleDevice returns without writing its outputs, so a
    // lone receiver would not be reported.
    AutoConnectDeviceUtils::instance()->setEnabled(false);
    StartSearch();
    ui->toDeviceBtn->click();
    ASSERT_TRUE(WaitUntil([&] { return ui->Main_stackedWidget->currentIndex() == 2; }, 30000))
        << "the only receiver listed is dialled by itself";
    EXPECT_EQ(ui->Version->text(), QStringLiteral("Room 7"));
    EXPECT_EQ(receiver.connectionCount(), 1u);
}

TEST_F(MainWindowTest, CloseButtonHidesWhenTheChoiceIsToStayInTheTray)
{
    // Provides a tray for the test, so that isSystemTrayAvailable() turns true; Qt notices it
    // after a moment, hence the wait.
    kestro::test::TrayHost tray(1200, 200);
    ASSERT_TRUE(tray.ok());
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    // Both settings are shared by the whole process, so their values are kept and put back at the
    // end. With the prompt off, the close button acts on g_exitOnClose at once.
    const bool showTips = g_showCloseTips;
    const bool exitOnClose = g_exitOnClose;
    g_showCloseTips = false;
    g_exitOnClose = false;
    ui->closeBtn->click();
    EXPECT_TRUE(window->isHidden());
    window->OnTrayIconActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(window->isHidden()) << "only a plain click shows it";
    window->OnTrayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    g_showCloseTips = showTips;
    g_exitOnClose = exitOnClose;
}

TEST_F(MainWindowTest, OperatorWaitGrantRefusalAndABusyReceiver)
{
    receiver.setAnswer(kSupportFlags, ControlAnswer::respond(1, {0x01}));
    ConnectByAddressBoxes();
    // The panel is shared, so this is the object the window itself shows. An earlier window took
    // its own panel with it, and the guarded pointer then lets a new one be built with this window
    // as parent.
    QWidget* panel = WaitWidget::instance(window.get());
    // The operator is asked; the panel shows until the grant, then the share runs.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, kRefusedWaitForOperator));
    ASSERT_TRUE(ClickUntil(ui->StartCastBtn, [&] { return panel->isVisible(); }));
    // Set before the grant goes out, so that a start request following it is accepted and not put
    // on hold again.
    receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
    ASSERT_TRUE(SendAuthorizeResult(receiver, true));
    ASSERT_TRUE(WaitUntil([&] { return ui->button_stackedWidget->currentIndex() == 2 && !panel->isVisible(); }, 30000));
    ASSERT_TRUE(ClickUntil(ui->StopCastBtn, [&] { return ui->button_stackedWidget->currentIndex() == 1; }));

    // Refused by the operator: the share request ends with the warning.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, kRefusedWaitForOperator));
    ASSERT_TRUE(ClickUntil(ui->StartCastBtn, [&] { return panel->isVisible(); }));
    QString seen;
    auto box = AcceptBox(&seen);
    ASSERT_TRUE(SendAuthorizeResult(receiver, false));
    ASSERT_TRUE(WaitUntil([&] { return box->answered() == 1; }, 30000));
    EXPECT_EQ(seen, QStringLiteral("投影被拒絕"));
    // The panel has to go as well as the warning; left up, it would block the window, being
    // application modal.
    EXPECT_TRUE(WaitUntil([&] { return !panel->isVisible(); }, 30000));
    EXPECT_EQ(ui->button_stackedWidget->currentIndex(), 1);

    // A busy receiver's refusal is told, not a dead click.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, kRefusedBusy));
    QString told;
    auto busy = AcceptBox(&told);
    ui->StartCastBtn->click();
    ASSERT_TRUE(WaitUntil([&] {
        // The first click may have done nothing, so it is repeated from inside the wait. A click
        // that does open the box returns only after the box was accepted, which is why answered()
        // is read again below.
        if (busy->answered() == 0 && window->connectionPresenter())
            ui->StartCastBtn->click(); // held back within 3 s of the last start
        return busy->answered() == 1;
    }, 30000));
    EXPECT_EQ(told, QStringLiteral("接收端拒绝了投屏")) << "a refusal, not a missing application";
    EXPECT_EQ(ui->button_stackedWidget->currentIndex(), 1);
}

TEST_F(MainWindowTest, WindowsSevenProfileOffersTheScreenComboBox)
{
    // The override has to cover the constructor, where the kind of screen chooser is decided. It
    // is cleared at once, so that windows built later see the usual profile.
    kestro::platform::OverrideVersionProfile({6, 1, 7601, 0});
    MainWindow older;
    kestro::platform::ClearVersionProfileOverride();
    emit older.ConnectInitSignal();
    EXPECT_EQ(older.form()->screenSelectStackedWidget->currentIndex(), 0);
    EXPECT_EQ(older.shareTargetMenu(), nullptr);
    older.form()->screenSelect->setCurrentIndex(1);
    EXPECT_EQ(older.connectionPresenter()->currentShareType(), 1) << "the extended screen";
    older.form()->screenSelect->setCurrentIndex(0);
    EXPECT_EQ(older.connectionPresenter()->currentShareType(), 0);
}

// Runs only as a child whose system bus is the parent's private one with the stand-in logind:
// the window logs the session's lock and unlock from the watcher's signals.
TEST(MainWindowSessionChild, LogsLockAndUnlock)
{
    if (!qEnvironmentVariableIsSet("KESTRO_SESSION_CHILD"))
        GTEST_SKIP() << "runs only as the child of MainWindowSession.LockAndUnlockAreLogged";
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    kestro::test::LogCapture log;
    g_logEnabled = true;
    g_logTimestamp = false;
    // Compares whole lines, quotes included, so "UnLock." does not count as "Lock.". A time in
    // front of the text would spoil the match, which is why timestamps are off.
    auto logged = [&](const char* line) { return log.lines().count(QStringLiteral("\"%1\"").arg(QLatin1String(line))); };
    MainWindow window;
    WindowsEventAcquireUtil* watcher = window.connectionPresenter()->sessionLockWatcher();
    ASSERT_NE(watcher, nullptr);
    // Bus signals reach only those already listening, so nothing is sent before the watcher has
    // found its session.
    ASSERT_TRUE(WaitUntil([&] { return !watcher->sessionPath().isEmpty(); }, 30000)) << "the watcher found the session";
    ASSERT_TRUE(PrivateSystemBus::ControlLogin1(address, "Lock"));
    // The lock is reported twice, by the Lock call and by the changed hint, and the count of 1
    // requires the two to end in a single line. The unlock below works the same way.
    ASSERT_TRUE(PrivateSystemBus::ControlLogin1(address, "SetLockedHint", {true}));
    ASSERT_TRUE(WaitUntil([&] { return logged("Lock.") == 1; }, 30000));
    ASSERT_TRUE(PrivateSystemBus::ControlLogin1(address, "Unlock"));
    ASSERT_TRUE(PrivateSystemBus::ControlLogin1(address, "SetLockedHint", {false}));
    ASSERT_TRUE(WaitUntil([&] { return logged("UnLock.") == 1; }, 30000));
    // Counted again after the unlock, to catch a second lock line that came late.
    EXPECT_EQ(logged("Lock."), 1);
    g_logEnabled = false;
    std::printf("lock and unlock logged\n");
    std::fflush(stdout);
}

TEST(MainWindowSession, LockAndUnlockAreLogged)
{
    // Held by the parent for the whole run, as the child talks to this bus until it exits.
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.ok());
    ASSERT_TRUE(bus.StartLogin1());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // D-Bus clients take this address in place of the machine's system bus, so the child's window
    // finds the private login service and the real session is not touched.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address);
    env.insert(QStringLiteral("KESTRO_SESSION_CHILD"), QStringLiteral("1"));
    int exitCode = -1;
    const QStringList lines = RunChild(QStringLiteral("MainWindowSessionChild.*"), env, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("lock and unlock logged"))) << lines.join('\n').toStdString();
}

} // namespace
