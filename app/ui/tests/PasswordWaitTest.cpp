// The password dialog and the authorisation wait panel, driven by clicks and keys, with the real
// engine connected to an emulated receiver on 10.213.0.2.
#include "AppGlobals.h"
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "MainwindowPresenter.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "ReceiverScripts.h"
#include "SDKDealer.h"
#include "WaitWidget.h"
#include "devicePasswordDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kestro::test::SignalLog;
using kestro::test::WaitUntil;
using namespace kestro::emu;
using namespace std::chrono_literals;

// A missing child is reported with EXPECT rather than ASSERT, because a fatal ASSERT returns
// without a value and cannot be used in a function that returns a pointer. The test therefore
// records the failure with the child's name and still hands null to the caller.
template <typename T>
T* Child(QWidget* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(PasswordDialog, FrameIsASoftShadowOverWhite)
{
    devicePasswordDialog dialog(nullptr);
    ASSERT_EQ(dialog.size(), QSize(301, 257));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(301, 257));
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        // The shadow's opacity rises inward along a square root. At i = 1 it is 150 - 50 * 3 = 0,
        // so the pixel stays 255; at i = 6 it is 50, giving 205; at i = 10 it is 150, giving 105.
        // The cast drops the fraction, and the tolerance of 2 below absorbs rounding in the blend.
        const int alpha = static_cast<int>(150 - 50 * std::sqrt(10.0 - i));
        const QColor left = shot.pixelColor(i, shot.height() / 2);
        const QColor top = shot.pixelColor(shot.width() / 2, i);
        EXPECT_NEAR(left.red(), 255 - alpha, 2);
        EXPECT_EQ(left.red(), left.green());
        EXPECT_NEAR(top.red(), 255 - alpha, 2);
    }
    // Column 0 lies outside the ten-pixel ramp, so it must be plain white.
    EXPECT_EQ(shot.pixelColor(0, shot.height() / 2), QColor(Qt::white));
    // The button, not the field, holds the focus at first, which is why the other tests click the
    // field before typing.
    EXPECT_EQ(dialog.focusWidget(), Child<QPushButton>(&dialog, "OK_pushButton"));
}

TEST(PasswordDialog, DigitsOnlySixteenAtMostAndNeverShown)
{
    devicePasswordDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* field = Child<QLineEdit>(&dialog, "lineEdit");
    QTest::mouseClick(field, Qt::LeftButton);
    // Each key is an edit of its own, so the letter, the dash and the space are refused one at a
    // time and the digits around them stay.
    QTest::keyClicks(field, QStringLiteral("12a-3 4"));
    EXPECT_EQ(field->text(), QStringLiteral("1234"));
    // One insert is one edit: the x makes the whole of it invalid, so the 5 and the 6 are lost
    // too.
    field->insert(QStringLiteral("5x6"));
    EXPECT_EQ(field->text(), QStringLiteral("1234")) << "text with a letter is refused whole";
    // Fourteen more digits after the four already there would make eighteen. The field stops at
    // sixteen, so the final 7 and 8 are dropped.
    QTest::keyClicks(field, QStringLiteral("56789012345678"));
    EXPECT_EQ(field->text(), QStringLiteral("1234567890123456"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    QSignalSpy tries(&dialog, &devicePasswordDialog::sigTryConnect);
    QTest::mouseClick(Child<QPushButton>(&dialog, "OK_pushButton"), Qt::LeftButton);
    ASSERT_EQ(tries.count(), 1);
    EXPECT_EQ(tries.first().at(0).toString(), QStringLiteral("1234567890123456"));
    dialog.PrepareShow();
    EXPECT_TRUE(field->text().isEmpty());
    // An empty field is still submitted: the signal is emitted with an empty string and not held
    // back.
    QTest::mouseClick(Child<QPushButton>(&dialog, "OK_pushButton"), Qt::LeftButton);
    ASSERT_EQ(tries.count(), 2);
    EXPECT_EQ(tries.at(1).at(0).toString(), QString());
}

// The main window's part, as the dialog relies on it.
class PasswordOwner : public QObject {
public:
    explicit PasswordOwner(SDKDealer* dealer)
    {
        connect(dealer, &SDKDealer::ClientNeedPasswordSignal, this, [this] {
            dialog.PrepareShow();
            dialog.open();
        });
        // A direct connection runs the dealer's slot inside the emit, so the password has been
        // handed over by the time the click handler returns.
        connect(&dialog, &devicePasswordDialog::sigTryConnect, dealer, &SDKDealer::SendAuthenticatePassword,
                Qt::DirectConnection);
        connect(&dialog, &devicePasswordDialog::sigCancelConnect, dealer,
                [dealer] { dealer->DisconnectShareScreenReceiver(); }, Qt::DirectConnection);
        // Only a positive result hides the dialog. A refusal leaves it open with the typed text
        // and asks it, through its own signal, to show the warning.
        connect(dealer, &SDKDealer::ClientAuthenticatePasswordResultSignal, this, [this](QString, bool ok) {
            if (ok)
                dialog.hide();
            else
                emit dialog.sigPasswordErrorTips();
        });
    }
    devicePasswordDialog dialog{nullptr};
};

class WithReceiver : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        discovery.answer("Room 9", "3.2.1");
        dealer = SDKDealer::instance();
    }
    void TearDown() override
    {
        // The dealer is a shared instance that outlives the fixture, so a connection left open
        // would leak into the next test. The log is attached before the disconnect so that a
        // signal emitted at once is not missed.
        if (GetClientStatus() != 0) {
            SignalLog gone(dealer, &SDKDealer::ClientDisconnectSignal);
            dealer->DisconnectShareScreenReceiver();
            WaitUntil([&] { return !gone.isEmpty(); }, 30000);
        }
    }
    // True only when the dial is accepted and the first status signal carries true as its second
    // argument. A refused dial, a timeout or a reported failure all give false.
    bool Connect()
    {
        SignalLog connected(dealer, &SDKDealer::ClientConnectStatusSignal);
        if (!dealer->ConnectByIp(kestro::test::kSandboxAddressB))
            return false;
        return WaitUntil([&] { return !connected.isEmpty(); }, 30000) && connected.first().at(1).toBool();
    }

    // The order of declaration matters: the receiver is built from emu.control(), so the emulator
    // must be constructed before it and destroyed after it.
    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    SDKDealer* dealer = nullptr;
};

