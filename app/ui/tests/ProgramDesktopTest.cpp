// The built program on desktops as people have them: its frameless forms opaque without a
// compositing manager (so the close prompt is seen, without black corners) and translucent under
// one, and the main window's icon, wherever the program is started from.
#include "ProgramHarness.h"
#include "QtTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::test;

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
    const ScreenWindow main = WaitForMainWindow();
    ASSERT_NE(main.id, 0u);
    EXPECT_EQ(WindowDepth(main.id), 24);
    EXPECT_EQ(BlackAtTheEdges(main), 0);

    ASSERT_TRUE(Click(MainWindowCloseButton(main)));
    // Its grey Confirm button on the screen where the prompt is, and no black around its card.
    const ScreenWindow prompt = WaitForClosePrompt();
    ASSERT_NE(prompt.id, 0u);
    EXPECT_EQ(WindowDepth(prompt.id), 24);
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
    const ScreenWindow main = WaitForMainWindow();
    ASSERT_NE(main.id, 0u);
    EXPECT_EQ(WindowDepth(main.id), 32);
    ASSERT_TRUE(Click(MainWindowCloseButton(main)));
    const ScreenWindow prompt = WaitForClosePrompt();
    ASSERT_NE(prompt.id, 0u);
    EXPECT_EQ(WindowDepth(prompt.id), 32);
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
