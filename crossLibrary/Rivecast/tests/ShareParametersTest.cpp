#include "session/ShareParameters.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    int code;
    int screenWidth, screenHeight;
    int width, height;
};

class ResolutionCodeSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ResolutionCodeSize, MatchesTable)
{
    const SizeCase& c = GetParam();
    const FrameSize s = ShareSizeForResolutionCode(c.code, c.screenWidth, c.screenHeight);
    EXPECT_EQ(s.width, c.width) << "code " << c.code << " on " << c.screenWidth << "x" << c.screenHeight;
    EXPECT_EQ(s.height, c.height) << "code " << c.code << " on " << c.screenWidth << "x" << c.screenHeight;
}

INSTANTIATE_TEST_SUITE_P(Table, ResolutionCodeSize, testing::Values(
    // Each code's own size when the screen reaches it, cut to multiples of 16.
    SizeCase{7, 3840, 2160, 3840, 2160},
    SizeCase{6, 2560, 1440, 2560, 1440},
    SizeCase{5, 1920, 1080, 1920, 1072},
    SizeCase{4, 1280, 720, 1280, 720},
    SizeCase{3, 854, 480, 848, 480},
    SizeCase{2, 640, 360, 640, 352},
    SizeCase{1, 426, 240, 416, 240},
    // Falling down the rows: the largest size the longer side reaches.
    SizeCase{5, 1366, 768, 1280, 720},
    SizeCase{6, 1920, 1080, 1920, 1072},
    SizeCase{7, 2560, 1600, 2560, 1440},
    SizeCase{7, 1919, 1200, 1280, 720},
    SizeCase{2, 639, 480, 416, 240},
    SizeCase{4, 3840, 2160, 1280, 720},
    // Nothing reached, or a code outside 1 to 7: 1920x1080.
    SizeCase{1, 425, 300, 1920, 1072},
    SizeCase{0, 1920, 1080, 1920, 1072},
    SizeCase{9, 3840, 2160, 1920, 1072},
    SizeCase{-56, 1366, 768, 1920, 1072},
    // Portrait screens compare their longer side and get a portrait size.
    SizeCase{6, 1080, 1920, 1072, 1920},
    SizeCase{5, 768, 1366, 720, 1280},
    SizeCase{5, 720, 1080, 480, 848},
    SizeCase{0, 1080, 1920, 1072, 1920},
    // A square screen is not portrait.
    SizeCase{5, 1920, 1920, 1920, 1072}));

TEST(StartShareParameters, UserValuesWinThenReceiverThenDefaults)
{
    const FrameSize chosen{1920, 1072};
    struct Case {
        VideoParameters user;
        ReceiverVideoRequest receiver;
        VideoParameters expected;
    } cases[] = {
        // Nothing set: the receiver's frame rate and gop 1 to 9; its one-byte bit rate is never a bit rate.
        {{}, {25, 5, 3, 255}, {25, 5000000, 3, 1920, 1072}},
        // A receiver gop of 12 is outside 1 to 9: 5. A frame rate below 1: 30.
        {{}, {0, 5, 12, 8}, {30, 5000000, 5, 1920, 1072}},
        {{}, {-5, 5, 0, 0}, {30, 5000000, 5, 1920, 1072}},
        // User values win, each on its own.
        {{60, 8000000, 10, 1280, 720}, {25, 5, 3, 255}, {60, 8000000, 10, 1280, 720}},
        {{-1, 2000000, -1, 1280, -1}, {24, 5, 9, 1}, {24, 2000000, 9, 1280, 1072}},
        {{0, 0, 0, 0, 0}, {15, 5, 1, 1}, {15, 5000000, 1, 1920, 1072}},
    };
    for (const Case& c : cases) {
        const VideoParameters p = StartShareParameters(c.user, c.receiver, chosen);
        EXPECT_EQ(p.frameRate, c.expected.frameRate);
        EXPECT_EQ(p.bitRate, c.expected.bitRate);
        EXPECT_EQ(p.gop, c.expected.gop);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

TEST(UpdateShareParameters, ReceiverFrameRateWinsUserGopAndBitRateWin)
{
    const FrameSize chosen{1280, 720};
    struct Case {
        VideoParameters user;
        ReceiverVideoRequest receiver;
        VideoParameters expected;
    } cases[] = {
        // The receiver's frame rate wins over the user's; the size is always the chosen one.
        {{60, 8000000, 10, 1920, 1072}, {25, 4, 3, 20}, {25, 8000000, 10, 1280, 720}},
        // No user values: the receiver's gop (any positive value), the default bit rate.
        {{}, {30, 4, 12, 20}, {30, 5000000, 12, 1280, 720}},
        // Signed bytes below 1 give the defaults (200 arrives as -56).
        {{}, {0, 4, -56, -56}, {30, 5000000, 5, 1280, 720}},
    };
    for (const Case& c : cases) {
        const VideoParameters p = UpdateShareParameters(c.user, c.receiver, chosen);
        EXPECT_EQ(p.frameRate, c.expected.frameRate);
        EXPECT_EQ(p.bitRate, c.expected.bitRate);
        EXPECT_EQ(p.gop, c.expected.gop);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

TEST(MergeVideoParameters, KeepsValuesThatAreNotGiven)
{
    const VideoParameters current{30, 5000000, 5, 1920, 1072};
    EXPECT_EQ(MergeVideoParameters(current, {}), current);
    EXPECT_EQ(MergeVideoParameters(current, {0, -1, 0, -1, 0}), current);
    const VideoParameters changed = MergeVideoParameters(current, {15, -1, 2, 1280, -1});
    EXPECT_EQ(changed, (VideoParameters{15, 5000000, 2, 1280, 1072}));
}

} // namespace
