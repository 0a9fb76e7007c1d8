#include "mirror/FrameConverter.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// The row loops are what costs, so they are built for AVX2 as well and picked at load time.
// Not under the sanitizers: the thread sanitizer's runtime is not up yet when the loader calls
// the picker, and the others gain nothing from it.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRO_NO_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(KESTRO_NO_CLONES)
#define ROW_LOOP
#else
#define ROW_LOOP __attribute__((target_clones("avx2", "default")))
#endif

namespace {

constexpr int kWeightBits = 14;

// The bicubic kernel of the scaler it replaces (a = -0.6).
double Cubic(double x)
{
    constexpr double a = -0.6;
    x = std::fabs(x);
    if (x < 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

// One output row from Taps source rows.
template <int Taps>
inline __attribute__((always_inline)) void FilterRowBody(const int16_t* weights, const uint8_t* source,
                                                                 int stride, int width, uint8_t* target)
{
    const uint8_t* rows[Taps];
    int16_t w[Taps];
    for (int k = 0; k < Taps; ++k) {
        rows[k] = source + static_cast<ptrdiff_t>(k) * stride;
        w[k] = weights[k];
    }
    for (int x = 0; x < width; ++x) {
        int sum = 1 << (kWeightBits - 1);
        for (int k = 0; k < Taps; ++k)
            sum += w[k] * rows[k][x];
        sum >>= kWeightBits;
        target[x] = static_cast<uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
}

// Luma in 1/64 steps (BT.601, limited range), from 14-bit coefficients: the rounding to whole
// steps is left to the last stage.
constexpr int kLumaBits = 6;
constexpr int kMaxRingTaps = 6;

ROW_LOOP void LumaRow(const uint8_t* bgra, int width, int16_t* luma)
{
    constexpr int red = 4207, green = 8259, blue = 1604; // 0.299, 0.587, 0.114 of 219/255, in 1/16384
    // Whole pixels as words: the loop vectorises, byte loads four apart do not.
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, bgra + 4 * x, 4);
        const int sum = blue * static_cast<int>(pixel & 0xff) + green * static_cast<int>((pixel >> 8) & 0xff) +
                        red * static_cast<int>((pixel >> 16) & 0xff);
        luma[x] = static_cast<int16_t>(((sum + 128) >> 8) + (16 << kLumaBits));
    }
}

ROW_LOOP void LumaToBytes(const int16_t* luma, int width, uint8_t* target)
{
    for (int x = 0; x < width; ++x)
        target[x] = static_cast<uint8_t>((luma[x] + (1 << (kLumaBits - 1))) >> kLumaBits);
}

template <int Taps>
inline __attribute__((always_inline)) void FilterLumaRowBody(const int16_t* weights,
                                                                     const int16_t* const* source, int width,
                                                                     uint8_t* target)
{
    const int16_t* rows[Taps];
    int w[Taps];
    for (int k = 0; k < Taps; ++k) {
        rows[k] = source[k];
        w[k] = weights[k];
    }
    constexpr int shift = kWeightBits + kLumaBits;
    for (int x = 0; x < width; ++x) {
        int sum = 1 << (shift - 1);
        for (int k = 0; k < Taps; ++k)
            sum += w[k] * rows[k][x];
        sum >>= shift;
        target[x] = static_cast<uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
}

// The clones are plain functions around the bodies (clones of templates are not everywhere).
ROW_LOOP void FilterRow4(const int16_t* weights, const uint8_t* source, int stride, int width, uint8_t* target)
{
    FilterRowBody<4>(weights, source, stride, width, target);
}

ROW_LOOP void FilterRow6(const int16_t* weights, const uint8_t* source, int stride, int width, uint8_t* target)
{
    FilterRowBody<6>(weights, source, stride, width, target);
}

ROW_LOOP void FilterLumaRow4(const int16_t* weights, const int16_t* const* source, int width, uint8_t* target)
{
    FilterLumaRowBody<4>(weights, source, width, target);
}

ROW_LOOP void FilterLumaRow6(const int16_t* weights, const int16_t* const* source, int width, uint8_t* target)
{
    FilterLumaRowBody<6>(weights, source, width, target);
}

void FilterLumaRowAnyTaps(const int16_t* weights, int taps, const int16_t* source, int stride, int width,
                          uint8_t* target)
{
    constexpr int shift = kWeightBits + kLumaBits;
    for (int x = 0; x < width; ++x) {
        int sum = 1 << (shift - 1);
        for (int k = 0; k < taps; ++k)
            sum += weights[k] * source[static_cast<ptrdiff_t>(k) * stride + x];
        target[x] = static_cast<uint8_t>(std::clamp(sum >> shift, 0, 255));
    }
}

void FilterRowAnyTaps(const int16_t* weights, int taps, const uint8_t* source, int stride, int width,
                      uint8_t* target)
{
    for (int x = 0; x < width; ++x) {
        int sum = 1 << (kWeightBits - 1);
        for (int k = 0; k < taps; ++k)
            sum += weights[k] * source[static_cast<ptrdiff_t>(k) * stride + x];
        sum >>= kWeightBits;
        target[x] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
    }
}

} // namespace

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter()
{
    Release();
}

bool FrameConverter::Convert(const uint8_t* bgra, int width, int height, int bytesPerRow, AVFrame* target)
{
    if (!bgra || width <= 0 || height <= 0 || bytesPerRow < width * 4 || !target ||
        target->format != AV_PIX_FMT_YUV420P || target->width <= 0 || target->height <= 0 ||
        !target->data[0] || !target->data[1] || !target->data[2])
        return false;
    const bool sameSize = target->width == width && target->height == height;
    if (target->width != width) {
        // A change of width (windows, small screens): the one-pass bicubic scaler.
        scaler = sws_getCachedContext(scaler, width, height, AV_PIX_FMT_BGRA, target->width, target->height,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                                      nullptr);
        if (!scaler)
            return false;
        const uint8_t* const source[1] = {bgra};
        const int strides[1] = {bytesPerRow};
        sws_scale(scaler, source, strides, 0, height, target->data, target->linesize);
        return true;
    }
    // The chroma comes from libyuv's vectorised conversion ("ARGB" there is B, G, R, A in memory;
    // each 2x2 block's colour averaged); its luma, from 8-bit coefficients, is one step off
    // here and there, so the luma is computed apart, finer.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
    if (planesWidth != width || planesHeight != height) {
        // Two rows of libyuv's luma (not used), then the source-sized chroma planes.
        planes.assign(2 * static_cast<size_t>(width) + 2 * chromaBytes, 0);
        luma.assign(width, 0);
        planesWidth = width;
        planesHeight = height;
    }
    uint8_t* u = planes.data() + 2 * static_cast<size_t>(width);
    uint8_t* v = u + chromaBytes;
    if (sameSize) {
        // Two rows at a time, so each source row is read from memory once.
        for (int row = 0; row < height; row += 2) {
            const int rows = std::min(2, height - row);
            const uint8_t* source = bgra + static_cast<ptrdiff_t>(row) * bytesPerRow;
            if (libyuv::ARGBToI420(source, bytesPerRow, planes.data(), width,
                                   target->data[1] + static_cast<ptrdiff_t>(row / 2) * target->linesize[1], 0,
                                   target->data[2] + static_cast<ptrdiff_t>(row / 2) * target->linesize[2], 0,
                                   width, rows) != 0)
                return false;
            for (int k = 0; k < rows; ++k) {
                LumaRow(source + static_cast<ptrdiff_t>(k) * bytesPerRow, width, luma.data());
                LumaToBytes(luma.data(), width,
                            target->data[0] + static_cast<ptrdiff_t>(row + k) * target->linesize[0]);
            }
        }
        return true;
    }
    // Only the height changes (1080 -> 1072 rows at 1080p): a bicubic filter down the columns.
    const int targetChromaHeight = (target->height + 1) / 2;
    if (lumaRows.from != height || lumaRows.to != target->height) {
        MakeRowFilter(height, target->height, &lumaRows);
        MakeRowFilter(chromaHeight, targetChromaHeight, &chromaRows);
    }
    if (!ResampleLuma(lumaRows, bgra, bytesPerRow, width, target->data[0], target->linesize[0]))
        return false;
    ResampleRows(chromaRows, u, chromaWidth, chromaWidth, target->data[1], target->linesize[1]);
    ResampleRows(chromaRows, v, chromaWidth, chromaWidth, target->data[2], target->linesize[2]);
    return true;
}

void FrameConverter::MakeRowFilter(int from, int to, RowFilter* filter)
{
    const double scale = static_cast<double>(from) / to;
    // Shrinking widens the kernel to keep aliasing out; for a shrink of a few rows that only
    // costs taps, so below 10 % the kernel keeps its width.
    const double stretch = scale < 1.1 ? 1.0 : scale;
    const int taps = std::min(from, 2 * static_cast<int>(std::ceil(2 * stretch)));
    filter->from = from;
    filter->to = to;
    filter->taps = taps;
    filter->firstRow.assign(to, 0);
    filter->weights.assign(static_cast<size_t>(to) * taps, 0);
    std::vector<double> raw(taps), folded(taps);
    for (int row = 0; row < to; ++row) {
        const double centre = (row + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::floor(centre)) - taps / 2 + 1;
        double sum = 0;
        for (int k = 0; k < taps; ++k) {
            raw[k] = Cubic((first + k - centre) / stretch);
            sum += raw[k];
        }
        // Rows beyond the edges repeat the edge row: their weight goes to it.
        const int start = std::clamp(first, 0, from - taps);
        std::fill(folded.begin(), folded.end(), 0.0);
        for (int k = 0; k < taps; ++k)
            folded[std::clamp(first + k, 0, from - 1) - start] += raw[k] / sum;
        int16_t* weights = &filter->weights[static_cast<size_t>(row) * taps];
        int total = 0, largest = 0;
        for (int k = 0; k < taps; ++k) {
            weights[k] = static_cast<int16_t>(std::lround(folded[k] * (1 << kWeightBits)));
            total += weights[k];
            if (std::abs(weights[k]) > std::abs(weights[largest]))
                largest = k;
        }
        // The weights sum to exactly one, so flat areas stay flat.
        weights[largest] = static_cast<int16_t>(weights[largest] + (1 << kWeightBits) - total);
        filter->firstRow[row] = start;
    }
}

void FrameConverter::ResampleRows(const RowFilter& filter, const uint8_t* source, int sourceStride, int width,
                                  uint8_t* target, int targetStride)
{
    for (int row = 0; row < filter.to; ++row) {
        const int16_t* weights = &filter.weights[static_cast<size_t>(row) * filter.taps];
        const uint8_t* from = source + static_cast<ptrdiff_t>(filter.firstRow[row]) * sourceStride;
        uint8_t* to = target + static_cast<ptrdiff_t>(row) * targetStride;
        switch (filter.taps) {
        case 4:
            FilterRow4(weights, from, sourceStride, width, to);
            break;
        case 6:
            FilterRow6(weights, from, sourceStride, width, to);
            break;
        default:
            FilterRowAnyTaps(weights, filter.taps, from, sourceStride, width, to);
            break;
        }
    }
}

bool FrameConverter::ResampleLuma(const RowFilter& filter, const uint8_t* bgra, int bytesPerRow, int width,
                                  uint8_t* target, int targetStride)
{
    // Source rows are turned into fine luma as the filter reaches them, into a ring of rows that
    // stays in the cache (a wide filter gets the whole plane); the chroma of each pair of rows is
    // taken at the same time, while the rows are in the cache.
    const bool ring = filter.taps <= kMaxRingTaps;
    const int slots = ring ? filter.taps : filter.from;
    if (luma.size() < static_cast<size_t>(slots) * width)
        luma.assign(static_cast<size_t>(slots) * width, 0);
    const int chromaWidth = (width + 1) / 2;
    uint8_t* scratch = planes.data();
    uint8_t* u = planes.data() + 2 * static_cast<size_t>(width);
    uint8_t* v = u + static_cast<size_t>(chromaWidth) * ((filter.from + 1) / 2);
    int converted = 0; // source rows [0, converted) done
    int chromaDone = 0; // and the chroma of rows [0, chromaDone)
    const int16_t* rows[kMaxRingTaps];
    for (int row = 0; row < filter.to; ++row) {
        const int first = filter.firstRow[row];
        converted = std::max(converted, first);
        for (; converted < first + filter.taps; ++converted) {
            const uint8_t* source = bgra + static_cast<ptrdiff_t>(converted) * bytesPerRow;
            for (; chromaDone <= converted; chromaDone += 2) {
                const int pair = std::min(2, filter.from - chromaDone);
                if (libyuv::ARGBToI420(bgra + static_cast<ptrdiff_t>(chromaDone) * bytesPerRow, bytesPerRow, scratch,
                                       width, u + static_cast<size_t>(chromaDone / 2) * chromaWidth, 0,
                                       v + static_cast<size_t>(chromaDone / 2) * chromaWidth, 0, width, pair) != 0)
                    return false;
            }
            LumaRow(source, width, luma.data() + static_cast<size_t>(converted % slots) * width);
        }
        const int16_t* weights = &filter.weights[static_cast<size_t>(row) * filter.taps];
        uint8_t* to = target + static_cast<ptrdiff_t>(row) * targetStride;
        if (!ring) {
            FilterLumaRowAnyTaps(weights, filter.taps, luma.data() + static_cast<size_t>(first) * width, width, width,
                                 to);
            continue;
        }
        for (int k = 0; k < filter.taps; ++k)
            rows[k] = luma.data() + static_cast<size_t>((first + k) % slots) * width;
        if (filter.taps == 4)
            FilterLumaRow4(weights, rows, width, to);
        else if (filter.taps == 6)
            FilterLumaRow6(weights, rows, width, to);
        else
            FilterLumaRowAnyTaps(weights, filter.taps, rows[0], width, width, to); // one tap per row
    }
    // Rows no output row reaches still have chroma.
    for (; chromaDone < filter.from; chromaDone += 2) {
        const int pair = std::min(2, filter.from - chromaDone);
        if (libyuv::ARGBToI420(bgra + static_cast<ptrdiff_t>(chromaDone) * bytesPerRow, bytesPerRow, scratch, width,
                               u + static_cast<size_t>(chromaDone / 2) * chromaWidth, 0,
                               v + static_cast<size_t>(chromaDone / 2) * chromaWidth, 0, width, pair) != 0)
            return false;
    }
    return true;
}

void FrameConverter::Release()
{
    sws_freeContext(scaler);
    scaler = nullptr;
    planes.clear();
    planes.shrink_to_fit();
    luma.clear();
    luma.shrink_to_fit();
    planesWidth = planesHeight = 0;
    lumaRows = {};
    chromaRows = {};
}
