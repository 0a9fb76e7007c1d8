// The conversion against a high-quality scaler: no worse than the one-pass bicubic scaler it
// replaced, and exact where nothing is scaled.
#include "mirror/FrameConverter.h"
#include "mirror/TargetSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// A BGRA test image that owns its bytes. Rows lie stride bytes apart, so every reader must step by
// stride and not by width * 4.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bgra;
    // The offset is computed in size_t and nothing is range-checked, so x and y must lie inside
    // the picture. With width 1001 the stride is 4068, and Pixel(2, 1) is byte 4068 + 8 = 4076.
    uint8_t* Pixel(int x, int y) { return &bgra[static_cast<size_t>(y) * stride + x * 4]; }
};

// Rows padded beyond the width, as a shared-memory image may have them; the fourth byte is 0.
Picture NewPicture(int width, int height)
{
    Picture p{width, height, width * 4 + 64, {}};
    // The painters overwrite only the pixels, so the 64 bytes after each row stay 0xee. A
    // converter that took the padding for picture would blend this light grey into its output and
    // lose decibels.
    p.bgra.assign(static_cast<size_t>(p.stride) * height, 0xee);
    return p;
}

// Dark strokes one to three pixels wide on a light page, with coloured headings.
Picture TextLike(int width, int height)
{
    Picture p = NewPicture(width, height);
    // The fixed seed gives the same strokes on each run, which keeps the measured decibels
    // comparable between runs.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.Pixel(x, y);
            px[0] = px[1] = px[2] = 250;
            px[3] = 0;
        }
    for (int line = 8; line + 14 < height; line += 18) {
        const bool heading = line % 144 == 8;
        for (int x = 4; x + 8 < width; x += 7) {
            if (random() % 6 == 0)
                continue; // a space
            // One random number serves as the bit pattern of a whole 6x12 glyph.
            const int glyph = static_cast<int>(random());
            for (int dy = 0; dy < 12; ++dy)
                for (int dx = 0; dx < 6; ++dx) {
                    // The 72 cells share 31 bits, so cell 31 (dy 5, dx 1) uses bit 0 again. Column
                    // 0 and row 11 are inked whatever the bits say, so each glyph has a solid stem
                    // and base line.
                    if (!((glyph >> ((dy * 6 + dx) % 31)) & 1) && dx != 0 && dy != 11)
                        continue;
                    uint8_t* px = p.Pixel(x + dx, line + dy);
                    px[0] = heading ? 160 : 20;
                    px[1] = heading ? 40 : 20;
                    px[2] = heading ? 10 : 20;
                }
        }
    }
    return p;
}

// Smooth shading, a soft texture and an object's sharp edge, with mild noise.
Picture VideoLike(int width, int height)
{
    Picture p = NewPicture(width, height);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const double texture = 40 * std::sin(x * 0.07 + std::sin(y * 0.05) * 2) * std::cos(y * 0.09);
            // A disc centred 60% across and 40% down. At 1280x720 that is the point (768, 288)
            // with a radius of 108 pixels.
            const bool inside = std::hypot(x - width * 0.6, y - height * 0.4) < height * 0.15;
            uint8_t* px = p.Pixel(x, y);
            // Clamping has to come before the cast, because converting an out-of-range double to
            // uint8_t is undefined. Red inside the disc can reach 230 + 40 + 3 = 273, which
            // becomes 255.
            auto clamp = [](double c) { return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
            px[0] = clamp((inside ? 40 : 200 * v) + texture + noise(random));
            px[1] = clamp((inside ? 200 : 120 + 60 * u) + texture + noise(random));
            px[2] = clamp((inside ? 230 : 220 * u) - texture + noise(random));
            px[3] = 0;
        }
    return p;
}

// The caller owns the frame. If the buffer can't be allocated, av_frame_free also clears the
// pointer, so the result is null. Rows may be padded for the 32-byte alignment, so readers must go
// by linesize.
AVFrame* NewYuvFrame(FrameSize size)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width;
    frame->height = size.height;
    if (av_frame_get_buffer(frame, 32) < 0)
        av_frame_free(&frame);
    return frame;
}

// A conversion by swscale straight from BGRA.
AVFrame* Scaled(const Picture& p, FrameSize size, int flags)
{
    AVFrame* frame = NewYuvFrame(size);
    SwsContext* context = sws_getContext(p.width, p.height, AV_PIX_FMT_BGRA, size.width, size.height,
                                         AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
    const uint8_t* source[1] = {p.bgra.data()};
    const int stride[1] = {p.stride};
    sws_scale(context, source, stride, 0, p.height, frame->data, frame->linesize);
    sws_freeContext(context);
    return frame;
}

// Compares the luma planes only, and both frames must have the same size. Each plane is stepped by
// its own linesize, since the two may be padded differently.
double PsnrY(const AVFrame* a, const AVFrame* b)
{
    double squares = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            const int d = a->data[0][y * a->linesize[0] + x] - b->data[0][y * b->linesize[0] + x];
            squares += d * d;
        }
    const double mse = squares / (static_cast<double>(a->width) * a->height);
    // Equal planes would divide by zero, so they score a fixed 99. A mean squared error of 1 gives
    // about 48 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct SizeCase {
    const char* name;
    FrameSize source;
    FrameSize target;
};

class ConverterQuality : public testing::TestWithParam<SizeCase> {};

