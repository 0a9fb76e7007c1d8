// Hiding to the tray in the built program: on a desktop with no tray the close prompt's "Hide to
// tray" minimises the window (a task bar brings it back) and the settings button stands in for
// the tray's menu; with a tray the window goes to the tray and a click on the icon shows it.
#include "ProgramHarness.h"
#include "QtTestSupport.h"
#include "TrayHost.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::test;

// The settings button in the main window's lane, left of minimise.
QRect SettingsButton(const ScreenWindow& main)
{
    return QRect(main.geometry.topLeft() + QPoint(738, 45), QSize(17, 17));
}

// Pixels that are not the card's white.
int Drawn(const QRect& area)
{
    const QImage shot = GrabScreen(area);
    return shot.width() * shot.height() - FindColour(shot, Qt::white, 16).pixels;
}

// Chooses "Hide to tray" in the close prompt and confirms.
void HideThroughThePrompt(const ScreenWindow& main)
{
    ASSERT_TRUE(Click(MainWindowCloseButton(main)));
    const ScreenWindow prompt = WaitForClosePrompt();
    ASSERT_NE(prompt.id, 0u);
    // The Hide to tray box, until its tick shows (a click as the window manager hands the new
    // window its focus can go astray); a second click leaves the choice as it is.
    const QRect hideBox(prompt.geometry.topLeft() + QPoint(69, 110), QSize(11, 11));
    auto ticked = [&] { return FindColour(GrabScreen(hideBox), Qt::black, 90).pixels > 6; };
    bool tickedNow = false;
    for (int attempt = 0; attempt < 5 && !tickedNow; ++attempt) {
        ASSERT_TRUE(Click(hideBox.center()));
        tickedNow = WaitUntil(ticked, 3000);
    }
    ASSERT_TRUE(tickedNow) << "Hide to tray ticked";
    ASSERT_TRUE(Click(ClosePromptConfirm(prompt)));
    EXPECT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Tips")) == 0; }));
}

// Opens the settings button's menu and clicks its entry (0 settings, 1 update check, 2 update
// tip, 3 close tip, 4 exit).
void ChooseFromTheSettingsMenu(const ScreenWindow& main, int entry)
{
    const QRect below(SettingsButton(main).bottomLeft(), QSize(300, 250));
    const QImage before = GrabScreen(below);
    ASSERT_TRUE(Click(SettingsButton(main).center()));
    // The menu: what changed below the button.
    QRect menu;
    ASSERT_TRUE(WaitUntil([&] {
        const QImage now = GrabScreen(below);
        menu = QRect();
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                if (now.pixel(x, y) != before.pixel(x, y))
                    menu |= QRect(x, y, 1, 1);
        return menu.height() > 80;
    })) << "the menu opens below the button";
    ASSERT_TRUE(Click(below.topLeft() + QPoint(menu.center().x(), menu.top() + menu.height() * (2 * entry + 1) / 10)));
    EXPECT_TRUE(WaitUntil([&] { return GrabScreen(below) == before; })) << "the menu closes";
}

// The program under a window manager (which minimises), with no tray; its settings button shows.
class WithoutATray : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.ok());
        ASSERT_TRUE(program.Start());
        main = WaitForMainWindow();
        ASSERT_NE(main.id, 0u);
        ASSERT_GT(Drawn(SettingsButton(main)), 20) << "the settings button shows";
    }
    WindowManagerRun manager;
    ProgramRun program;
    ScreenWindow main;
};