TEST_F(WithReceiver, WrongPasswordWarnsAnEditHidesItEscapeDisconnects)
{
    // The receiver's answers are scripted before the dial, since the authentication type has to be
    // in place when the sender connects.
    SetAuthenticationType(receiver, kPasswordAuthentication);
    SetPasswordAnswer(receiver, false);
    PasswordOwner owner(dealer);
    devicePasswordDialog& dialog = owner.dialog;
    auto* warning = Child<QLabel>(&dialog, "warnningLabel");
    auto* mark = Child<QLabel>(&dialog, "logo_label");
    auto* field = Child<QLineEdit>(&dialog, "lineEdit");
    ASSERT_TRUE(dealer->ConnectByIp(kestro::test::kSandboxAddressB));
    ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(warning->isVisible());

    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("4711"));
    QTest::mouseClick(Child<QPushButton>(&dialog, "OK_pushButton"), Qt::LeftButton);
    // Waiting for the request first also guarantees that the list read by back() is not empty.
    ASSERT_TRUE(receiver.waitForRequests(kPasswordRequest, 1, 30s));
    EXPECT_EQ(SecretOf(receiver.requests(kPasswordRequest).back()), "4711");
    ASSERT_TRUE(WaitUntil([&] { return warning->isVisible(); }, 30000));
    EXPECT_TRUE(mark->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("4711"));

    // Any edit is enough to clear the warning; here 4711 becomes 471, which is not submitted.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(warning->isVisible());
    EXPECT_FALSE(mark->isVisible());

    QSignalSpy cancelled(&dialog, &devicePasswordDialog::sigCancelConnect);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(receiver.waitForPeerClose(30s)) << "the receiver sees the sender leave";
}

TEST_F(WithReceiver, RightPasswordClosesTheDialog)
{
    SetAuthenticationType(receiver, kPasswordAuthentication);
    SetPasswordAnswer(receiver, true);
    PasswordOwner owner(dealer);
    SignalLog connected(dealer, &SDKDealer::ClientConnectStatusSignal);
    ASSERT_TRUE(dealer->ConnectByIp(kestro::test::kSandboxAddressB));
    ASSERT_TRUE(WaitUntil([&] { return owner.dialog.isVisible(); }, 30000));
    auto* field = Child<QLineEdit>(&owner.dialog, "lineEdit");
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("2468"));
    QTest::keyClick(field, Qt::Key_Return);
    // The owner hides the dialog only on a positive result, so once it is gone the password
    // request must already have reached the receiver.
    ASSERT_TRUE(WaitUntil([&] { return !owner.dialog.isVisible(); }, 30000));
    EXPECT_EQ(SecretOf(receiver.requests(kPasswordRequest).back()), "2468");
}

