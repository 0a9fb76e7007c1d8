/*
 * Checks the monitor queries and the extend and restore calls on an X screen of 3840x1080. Each
 * test begins with one monitor covering that screen; xrandr or SetMonitor then adds others. A fake
 * topology stands in for the display switch and records its calls, so a test can tell which
 * changes were asked for.
 */
#include <gtest/gtest.h>

#include "TestPainter.h"
#include "display/DisplayMonitors.h"
#include "display/DisplayTopology.h"
#include "display/Monitors.h"

#include <cstdlib>

using namespace kestro::platform;
using kestro::test::ResetMonitors;

namespace {

class DisplayMonitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMonitors();
        fake = std::make_shared<FakeDisplayTopology>(true, DisplayArea{1920, 0, 1920, 1080});
        SetDisplayTopology(fake);
    }
    void TearDown() override
    {
        // Comes before the fake is taken away, so that an extend left over from a test is undone
        // on the fake.
        RestoreInternalTopology();
        SetDisplayTopology(nullptr);
        ResetMonitors();
    }
    void SplitScreen()
    {
        // Makes the left half a monitor of its own: 1920 pixels over 508 mm by 1080 over 286 mm,
        // at offset 0,0.
        ASSERT_EQ(std::system("xrandr --setmonitor PRIMARY-1 1920/508x1080/286+0+0 screen >/dev/null"), 0);
    }
    std::shared_ptr<FakeDisplayTopology> fake;
};

} // namespace

TEST_F(DisplayMonitors, OneMonitorGivesThePrimaryForBothKinds)
{
    RECT rect{};
    EXPECT_EQ(ScreenRect(0, &rect), 1);
    EXPECT_EQ(rect, (RECT{0, 0, 3840, 1080}));
    EXPECT_EQ(ScreenRect(1, &rect), 1);
    EXPECT_EQ(rect, (RECT{0, 0, 3840, 1080}));
    EXPECT_EQ(MonitorRect(true), (RECT{0, 0, 3840, 1080}));
    EXPECT_FALSE(IsExtendedTopology());
    std::vector<RECT> rects;
    ListSourceRects(&rects);
    EXPECT_EQ(rects, (std::vector<RECT>{{0, 0, 3840, 1080}}));
}

TEST_F(DisplayMonitors, TwoMonitorsGiveTheExtendedScreen)
{
    SplitScreen();
    ASSERT_TRUE(SetMonitor("SECOND-1", {1920, 0, 1280, 720}, 300, 170));
    RECT rect{};
    EXPECT_EQ(ScreenRect(0, &rect), 2);
    EXPECT_EQ(rect, (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(ScreenRect(1, &rect), 2);
    // RECT holds edges, not sizes: left 1920 plus width 1280 gives right 3200, and the height 720
    // gives the bottom.
    EXPECT_EQ(rect, (RECT{1920, 0, 3200, 720}));
    EXPECT_TRUE(IsExtendedTopology());
    std::vector<RECT> rects;
    ListSourceRects(&rects);
    EXPECT_EQ(rects, (std::vector<RECT>{{0, 0, 1920, 1080}, {1920, 0, 3200, 720}}));
}

TEST_F(DisplayMonitors, ShareTypesBeyondScreensGiveNoRectangle)
{
    // The sevens show that type 2 leaves the rectangle alone while the monitor count is still
    // returned.
    RECT rect{7, 7, 7, 7};
    EXPECT_EQ(ScreenRectByType(2, &rect), 1);
    EXPECT_EQ(rect, (RECT{7, 7, 7, 7}));
    EXPECT_EQ(ScreenRectByType(0, &rect), 1);
    EXPECT_EQ(rect, (RECT{0, 0, 3840, 1080}));
}

TEST_F(DisplayMonitors, ACloneListsItsSourceTwiceButIsNotExtended)
{
    SplitScreen();
    ASSERT_TRUE(SetMonitor("CLONE-1", {0, 0, 1920, 1080}, 508, 286));
    std::vector<RECT> rects;
    ListSourceRects(&rects);
    EXPECT_EQ(rects, (std::vector<RECT>{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}));
    // Two entries are not enough to count as extended when both cover the same area.
    EXPECT_FALSE(IsExtendedTopology());
}

TEST_F(DisplayMonitors, OnlyTheEnginesOwnExtendIsUndone)
{
    SplitScreen();
    // The user's own layout: restoring changes nothing.
    RestoreInternalTopology();
    EXPECT_TRUE(fake->Calls().empty());

    ASSERT_TRUE(ApplyExtendTopology());
    EXPECT_TRUE(IsExtendedTopology());
    RestoreInternalTopology();
    // The second restore must add no call: the list below holds a single "internal".
    RestoreInternalTopology();
    EXPECT_FALSE(IsExtendedTopology());
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"extend", "internal"}));
}