TEST_F(WithoutATray, HidingMinimisesAndTheMenuIsOnTheSettingsButton)
{
    HideThroughThePrompt(main);
    EXPECT_TRUE(WaitUntil([&] { return WindowNow(main.id).minimised && !WindowNow(main.id).viewable; }))
        << "minimised, not withdrawn";
    EXPECT_TRUE(program.running());
    // A task bar brings it back.
    BringForward(main.id);
    ASSERT_TRUE(WaitUntil([&] { return WindowNow(main.id).viewable; }));
    ASSERT_TRUE(WaitForColourOnScreen(main.geometry, Qt::white, main.geometry.width() * main.geometry.height() / 2));

    // The tray's entries from the settings button: the settings window,
    ChooseFromTheSettingsMenu(main, 0);
    const ScreenWindow settings = WaitForWindow(QStringLiteral("Setting"));
    ASSERT_NE(settings.id, 0u) << "the settings window opens";
    ASSERT_TRUE(AskWindowToClose(settings.id));
    ASSERT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Setting")) == 0; }));
    // and the close tip: off, so the close button now minimises at once, as chosen before.
    ChooseFromTheSettingsMenu(main, 3);
    ASSERT_TRUE(Click(MainWindowCloseButton(main)));
    EXPECT_TRUE(WaitUntil([&] { return WindowNow(main.id).minimised; }));
    EXPECT_EQ(ViewableWindows(QStringLiteral("Tips")), 0);
}

TEST(WithATray, HidingWithdrawsToItAndItsIconShowsTheWindow)
{
    TrayHost tray(100, 100);
    ASSERT_TRUE(tray.ok());
    ProgramRun program;
    ASSERT_TRUE(program.Start());
    const ScreenWindow main = WaitForMainWindow();
    ASSERT_NE(main.id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return tray.dockedIcon() != 0; })) << "the program's icon in the tray";
    EXPECT_EQ(Drawn(SettingsButton(main)), 0) << "no settings button beside a tray";

    HideThroughThePrompt(main);
    EXPECT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Kestro")) == 0; }));
    EXPECT_FALSE(WindowNow(main.id).minimised) << "withdrawn to the tray";
    EXPECT_TRUE(program.running());
    ASSERT_TRUE(tray.Click(132, 132, 1));
    EXPECT_TRUE(WaitUntil([&] { return WindowNow(main.id).viewable; })) << "the tray icon shows it again";
}

TEST_F(WithoutATray, ATrayThatComesLaterTakesTheSettingsButtonsPlace)
{
    TrayHost tray(100, 100);
    ASSERT_TRUE(tray.ok());
    ASSERT_TRUE(WaitUntil([&] { return tray.dockedIcon() != 0; }));
    // Minimised with the lane's button and brought back.
    ASSERT_TRUE(Click(main.geometry.topLeft() + QPoint(773, 53)));
    ASSERT_TRUE(WaitUntil([&] { return WindowNow(main.id).minimised; }));
    BringForward(main.id);
    ASSERT_TRUE(WaitUntil([&] { return WindowNow(main.id).viewable; }));
    EXPECT_TRUE(WaitUntil([&] { return Drawn(SettingsButton(main)) == 0; })) << "the tray has the menu now";
}

TEST(WithoutAWindowManager, EscapeClosesTheSettingsWindowAndTheMainWindowTakesClicksAgain)
{
    // No window manager: the settings window has no close button of its own.
    ProgramRun program;
    ASSERT_TRUE(program.Start());
    const ScreenWindow main = WaitForMainWindow();
    ASSERT_NE(main.id, 0u);
    ChooseFromTheSettingsMenu(main, 0);
    const ScreenWindow settings = WaitForWindow(QStringLiteral("Setting"));
    ASSERT_NE(settings.id, 0u) << "the settings window opens";
    // A click into it, as a person gives it the keyboard, then Escape.
    ASSERT_TRUE(Click(settings.geometry.topLeft() + QPoint(settings.geometry.width() / 2, 40)));
    ASSERT_TRUE(PressKey("Escape"));
    EXPECT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Setting")) == 0; })) << "Escape closes it";
    ASSERT_TRUE(Click(MainWindowCloseButton(main)));
    EXPECT_NE(WaitForClosePrompt().id, 0u) << "the main window takes clicks again";
}

} // namespace
