#include "mirror/TargetSize.h"

#include <gtest/gtest.h>

namespace {

struct TargetCase {
    FrameSize capture;
    FrameSize wanted;
    FrameSize target;
};

class FirstTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(FirstTarget, MatchesTable)
{
    const TargetCase& c = GetParam();
    const FrameSize t = ChooseTargetSize(c.capture, c.wanted);
    EXPECT_EQ(t.width, c.target.width);
    EXPECT_EQ(t.height, c.target.height);
}

INSTANTIATE_TEST_SUITE_P(Table, FirstTarget, testing::Values(
    // 1366x768 screen: the wanted 1920x1080 is cut to 1360x768, below every row: 1280x720.
    TargetCase{{1366, 768}, {1920, 1080}, {1280, 720}},
    TargetCase{{3840, 2160}, {3840, 2160}, {3840, 2160}},
    TargetCase{{3840, 2160}, {2560, 1600}, {2560, 1440}},
    TargetCase{{3840, 2160}, {3840, 1600}, {2560, 1440}},
    TargetCase{{3840, 2160}, {3840, 1200}, {1920, 1072}},
    TargetCase{{3840, 2160}, {2560, 1440}, {1920, 1072}},
    TargetCase{{3840, 2160}, {2560, 1441}, {2560, 1440}},
    TargetCase{{3840, 2160}, {3000, 2000}, {2560, 1440}},
    TargetCase{{1920, 1080}, {1920, 1080}, {1920, 1072}},
    TargetCase{{1920, 1080}, {1920, 1071}, {1280, 720}},
    TargetCase{{1920, 1080}, {1919, 1080}, {1280, 720}},
    TargetCase{{3840, 2160}, {3840, 1000}, {1280, 720}},
    // Small wanted sizes are scaled up to the smallest target.
    TargetCase{{800, 600}, {640, 480}, {1280, 720}},
    // A capture smaller than the wanted size limits it first.
    TargetCase{{2560, 1440}, {3840, 2160}, {1920, 1072}},
    TargetCase{{2560, 1600}, {3840, 2160}, {2560, 1440}},
    // Portrait captures take the long side from the height.
    TargetCase{{1080, 1920}, {1080, 1920}, {1072, 1920}},
    TargetCase{{1440, 2560}, {1440, 2560}, {1072, 1920}},
    TargetCase{{2160, 3840}, {2160, 3840}, {2160, 3840}},
    TargetCase{{768, 1366}, {1080, 1920}, {720, 1280}}));

struct ResizeCase {
    FrameSize first;
    FrameSize window;
    FrameSize target;
};

class WindowResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(WindowResize, MatchesTable)
{
    const ResizeCase& c = GetParam();
    const FrameSize t = ResizeTargetSize(c.first, c.window);
    EXPECT_EQ(t.width, c.target.width);
    EXPECT_EQ(t.height, c.target.height);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowResize, testing::Values(
    // The first target bounds the new one: an 800x592 window that grows stays at 1280x720.
    ResizeCase{{1280, 720}, {2000, 1200}, {1280, 720}},
    ResizeCase{{3840, 2160}, {3840, 2160}, {3840, 2160}},
    ResizeCase{{3840, 2160}, {2560, 1441}, {2560, 1440}},
    ResizeCase{{3840, 2160}, {2560, 1440}, {1920, 1072}},
    ResizeCase{{3840, 2160}, {1920, 1072}, {1920, 1072}},
    ResizeCase{{3840, 2160}, {1920, 1071}, {1280, 720}},
    ResizeCase{{1920, 1072}, {3000, 2000}, {1920, 1072}},
    ResizeCase{{2560, 1440}, {1000, 500}, {1280, 720}},
    // A window turned portrait gets a portrait target instead of a stretched landscape one.
    ResizeCase{{1920, 1072}, {1072, 1920}, {1072, 1920}},
    ResizeCase{{1280, 720}, {720, 1280}, {720, 1280}}));

TEST(ClampWantedSize, CutsOnlyTheSidesLargerThanTheCapture)
{
    EXPECT_EQ(ClampWantedSize({1366, 768}, {1920, 1080}), (FrameSize{1360, 768}));
    EXPECT_EQ(ClampWantedSize({1366, 768}, {1000, 1080}), (FrameSize{1000, 768}));
    EXPECT_EQ(ClampWantedSize({1920, 1080}, {1920, 1080}), (FrameSize{1920, 1080}));
}

} // namespace
