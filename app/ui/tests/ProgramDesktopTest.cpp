// The built program on desktops as people have them: its frameless forms opaque without a
// compositing manager (so the close prompt is seen, without black corners) and translucent under
// one, and the main window's icon, wherever the program is started from.
#include "ProgramHarness.h"
#include "QtTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::test;

const QColor kConfirmGrey(0xe5, 0xe7, 0xea);

// The lane's close button as the main window draws it.
QPoint CloseButton(const ScreenWindow& main)
{
    return main.geometry.topLeft() + QPoint(798, 53);
}

// Pixels near black in the outer strip of the window, where a translucent window's transparent
// margin shows black without a compositor.
int BlackAtTheEdges(const ScreenWindow& window)
{
    const QImage shot = GrabScreen(window.geometry);
    const QImage inner = shot.copy(shot.rect().adjusted(3, 3, -3, -3));
    return FindColour(shot, Qt::black, 30).pixels - FindColour(inner, Qt::black, 30).pixels;
}

TEST(ProgramDesktop, WithoutACompositorTheFormsAreOpaqueAndTheClosePromptShows)
{
    ProgramRun program;
    ASSERT_TRUE(program.Start());
    const ScreenWindow main = WaitForWindow(QStringLiteral("Kestro"));
    ASSERT_NE(main.id, 0u);
    EXPECT_EQ(WindowDepth(main.id), 24);
    ASSERT_TRUE(WaitForColourOnScreen(main.geometry, Qt::white, main.geometry.width() * main.geometry.height() / 2));
    EXPECT_EQ(BlackAtTheEdges(main), 0);

    ASSERT_TRUE(Click(CloseButton(main)));
    const ScreenWindow prompt = WaitForWindow(QStringLiteral("Tips"));
    ASSERT_NE(prompt.id, 0u);
    EXPECT_EQ(WindowDepth(prompt.id), 24);
    // Its grey Confirm button (200 x 50, round) on the screen where the prompt is, and no black
    // around its card.
    EXPECT_TRUE(WaitUntil([&] { return !FindColourAreas(GrabScreen(prompt.geometry), kConfirmGrey, 6000).empty(); }));
    EXPECT_EQ(BlackAtTheEdges(prompt), 0);
    // Escape leaves it without a decision.
    ASSERT_TRUE(PressKey("Escape"));
    EXPECT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Tips")) == 0; }));
    EXPECT_TRUE(program.running());
}

TEST(ProgramDesktop, UnderACompositorTheFormsAreTranslucent)
{
    CompositorSelection compositor;
    ASSERT_TRUE(compositor.ok());
    ProgramRun program;
    ASSERT_TRUE(program.Start());
    const ScreenWindow main = WaitForWindow(QStringLiteral("Kestro"));
    ASSERT_NE(main.id, 0u);
    EXPECT_EQ(WindowDepth(main.id), 32);
    ASSERT_TRUE(WaitForColourOnScreen(main.geometry, Qt::white, main.geometry.width() * main.geometry.height() / 2));
    ASSERT_TRUE(Click(CloseButton(main)));
    const ScreenWindow prompt = WaitForWindow(QStringLiteral("Tips"));
    ASSERT_NE(prompt.id, 0u);
    EXPECT_EQ(WindowDepth(prompt.id), 32);
    EXPECT_TRUE(WaitUntil([&] { return !FindColourAreas(GrabScreen(prompt.geometry), kConfirmGrey, 6000).empty(); }));
    ASSERT_TRUE(PressKey("Escape"));
    EXPECT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Tips")) == 0; }));
}

TEST(ProgramDesktop, TheMainWindowHasItsIconWhereverItIsStartedFrom)
{
    ProgramRun program;
    program.process().setWorkingDirectory(program.home());
    ASSERT_TRUE(program.Start());
    const ScreenWindow main = WaitForWindow(QStringLiteral("Kestro"));
    ASSERT_NE(main.id, 0u);
    EXPECT_TRUE(WaitUntil([&] { return !WindowIconSize(main.id).isEmpty(); })) << "_NET_WM_ICON on the main window";
}

} // namespace
