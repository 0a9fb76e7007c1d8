#include "ProgramHarness.h"
#include "QtTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::test;

TEST(ProgramTray, Explore)
{
    WindowManagerRun wm;
    ASSERT_TRUE(wm.ok());
    ProgramRun program;
    ASSERT_TRUE(program.Start());
    const ScreenWindow main = WaitForWindow(QStringLiteral("Kestro"));
    ASSERT_TRUE(WaitForColourOnScreen(main.geometry, Qt::white, 100000));
    ASSERT_TRUE(Click(main.geometry.topLeft() + QPoint(798, 53)));
    WaitUntil([] { return false; }, 2000);
    SaveScreenshot("prompt", GrabScreen());
    for (const auto& w : TopLevelWindows(QStringLiteral("Tips"))) printf("tips %d %d %d %d viewable %d\n", w.geometry.x(), w.geometry.y(), w.geometry.width(), w.geometry.height(), w.viewable);
    printf("main %d %d\n", main.geometry.x(), main.geometry.y());
}

} // namespace
