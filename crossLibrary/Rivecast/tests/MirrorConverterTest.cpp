/*
 * Converts pictures of one solid colour and checks a sample from the middle of each plane. Scaling
 * can't change a solid colour, so the expected values come from a short table and no reference
 * scaler is needed. A second test passes frames that can't be filled and expects Convert to return
 * false. The tests allocate the destination frames themselves and free them after use.
 */
#include "mirror/FrameConverter.h"
#include "mirror/TargetSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Returns null when the buffer can't be allocated; otherwise the caller must free the frame.
AVFrame* NewYuvFrame(int width, int height)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 1) < 0)
        av_frame_free(&frame);
    return frame;
}

// Rows are packed at width * 4 bytes with no padding, which suits the Convert calls here that pass
// no stride.
std::vector<uint8_t> Solid(int width, int height, uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 0; // X servers leave the fourth byte 0
    }
    return pixels;
}

struct Colour {
    uint8_t b, g, r;
    int y, u, v; // limited-range BT.601
};

class ConvertSolid : public testing::TestWithParam<Colour> {};

TEST_P(ConvertSolid, GivesTheColoursYuvAtEverySize)
{
    const Colour c = GetParam();
    FrameConverter converter;
    // Up-scaling, down-scaling and an odd row pitch (1366 * 4 is not a multiple of 16).
    const FrameSize sizes[][2] = {{{1366, 768}, {1280, 720}}, {{1920, 1080}, {1920, 1072}}, {{800, 600}, {1280, 720}}};
    // One converter handles all three pairs, so it must cope with source and target sizes that
    // change between calls.
    for (const auto& pair : sizes) {
        const auto pixels = Solid(pair[0].width, pair[0].height, c.b, c.g, c.r);
        AVFrame* frame = NewYuvFrame(pair[1].width, pair[1].height);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(converter.Convert(pixels.data(), pair[0].width, pair[0].height, frame));
        // The middle keeps clear of edge effects. Chroma planes are half size, so at 1280x720 luma
        // is read at (640, 360) and chroma at (320, 180).
        const int cx = frame->width / 2, cy = frame->height / 2;
        // The margin of 2 absorbs rounding: red's exact luma is about 81.5 and the table says 82,
        // so 80 to 84 pass.
        EXPECT_NEAR(frame->data[0][cy * frame->linesize[0] + cx], c.y, 2);
        EXPECT_NEAR(frame->data[1][cy / 2 * frame->linesize[1] + cx / 2], c.u, 2);
        EXPECT_NEAR(frame->data[2][cy / 2 * frame->linesize[2] + cx / 2], c.v, 2);
        av_frame_free(&frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, ConvertSolid, testing::Values(
    Colour{0, 0, 255, 82, 90, 240},    // red
    Colour{0, 255, 0, 145, 54, 34},    // green
    Colour{255, 0, 0, 41, 240, 110},   // blue
    Colour{255, 255, 255, 235, 128, 128},
    Colour{0, 0, 0, 16, 128, 128}));

TEST(FrameConverter, RefusesFramesItCannotFill)
{
    FrameConverter converter;
    const auto pixels = Solid(64, 64, 1, 2, 3);
    // The size is right and the buffer is real, so the format alone is the reason to refuse.
    AVFrame* wrongFormat = av_frame_alloc();
    wrongFormat->format = AV_PIX_FMT_NV12;
    wrongFormat->width = 64;
    wrongFormat->height = 64;
    ASSERT_GE(av_frame_get_buffer(wrongFormat, 1), 0);
    EXPECT_FALSE(converter.Convert(pixels.data(), 64, 64, wrongFormat));
    // Format and size are right here, but without av_frame_get_buffer the plane pointers are null.
    AVFrame* noBuffer = av_frame_alloc();
    noBuffer->format = AV_PIX_FMT_YUV420P;
    noBuffer->width = 64;
    noBuffer->height = 64;
    EXPECT_FALSE(converter.Convert(pixels.data(), 64, 64, noBuffer));
    EXPECT_FALSE(converter.Convert(nullptr, 64, 64, wrongFormat));
    av_frame_free(&wrongFormat);
    av_frame_free(&noBuffer);
}

} // namespace
