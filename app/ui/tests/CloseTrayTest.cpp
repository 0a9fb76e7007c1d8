// The close prompt and the tray menu: the choices they store (the bytes of Kestro.txt after each
// click), the decision sent, the two kept in step, and the prompt's scaling on a 144 dpi screen.
#include "AppGlobals.h"
#include "CloseProgramTips.h"
#include "ProgramStatusRecord.h"
#include "QtTestSupport.h"
#include "TrayIconMune.h"
#include "TrayIconOperator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using kestro::test::WaitUntil;

// Reads the file afresh on each call, so a test sees what has reached the disk. A file that cannot
// be opened gives a marker text, which keeps "not written" apart from "written but empty".
QByteArray StatusBytes()
{
    QFile file(ProgramStatusRecord::DataFolder() + QStringLiteral("/Kestro.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Flags at their first-start values, a settings object, no file yet.
class Flags : public testing::Test {
protected:
    void SetUp() override
    {
        // The flags are globals that outlive a test, so they are put back before the settings
        // object is built.
        g_showUpdateTips = true;
        g_showCloseTips = true;
        g_exitOnClose = true;
        g_mixedPinCodeMode = false;
        QFile::remove(ProgramStatusRecord::DataFolder() + QStringLiteral("/Kestro.txt"));
        record = new ProgramStatusRecord(nullptr);
        g_statusRecord = record;
    }
    void TearDown() override
    {
        // Cleared before the delete, so the global does not point at a dead object.
        g_statusRecord = nullptr;
        delete record;
    }
    // Kept beside the global because a test may set the global to null, and TearDown still has to
    // delete the object.
    ProgramStatusRecord* record = nullptr;
};

// Looks a widget up by type and object name. It returns a value, so it can only use EXPECT: a
// wrong name is reported, but the null pointer still reaches the caller.
template <typename T>
T* Child(QWidget* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs `answer` on the prompt once it is the modal window (the prompt runs its own loop).
void WhenModal(std::function<void(QWidget*)> answer)
{
    // Call this before opening the prompt, because the emit that opens it blocks until it closes.
    // The timer polls every 10 ms from inside the prompt's loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the answer runs, since the answer may process events and would otherwise
        // be started again. Deletion is deferred because the lambda being executed belongs to this
        // timer's connection.
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

// Runs the exit path through a real event loop: the slot below turns a true decision into exit(0),
// so the value returned by exec() shows what was decided.
TEST_F(Flags, FirstStartShowsExitTickedAndConfirmEndsTheLoopWithZero)
{
    QWidget mainWindow;
    auto* tips = new CloseProgramTips(&mainWindow);
    QObject::connect(tips, &CloseProgramTips::exitOrHideSig, [&](bool exit) {
        if (exit)
            QCoreApplication::exit(0);
        else
            mainWindow.hide();
    });
    bool ticks = false;
    WhenModal([&](QWidget* modal) {
        // A failed ASSERT leaves only this lambda. The prompt would then stay open until the 60
        // second timer ends the run with 99.
        ASSERT_EQ(modal, tips);
        ticks = Child<QCheckBox>(tips, "exitCheckbox")->isChecked() &&
                !Child<QCheckBox>(tips, "hideProgramCheckbox")->isChecked() &&
                !Child<QCheckBox>(tips, "noLongerTip")->isChecked();
        QTest::mouseClick(Child<QPushButton>(tips, "sureButton"), Qt::LeftButton);
    });
    // Posted so that the prompt opens inside exec(); an exit() issued before the loop runs would
    // not end it.
    QTimer::singleShot(0, tips, [tips] { emit tips->ShowCloseTips(); });
    // Turns a hang into a failure: exec() would return 99 instead of 0.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(ticks);
    EXPECT_FALSE(tips->isVisible());
    EXPECT_EQ(StatusBytes(), QByteArray("<none>")) << "no choice was changed";
}

// Covers both halves of the "do not ask again" choice: what each click stores, and that the next
// close request is answered without a prompt.
TEST_F(Flags, HideWithoutPromptingAgainAndEachClickStored)
{
    QWidget mainWindow;
    mainWindow.show();
    CloseProgramTips tips(&mainWindow);
    QSignalSpy decisions(&tips, &CloseProgramTips::exitOrHideSig);
    QSignalSpy changes(&tips, &CloseProgramTips::ChangeStatus);
    QList<QByteArray> bytes;
    WhenModal([&](QWidget*) {
        QTest::mouseClick(Child<QCheckBox>(&tips, "hideProgramCheckbox"), Qt::LeftButton);
        bytes << StatusBytes();
        QTest::mouseClick(Child<QCheckBox>(&tips, "hideProgramCheckbox"), Qt::LeftButton);
        bytes << StatusBytes();
        QTest::mouseClick(Child<QCheckBox>(&tips, "noLongerTip"), Qt::LeftButton);
        bytes << StatusBytes();
        QTest::mouseClick(Child<QPushButton>(&tips, "sureButton"), Qt::LeftButton);
    });
    // Returns only after the prompt has closed, so the three byte samples are complete on the next
    // line.
    emit tips.ShowCloseTips();
    // The second digit follows the close-prompt flag and the third the exit flag. From 1110,
    // ticking hide gives 1100, clicking it again changes nothing, and ticking noLongerTip gives
    // 1000.
    EXPECT_EQ(bytes, (QList<QByteArray>{"1100", "1100", "1000"}));
    EXPECT_TRUE(Child<QCheckBox>(&tips, "hideProgramCheckbox")->isChecked()) << "a ticked choice stays ticked";
    // The repeated click on hide is counted too, although it left the stored choice as it was.
    EXPECT_EQ(changes.count(), 3);
    ASSERT_EQ(decisions.count(), 1);
    // takeFirst empties the spy, so a count of 1 further down means a new decision and not this
    // one.
    EXPECT_FALSE(decisions.takeFirst().at(0).toBool());

    // No prompt now: the stored choice at once.
    emit tips.ShowCloseTips();
    ASSERT_EQ(decisions.count(), 1);
    EXPECT_FALSE(decisions.takeFirst().at(0).toBool());
    EXPECT_FALSE(tips.isVisible());
}

TEST_F(Flags, LeavingByTheCloseMarkOrEscapeSendsNoDecision)
{
    CloseProgramTips tips(nullptr);
    QSignalSpy decisions(&tips, &CloseProgramTips::exitOrHideSig);
    // Starts from hide, so that the click on exit is a real change: the third digit has to go from
    // 0 to 1.
    g_exitOnClose = false;
    WhenModal([&](QWidget*) {
        QTest::mouseClick(Child<QCheckBox>(&tips, "exitCheckbox"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(&tips, "closeTip"), Qt::LeftButton);
    });
    emit tips.ShowCloseTips();
    EXPECT_EQ(decisions.count(), 0);
    EXPECT_TRUE(g_exitOnClose);
    // Choices are stored at the click and not at the confirmation, so leaving by the close mark
    // keeps them while sending no decision.
    EXPECT_EQ(StatusBytes(), QByteArray("1110"));
    WhenModal([&](QWidget* modal) {
        // The second showing has to present the choice made during the first.
        EXPECT_TRUE(Child<QCheckBox>(&tips, "exitCheckbox")->isChecked());
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    emit tips.ShowCloseTips();
    EXPECT_EQ(decisions.count(), 0);
}

TEST_F(Flags, TrayMenuTicksFollowTheFlagsAndKeepThePromptInStep)
{
    QWidget mainWindow;
    auto* tips = new CloseProgramTips(&mainWindow);
    // Declared after its parent, so it is destroyed first and leaves the parent's child list; in
    // the reverse order the parent would try to delete an object on the stack.
    TrayIconOperator tray(&mainWindow);
    tray.InitTrayIcon();
    QSystemTrayIcon* icon = tray.trayIcon();
    TrayIconMune* menu = tray.menu();
    tray.InitTrayIcon();
    EXPECT_EQ(tray.trayIcon(), icon) << "a second call builds nothing";
    EXPECT_EQ(tray.menu(), menu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(icon->contextMenu(), menu);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("无线投屏，享您所想"));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("设置"));
    EXPECT_EQ(actions.at(4)->text(), QStringLiteral("退出程序"));
    for (QAction* action : actions)
        EXPECT_FALSE(action->isCheckable());
    // The two links that keep both sides in step: a change in the tray refreshes the prompt, and a
    // change in the prompt refreshes the tray's ticks.
    QObject::connect(&tray, &TrayIconOperator::trayIconMenuChangeStatus, tips, &CloseProgramTips::UpdateStatus);
    QObject::connect(tips, &CloseProgramTips::ChangeStatus, &tray, &TrayIconOperator::trayIconMenuUpdateStatus);

    const QImage ticked = QIcon(QStringLiteral(":/Resource/image/page1/checked.png")).pixmap(11, 11).toImage();
    const QImage empty = QIcon(QStringLiteral(":/Resource/image/page1/unchecked.png")).pixmap(11, 11).toImage();
    // Compares the drawn pixels, because the actions have no checked state to ask for. The result
    // is 1 for ticked, 0 for empty and -1 for neither picture, so a wrong icon fails both
    // expectations.
    auto tickOf = [&](QAction* action) {
        const QImage shown = action->icon().pixmap(11, 11).toImage();
        return shown == ticked ? 1 : shown == empty ? 0 : -1;
    };
    EXPECT_EQ(tickOf(menu->updateTipAction()), 1);
    EXPECT_EQ(tickOf(menu->closeTipAction()), 1);

    QSignalSpy statusChanges(&tray, &TrayIconOperator::trayIconMenuChangeStatus);
    menu->updateTipAction()->trigger();
    // The first digit follows the update flag: 1110 becomes 0110, and the second trigger brings
    // 1110 back.
    EXPECT_EQ(StatusBytes(), QByteArray("0110"));
    EXPECT_EQ(tickOf(menu->updateTipAction()), 0);
    menu->updateTipAction()->trigger();
    EXPECT_EQ(StatusBytes(), QByteArray("1110"));
    EXPECT_TRUE(g_showUpdateTips);
    // Toggling the update flag is not passed on; only the close-prompt flag below raises the
    // signal.
    EXPECT_EQ(statusChanges.count(), 0);

    menu->closeTipAction()->trigger();
    EXPECT_EQ(StatusBytes(), QByteArray("1010"));
    EXPECT_EQ(statusChanges.count(), 1);
    EXPECT_EQ(tickOf(menu->closeTipAction()), 0);
    EXPECT_TRUE(Child<QCheckBox>(tips, "noLongerTip")->isChecked()) << "the prompt follows the tray";

    // And the tray follows the prompt.
    WhenModal([&](QWidget*) {
        QTest::mouseClick(Child<QCheckBox>(tips, "noLongerTip"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(tips, "closeTip"), Qt::LeftButton);
    });
    // The tray has just cleared this flag. Left false, the request would be answered at once with
    // no modal window, and the clicks queued above would not run.
    g_showCloseTips = true;
    emit tips->ShowCloseTips();
    EXPECT_FALSE(g_showCloseTips);
    EXPECT_EQ(tickOf(menu->closeTipAction()), 0);

    QSignalSpy settings(&tray, &TrayIconOperator::GotoSettingWidget);
    QSignalSpy update(&tray, &TrayIconOperator::CheckProgeamUpdate);
    QList<QSystemTrayIcon::ActivationReason> clicks;
    QObject::connect(&tray, &TrayIconOperator::ClickTrayIcon, [&](QSystemTrayIcon::ActivationReason r) { clicks << r; });
    menu->settingAction()->trigger();
    menu->checkUpdateAction()->trigger();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(update.count(), 1);
    // Emits the icon's own signal in place of a desktop click, which tests the relay without
    // needing a visible tray area.
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(clicks, QList<QSystemTrayIcon::ActivationReason>{QSystemTrayIcon::Trigger});

    // Exit ends the loop with 0 whatever the prompt flags say.
    g_exitOnClose = false;
    QTimer::singleShot(0, menu, [menu] { menu->exitAction()->trigger(); });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(Flags, WithoutASettingsObjectTheFlagsChangeForThisRunOnly)
{
    // Only the global is cleared; the fixture's own pointer still lets TearDown delete the object.
    g_statusRecord = nullptr;
    TrayIconOperator tray;
    tray.InitTrayIcon();
    tray.menu()->closeTipAction()->trigger();
    EXPECT_FALSE(g_showCloseTips);
    EXPECT_EQ(StatusBytes(), QByteArray("<none>"));
}

// The prompt at 144 logical dpi, in a child run that starts with QT_FONT_DPI=144.
TEST(ClosePromptDpi, ScaledByTheScreensDotsPerInch)
{
    // Taken only in the child run. The return keeps the child from starting another child.
    if (qEnvironmentVariable("QT_FONT_DPI") == QLatin1String("144")) {
        CloseProgramTips tips(nullptr);
        // 144 / 96 = 1.5, so 360 becomes 540, and 277 becomes 415.5, which is expected as 415 with
        // the fraction dropped.
        EXPECT_EQ(tips.size(), QSize(540, 415));
        return;
    }
    CloseProgramTips tips(nullptr);
    EXPECT_EQ(tips.size(), QSize(360, 277)) << "96 dpi in the sandbox";
    // The font dpi is read when the application starts, so changing the variable in this process
    // would come too late; the same program is started again for this one test.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("144"));
    child.setProcessEnvironment(env);
    // Sends the child's output to this run's output, so a failed expectation there can be read
    // here.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ClosePromptDpi.*"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForFinished(120000));
    // Checked as well as the code, because an exit code means something only after a normal exit.
    // The child returns 0 only if its own expectations held.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

} // namespace