TEST_P(ConverterQuality, IsWithinHalfADecibelOfTheBicubicScalerAgainstLanczos)
{
    const SizeCase c = GetParam();
    // The same converter takes both pictures in turn, so the second conversion also checks that
    // nothing of the first is left behind.
    FrameConverter converter;
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "video");
        const Picture p = text ? TextLike(c.source.width, c.source.height) : VideoLike(c.source.width, c.source.height);
        AVFrame* reference = Scaled(p, c.target, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP);
        AVFrame* bicubic = Scaled(p, c.target, SWS_BICUBIC | SWS_FULL_CHR_H_INP);
        AVFrame* ours = NewYuvFrame(c.target);
        ASSERT_TRUE(converter.Convert(p.bgra.data(), p.width, p.height, p.stride, ours));
        // Both results are scored against the same Lanczos frame, so the bicubic score sets the
        // bar for each picture and size.
        const double before = PsnrY(bicubic, reference), now = PsnrY(ours, reference);
        RecordProperty(text ? "text_dB" : "video_dB", std::to_string(now) + " (was " + std::to_string(before) + ")");
        // At equal sizes a fixed floor applies: 60 dB is a mean squared error of 0.065, or about
        // one pixel in 15 off by one step. Otherwise the bar is relative, so a bicubic score of
        // 42.0 dB demands at least 41.5.
        if (c.source == c.target) // both exact: only rounding ties differ
            EXPECT_GE(now, 60.0) << "ours " << now << " dB";
        else
            EXPECT_GE(now, before - 0.5) << "bicubic " << before << " dB, ours " << now << " dB";
        av_frame_free(&reference);
        av_frame_free(&bicubic);
        av_frame_free(&ours);
    }
}

// The lambda turns each case's name into the test's suffix, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Sizes, ConverterQuality,
                         testing::Values(SizeCase{"Screen1080", {1920, 1080}, {1920, 1072}},
                                         SizeCase{"Unscaled720", {1280, 720}, {1280, 720}},
                                         SizeCase{"OddWindow", {1001, 667}, ResizeTargetSize({1920, 1072}, {1001, 667})},
                                         SizeCase{"Portrait", {1080, 1920}, ResizeTargetSize({1072, 1920}, {1080, 1920})},
                                         SizeCase{"ScreenUp", {1366, 768}, {1280, 720}}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

int Clamp8(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

TEST(ConverterQuality, UnscaledIsTheExactColourConversion)
{
    // BT.601 limited range: luma of each pixel rounded to the nearest step, chroma of each 2x2
    // block's mean colour within a step.
    for (const FrameSize size : {FrameSize{1280, 720}, FrameSize{333, 101}}) {
        const Picture p = VideoLike(size.width, size.height);
        FrameConverter converter;
        AVFrame* frame = NewYuvFrame(size);
        ASSERT_TRUE(converter.Convert(p.bgra.data(), p.width, p.height, p.stride, frame));
        int lumaOff = 0, chromaOff = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const uint8_t* px = &p.bgra[static_cast<size_t>(y) * p.stride + x * 4];
                // The three weights add up to 219, so white gives 16 + 219 = 235 and black gives
                // 16.
                const double luma = 16 + (65.481 * px[2] + 128.553 * px[1] + 24.966 * px[0]) / 255;
                // The extra 1/32 lets near-ties round either way: for an exact luma of 100.52,
                // both 100 and 101 pass.
                lumaOff += std::fabs(frame->data[0][y * frame->linesize[0] + x] - luma) > 0.5 + 1.0 / 32;
                // Chroma is checked once per 2x2 block, at its top-left pixel.
                if (y % 2 || x % 2)
                    continue;
                int b = 0, g = 0, r = 0, n = 0;
                // Blocks at an odd edge are cut short. At 333x101 the last column's blocks have
                // two pixels and the corner block has one, so n counts what was really summed.
                for (int dy = 0; dy < 2 && y + dy < size.height; ++dy)
                    for (int dx = 0; dx < 2 && x + dx < size.width; ++dx, ++n) {
                        const uint8_t* q = &p.bgra[static_cast<size_t>(y + dy) * p.stride + (x + dx) * 4];
                        b += q[0], g += q[1], r += q[2];
                    }
                // Adding n / 2 rounds the mean to nearest: a sum of 10 over 4 pixels gives (10 +
                // 2) / 4 = 3.
                b = (b + n / 2) / n, g = (g + n / 2) / n, r = (r + n / 2) / n;
                // 0x8080 is 128 * 256 for the chroma midpoint plus 128 for rounding. Any grey
                // cancels the weights and gives 128, and pure blue gives (28560 + 32896) >> 8 =
                // 240.
                const int u = Clamp8((112 * b - 74 * g - 38 * r + 0x8080) >> 8);
                const int v = Clamp8((112 * r - 94 * g - 18 * b + 0x8080) >> 8);
                chromaOff += std::abs(frame->data[1][y / 2 * frame->linesize[1] + x / 2] - u) > 1;
                chromaOff += std::abs(frame->data[2][y / 2 * frame->linesize[2] + x / 2] - v) > 1;
            }
        EXPECT_EQ(lumaOff, 0) << size.width << "x" << size.height;
        EXPECT_EQ(chromaOff, 0) << size.width << "x" << size.height;
        av_frame_free(&frame);
    }
}

} // namespace
