/*
 * Works out the size and encoder values of a share from what the user set, what the receiver asked
 * for and fixed defaults. ShareSizeForResolutionCode turns the receiver's code and the screen size
 * into a frame size, which callers can pass as the chosen size to the start and update functions.
 * In the user's values, anything below 1 means not set.
 */
#include "session/ShareParameters.h"

#include "EngineLog.h"

#include <algorithm>
#include <iterator>

namespace {

struct ResolutionStep {
    int code;
    int longSide;
    int shortSide;
    const char* check;
};

// From the largest down; a code starts at its own row.
constexpr ResolutionStep kResolutionSteps[] = {
    {7, 3840, 2160, "Check 4k.\n"},
    {6, 2560, 1440, "Check 2k.\n"},
    {5, 1920, 1080, "Check 1k.\n"},
    {4, 1280, 720, "Check 720p.\n"},
    {3, 854, 480, "Check 480p.\n"},
    {2, 640, 360, "Check 360p.\n"},
    {1, 426, 240, "Check 240p.\n"},
};

// The receiver sends its bit rate as one byte: only a value that is a real bit rate is used.
constexpr int kLowestReceiverBitRate = 1000000;

} // namespace

FrameSize ShareSizeForResolutionCode(int resolutionCode, int screenWidth, int screenHeight)
{
    const int longer = std::max(screenWidth, screenHeight);
    FrameSize size{1920, 1080};
    bool found = false;
    if (resolutionCode >= 1 && resolutionCode <= 7) {
        const auto first = std::find_if(std::begin(kResolutionSteps), std::end(kResolutionSteps),
                                        [&](const ResolutionStep& s) { return s.code == resolutionCode; });
        // Steps down from the requested row until the screen's longer side can fill it: code 5 on
        // a 1366x768 screen fails 1920, passes 1280 and gives 1280x720. A larger screen never
        // raises the size above the code's own row.
        for (auto step = first; step != std::end(kResolutionSteps); ++step) {
            WriteLog(step->check, 3);
            if (longer >= step->longSide) {
                size = {step->longSide, step->shortSide};
                found = true;
                break;
            }
        }
    }
    // An unknown code, or a longer side under 426, keeps the 1920x1080 set at the top.
    if (!found)
        WriteLog("Not Check Any Resolution.\n", 3);
    // The table is landscape, so a 1080x1920 screen with code 7 matches 1920x1080 and is turned to
    // 1080x1920.
    if (screenWidth < screenHeight)
        std::swap(size.width, size.height);
    return {CutToMultipleOf16(size.width), CutToMultipleOf16(size.height)};
}

VideoParameters StartShareParameters(const VideoParameters& user, const ReceiverVideoRequest& receiver, FrameSize chosen)
{
    VideoParameters p;
    // The receiver's rate must exceed 1000000; exactly that value still falls through to the
    // default.
    p.bitRate = user.bitRate >= 1 ? user.bitRate
                : receiver.bitRate > kLowestReceiverBitRate ? receiver.bitRate
                                                            : kDefaultShareBitRate;
    p.gop = user.gop >= 1 ? user.gop : receiver.gop >= 1 && receiver.gop <= 9 ? receiver.gop : kDefaultShareGop;
    // Width and height are chosen separately, so a user width alone is combined with the chosen
    // height.
    p.width = user.width >= 1 ? user.width : chosen.width;
    p.height = user.height >= 1 ? user.height : chosen.height;
    p.frameRate = user.frameRate > 0 ? user.frameRate : receiver.frameRate;
    if (p.frameRate < 1)
        p.frameRate = kDefaultShareFrameRate;
    return p;
}

VideoParameters UpdateShareParameters(const VideoParameters& user, const ReceiverVideoRequest& receiver, FrameSize chosen)
{
    VideoParameters p;
    // Any receiver value from 1 up counts here, while the start accepts only 1 to 9: a 30 is used
    // here but gives the default there.
    p.gop = user.gop >= 1 ? user.gop : receiver.gop;
    if (p.gop < 1)
        p.gop = kDefaultShareGop;
    // The user's frame rate and size play no part in an update.
    p.frameRate = receiver.frameRate >= 1 ? receiver.frameRate : kDefaultShareFrameRate;
    p.bitRate = user.bitRate >= 1 ? user.bitRate
                : receiver.bitRate > kLowestReceiverBitRate ? receiver.bitRate
                                                            : kDefaultShareBitRate;
    p.width = chosen.width;
    p.height = chosen.height;
    return p;
}

VideoParameters MergeVideoParameters(const VideoParameters& current, const VideoParameters& given)
{
    // Starts from the current values, so a field given as zero or less stays as it was.
    VideoParameters p = current;
    if (given.frameRate >= 1)
        p.frameRate = given.frameRate;
    if (given.bitRate >= 1)
        p.bitRate = given.bitRate;
    if (given.gop >= 1)
        p.gop = given.gop;
    if (given.width >= 1)
        p.width = given.width;
    if (given.height >= 1)
        p.height = given.height;
    return p;
}
