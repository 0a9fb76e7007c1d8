// The video parameters of a share, chosen from what the receiver asked for, what the user set
// and the screen. Pure functions, so the rules are tested on their own.
#pragma once

#include "mirror/TargetSize.h"

// Frame rate, bit rate, group of pictures and size; -1 (or any value below 1) means not set.
struct VideoParameters {
    int frameRate = -1;
    int bitRate = -1;
    int gop = -1;
    int width = -1;
    int height = -1;
    bool operator==(const VideoParameters& o) const
    {
        return frameRate == o.frameRate && bitRate == o.bitRate && gop == o.gop && width == o.width && height == o.height;
    }
    bool operator!=(const VideoParameters& o) const { return !(*this == o); }
};

// The four values a receiver sends with an accepted start or an update request.
struct ReceiverVideoRequest {
    int frameRate = 0;
    int resolutionCode = 0;
    int gop = 0;
    int bitRate = 0;
};

constexpr int kDefaultShareFrameRate = 30;
constexpr int kDefaultShareGop = 5;
constexpr int kDefaultShareBitRate = 5000000;

// The encode size for a resolution code (1 240p ... 7 2160p) on a screen: the largest size from
// the code's own downwards that the screen's longer side reaches, 1920x1080 when none does or
// the code is unknown; turned for a portrait screen, both sides cut down to multiples of 16.
// Logs each size it tries.
FrameSize ShareSizeForResolutionCode(int resolutionCode, int screenWidth, int screenHeight);

// The parameters a share starts with once the receiver accepted it: the user's values where
// set, else the receiver's where usable, else the defaults; the size from chosen.
VideoParameters StartShareParameters(const VideoParameters& user, const ReceiverVideoRequest& receiver, FrameSize chosen);

// The parameters the receiver's update request asks for: its frame rate wins over the user's,
// the user's group of pictures and bit rate win over the receiver's, the size from chosen.
VideoParameters UpdateShareParameters(const VideoParameters& user, const ReceiverVideoRequest& receiver, FrameSize chosen);

// current with every value of given that is set (at least 1) put in its place.
VideoParameters MergeVideoParameters(const VideoParameters& current, const VideoParameters& given);
