// Prints OpenH264 encode time per frame (median and 95th percentile) with the engine's
// encoder settings, for three kinds of screen content at the two usual encode sizes.
// Usage: encoder_bench [frames per case, default 150]
#include "media/OpenH264Encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace {

// Planar 4:2:0 frame without row padding: y holds width * height bytes, u and v a quarter of that
// each. Row strides are therefore width for y and width / 2 for u and v, which is what Run passes
// to the encoder.
struct Picture {
    int width;
    int height;
    std::vector<uint8_t> y, u, v;
};

enum class Content { Still, ScrollingText, Moving };

const char* Name(Content c)
{
    switch (c) {
    case Content::Still:
        return "still";
    case Content::ScrollingText:
        return "scrolling-text";
    case Content::Moving:
        return "moving";
    }
    return "";
}

// Rows of pseudo-glyphs: dark strokes on a light page, like a document.
uint8_t TextLuma(int col, int row)
{
    const int line = row / 20;
    const int inLine = row % 20;
    // Rows 0-3 and 16-19 of each 20-row line stay blank, leaving 12 rows for the glyph.
    if (inLine < 4 || inLine > 15)
        return 235;
    const int glyph = col / 9;
    const uint32_t seed = static_cast<uint32_t>(line * 7919 + glyph * 104729);
    if ((seed >> 3) % 7 == 0) // word gap
        return 235;
    const uint32_t bits = seed * 2654435761u;
    // A glyph is 9 columns by 4 bands of 3 rows, so bit runs from 0 to 35; the modulo below makes
    // 32 to 35 reuse bits 0 to 3.
    const int bit = (col % 9) + 9 * ((inLine - 4) / 3);
    return (bits >> (bit % 32)) & 1 ? 30 : 235;
}

void Render(Picture& p, Content content, int frame)
{
    const int w = p.width, h = p.height;
    switch (content) {
    case Content::Still:
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                p.y[row * w + col] = col < w / 5 ? 60 : TextLuma(col, row);
        break;
    case Content::ScrollingText: {
        // The text moves up 6 rows per frame while the left fifth of the picture stays a fixed
        // flat panel.
        const int scroll = frame * 6;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                p.y[row * w + col] = col < w / 5 ? 60 : TextLuma(col, row + scroll);
        break;
    }
    case Content::Moving: {
        // Seeding from the frame number makes the noise differ between frames yet repeat exactly
        // from run to run.
        uint32_t noise = 12345u + static_cast<uint32_t>(frame) * 977u;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                noise = noise * 1664525u + 1013904223u;
                const int wave = ((col + frame * 13) ^ (row + frame * 7)) & 0xFF;
                // The top five noise bits add 0 to 31, so luma stays between 16 and (765 + 31) / 4
                // + 16 = 215 and the cast cannot wrap.
                p.y[row * w + col] = static_cast<uint8_t>((wave * 3 + (noise >> 27)) / 4 + 16);
            }
        break;
    }
    }
    for (int row = 0; row < h / 2; ++row)
        for (int col = 0; col < w / 2; ++col) {
            const bool moving = content == Content::Moving;
            p.u[row * w / 2 + col] = static_cast<uint8_t>(moving ? (col + frame * 5) & 0xFF : 128);
            p.v[row * w / 2 + col] = static_cast<uint8_t>(moving ? (row + frame * 3) & 0xFF : 128);
        }
}

// Figures for one content at one size. Warm-up frames count in none of them.
struct Result {
    double medianMs;
    double p95Ms;
    int packets;
    int emptyFrames;
    double megabitsPerSecond;
};

Result Run(int width, int height, Content content, int frames)
{
    Picture picture{width, height, std::vector<uint8_t>(width * height), std::vector<uint8_t>(width * height / 4),
                    std::vector<uint8_t>(width * height / 4)};
    // Each case gets its own encoder, so no encoder state carries over from the previous content
    // or size.
    OpenH264Encoder encoder;
    // The pipeline's defaults: 30 frames/s, 5 s key-frame interval, 5 Mbit/s.
    encoder.Init(width, height, 30.0f, 5, 5000000);
    if (!encoder.Exists()) {
        std::fprintf(stderr, "no OpenH264 encoder\n");
        std::exit(1);
    }
    const int warmUp = 10;
    std::vector<double> times;
    Result result{0, 0, 0, 0, 0};
    int64_t bytes = 0;
    for (int frame = 0; frame < frames + warmUp; ++frame) {
        Render(picture, content, frame);
        // The clock starts after Render, so drawing the test picture is not part of the encode
        // time.
        const auto start = std::chrono::steady_clock::now();
        uint8_t* packet = nullptr;
        int size = encoder.EncodeFrame(&packet, width, height, picture.y.data(), width, picture.u.data(), width / 2,
                                       picture.v.data(), width / 2);
        const bool empty = size == 0;
        int64_t frameBytes = 0;
        int framePackets = 0;
        // One frame can yield several packets. Each is released with free before NextPacket
        // replaces the pointer, and the whole drain counts as encode time.
        while (size > 0) {
            frameBytes += size;
            ++framePackets;
            std::free(packet);
            size = encoder.NextPacket(&packet);
        }
        const auto end = std::chrono::steady_clock::now();
        if (frame < warmUp)
            continue;
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        result.packets += framePackets;
        result.emptyFrames += empty ? 1 : 0;
        bytes += frameBytes;
    }
    std::sort(times.begin(), times.end());
    // times holds one entry per measured frame, so frames must be at least 1; main guarantees 10.
    // With 150 frames the median is entry 75 and the 95th percentile entry 142.
    result.medianMs = times[times.size() / 2];
    result.p95Ms = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    // Assumes playback at 30 frames/s, not the speed of the run: 150 frames span 5 s, so 3,125,000
    // bytes give 5 Mbit/s.
    result.megabitsPerSecond = double(bytes) * 8.0 / (double(frames) / 30.0) / 1e6;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument parses as 0 and is raised to 10.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 150;
    std::printf("OpenH264 encode time per frame, %d frames per case (after 10 warm-up frames)\n", frames);
    std::printf("%-10s %-15s %10s %10s %8s %8s %10s\n", "size", "content", "median ms", "p95 ms", "packets",
                "skipped", "Mbit/s@30");
    // Both heights are multiples of the 16-pixel H.264 macroblock: 720 = 45 * 16 and 1072 = 67 *
    // 16.
    const int sizes[][2] = {{1280, 720}, {1920, 1072}};
    for (const auto& size : sizes)
        for (Content content : {Content::Still, Content::ScrollingText, Content::Moving}) {
            const Result r = Run(size[0], size[1], content, frames);
            char label[32];
            std::snprintf(label, sizeof label, "%dx%d", size[0], size[1]);
            std::printf("%-10s %-15s %10.2f %10.2f %8d %8d %10.2f\n", label, Name(content), r.medianMs, r.p95Ms,
                        r.packets, r.emptyFrames, r.megabitsPerSecond);
        }
    return 0;
}