TEST_F(WithReceiver, WaitPanelCentredModalAnimatedAndItsCancelReachesTheReceiver)
{
    ASSERT_TRUE(Connect());
    QWidget mainWindow;
    mainWindow.setGeometry(200, 150, 900, 600);
    auto* button = new QPushButton(QStringLiteral("share"), &mainWindow);
    int mainClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++mainClicks; });
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));

    MainwindowPresenter presenter;
    WaitWidget* panel = WaitWidget::instance(&mainWindow);
    // A later call returns the existing panel, whatever parent it is given.
    EXPECT_EQ(WaitWidget::instance(nullptr), panel);
    presenter.BindWaitWidgetCancel(panel);
    EXPECT_FALSE(panel->isVisible());
    int mainCancels = 0;
    QObject::connect(&presenter, &MainwindowPresenter::WaitAuthCancelSignal, [&] {
        EXPECT_FALSE(panel->isVisible()) << "hidden before the callback";
        ++mainCancels;
    });
    // The presenter is the context object, so this connection ends with it. The dealer lives on
    // and would otherwise call a lambda holding references to dead locals.
    QObject::connect(dealer, &SDKDealer::RequestClientWaitForAuthorizing, &presenter, [&](QString, bool waiting) {
        if (waiting)
            presenter.ShowAuthorizeWaiting();
        else
            presenter.HideAuthorizeWaiting();
    });

    // The receiver answers the start with a wait for its operator.
    RefuseShareStarts(receiver, kRefusedWaitForOperator);
    dealer->StartShareScreen(RIVECAST_SHARE_PRIMARY, 0);
    ASSERT_TRUE(WaitUntil([&] { return panel->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QRect area = mainWindow.geometry();
    // The halves are integer divisions. With the window at 200,150 and 900 x 600, the panel
    // belongs at x = 200 + 450 - 200 = 450 and y = 150 + 300 - 188 = 262.
    EXPECT_EQ(panel->pos(), QPoint(area.x() + area.width() / 2 - panel->width() / 2,
                                   area.y() + area.height() / 2 - panel->height() / 2));
    EXPECT_EQ(panel->size(), QSize(400, 377));
    EXPECT_EQ(QApplication::activeModalWidget(), panel);

    auto* gif = Child<QLabel>(panel, "gitLabel");
    QMovie* movie = panel->Movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->state(), QMovie::Running);
    const QImage first = gif->grab().toImage();
    const int firstFrame = movie->currentFrameNumber();
    // The absolute difference also accepts a movie that has looped back to a lower frame number.
    ASSERT_TRUE(WaitUntil([&] { return std::abs(movie->currentFrameNumber() - firstFrame) >= 5; }, 20000));
    EXPECT_NE(gif->grab().toImage(), first) << "the picture moves";

    // Through the window system, where modality applies.
    QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(mainClicks, 0) << "the main window takes no input while the panel is shown";

    // Shown again while shown: centred over the window's new place.
    mainWindow.move(100, 80);
    // The window system may apply the move later, so the new geometry is awaited before the panel
    // is centred on it.
    ASSERT_TRUE(WaitUntil([&] { return mainWindow.geometry().topLeft() != area.topLeft(); }, 10000));
    panel->ShowCentered();
    const QRect moved = mainWindow.geometry();
    EXPECT_EQ(panel->pos(), QPoint(moved.x() + moved.width() / 2 - 200, moved.y() + moved.height() / 2 - 188));

    // Counting from a baseline keeps the checks below independent of cancel requests received
    // earlier.
    const size_t before = receiver.requests(kCancelAuthorizeWaitingRequest).size();
    QTest::mouseClick(Child<QPushButton>(panel, "closeButton"), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(movie->state(), QMovie::NotRunning);
    EXPECT_EQ(mainCancels, 1);
    ASSERT_TRUE(receiver.waitForRequests(kCancelAuthorizeWaitingRequest, before + 1, 30s));
    // A second callback does not replace the first.
    int replaced = 0;
    // The callback bound through the presenter stays in force, so the next click raises
    // mainCancels to 2 and leaves replaced at 0.
    panel->SetCancelCallback([&] { ++replaced; });
    panel->ShowCentered();
    QTest::mouseClick(Child<QPushButton>(panel, "closeButton"), Qt::LeftButton);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(mainCancels, 2);
    ASSERT_TRUE(receiver.waitForRequests(kCancelAuthorizeWaitingRequest, before + 2, 30s));
    // The wait above is met by at least this many requests; the exact count shows that no click
    // sent two.
    EXPECT_EQ(receiver.requests(kCancelAuthorizeWaitingRequest).size(), before + 2);
    // The close click has already hidden the panel, so this checks that stopping it again leaves
    // it hidden.
    panel->StopAndHide();
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    // A count of exactly 1 also shows that the click blocked earlier was discarded, not delivered
    // late.
    EXPECT_TRUE(WaitUntil([&] { return mainClicks == 1; }, 10000)) << "usable again once hidden";
    // A QWidget deletes its children when destroyed, and instance() keeps handing out this same
    // panel, so it must be detached before mainWindow goes out of scope.
    panel->setParent(nullptr); // outlives this test's main window
}

} // namespace
