#include "mirror/FrameConverter.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRO_X86 1
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// The row loops are what costs: the unscaled path's are built for AVX2 as well and picked at
// load time, the others written for AVX2 and picked at run time. No clones under the
// sanitizers: the thread sanitizer's runtime is not up yet when the loader calls the picker.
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

// Luma in 1/64 steps (BT.601, limited range), from 14-bit coefficients: the rounding to whole
// steps is left to the last stage.
constexpr int kLumaBits = 6;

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

// The vertical filter of the planes in 16-bit words: each row is taken in 1/64 steps (luma as it
// is kept, chroma bytes shifted up), each tap's product rounded to 1/32 of a step as the
// vector multiply does it (its rounding high half), the sum rounded to whole steps. The plain
// loop and the vector one give the same bytes.
inline int RoundedProduct(int value, int weight)
{
    return (value * weight + (1 << 14)) >> 15;
}

template <typename Row>
void FilterWordsPlain(const int16_t* weights, const Row* const* rows, int taps, int width, uint8_t* target)
{
    constexpr int up = std::is_same_v<Row, uint8_t> ? kLumaBits : 0;
    for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int k = 0; k < taps; ++k)
            sum += RoundedProduct(static_cast<int>(rows[k][x]) << up, weights[k]);
        sum = static_cast<int16_t>(sum); // as the vector's 16-bit sum
        target[x] = static_cast<uint8_t>(std::clamp((sum + 16) >> 5, 0, 255));
    }
}

#if KESTRO_X86
template <typename Row, int Taps>
__attribute__((target("avx2"))) void FilterWordsAvx2(const int16_t* weights, const Row* const* rows, int width,
                                                     uint8_t* target)
{
    __m256i w[Taps];
    for (int k = 0; k < Taps; ++k)
        w[k] = _mm256_set1_epi16(weights[k]);
    const __m256i half = _mm256_set1_epi16(16);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i sums[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int k = 0; k < Taps; ++k) {
            __m256i lo, hi;
            if constexpr (std::is_same_v<Row, uint8_t>) {
                const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
                lo = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)), kLumaBits);
                hi = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)), kLumaBits);
            } else {
                lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
                hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x + 16));
            }
            sums[0] = _mm256_add_epi16(sums[0], _mm256_mulhrs_epi16(lo, w[k]));
            sums[1] = _mm256_add_epi16(sums[1], _mm256_mulhrs_epi16(hi, w[k]));
        }
        const __m256i a = _mm256_srai_epi16(_mm256_add_epi16(sums[0], half), 5);
        const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(sums[1], half), 5);
        // The pack works per 128-bit lane: put the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x), packed);
    }
    if (x < width) {
        const Row* rest[Taps];
        for (int k = 0; k < Taps; ++k)
            rest[k] = rows[k] + x;
        FilterWordsPlain(weights, rest, Taps, width - x, target + x);
    }
}

// Luma of eight pixels at a time: blue and red, green and the ignored byte, as word pairs
// multiplied and summed in one step each; the same sum as the plain loop.
__attribute__((target("avx2"))) void LumaRowAvx2(const uint8_t* bgra, int width, int16_t* luma)
{
    constexpr int red = 4207, green = 8259, blue = 1604;
    const __m256i blueRed = _mm256_set1_epi32(red << 16 | blue);
    const __m256i greenOnly = _mm256_set1_epi32(green);
    const __m256i lowBytes = _mm256_set1_epi16(0x00ff);
    const __m256i rounding = _mm256_set1_epi32(128);
    const __m256i black = _mm256_set1_epi16(16 << kLumaBits);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i sums[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 4 * (x + 8 * half)));
            const __m256i br = _mm256_and_si256(pixels, lowBytes);
            const __m256i ga = _mm256_srli_epi16(pixels, 8);
            const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, blueRed), _mm256_madd_epi16(ga, greenOnly));
            sums[half] = _mm256_srai_epi32(_mm256_add_epi32(sum, rounding), 8);
        }
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(sums[0], sums[1]), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), _mm256_add_epi16(words, black));
    }
    for (; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, bgra + 4 * x, 4);
        const int sum = blue * static_cast<int>(pixel & 0xff) + green * static_cast<int>((pixel >> 8) & 0xff) +
                        red * static_cast<int>((pixel >> 16) & 0xff);
        luma[x] = static_cast<int16_t>(((sum + 128) >> 8) + (16 << kLumaBits));
    }
}

// The thread sanitizer's build takes the plain loops, so that the tests run both kinds (the
// address sanitizer's checks the vector loops' reads and writes).
#if defined(__SANITIZE_THREAD__)
#define KESTRO_PLAIN_LOOPS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRO_PLAIN_LOOPS 1
#endif
#endif

bool HaveAvx2()
{
#if defined(KESTRO_PLAIN_LOOPS)
    return false;
#else
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#endif
}
#else
bool HaveAvx2()
{
    return false;
}
#endif

template <typename Row>
void FilterWords(const int16_t* weights, const Row* const* rows, int taps, int width, uint8_t* target)
{
#if KESTRO_X86
    if (HaveAvx2()) {
        if (taps == 4)
            return FilterWordsAvx2<Row, 4>(weights, rows, width, target);
        if (taps == 6)
            return FilterWordsAvx2<Row, 6>(weights, rows, width, target);
    }
#endif
    FilterWordsPlain(weights, rows, taps, width, target);
}

void Luma(const uint8_t* bgra, int width, int16_t* luma)
{
#if KESTRO_X86
    if (HaveAvx2())
        return LumaRowAvx2(bgra, width, luma);
#endif
    LumaRow(bgra, width, luma);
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
                Luma(source + static_cast<ptrdiff_t>(k) * bytesPerRow, width, luma.data());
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
    if (!ResampleScaled(bgra, bytesPerRow, width, target))
        return false;
    if (chromaRows.taps > kMaxRingTaps) {
        ResampleRows(chromaRows, u, chromaWidth, chromaWidth, target->data[1], target->linesize[1]);
        ResampleRows(chromaRows, v, chromaWidth, chromaWidth, target->data[2], target->linesize[2]);
    }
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
        if (filter.taps > kMaxRingTaps) {
            FilterRowAnyTaps(weights, filter.taps, from, sourceStride, width, to);
            continue;
        }
        const uint8_t* rows[kMaxRingTaps];
        for (int k = 0; k < filter.taps; ++k)
            rows[k] = from + static_cast<ptrdiff_t>(k) * sourceStride;
        FilterWords(weights, rows, filter.taps, width, to);
    }
}

bool FrameConverter::ResampleScaled(const uint8_t* bgra, int bytesPerRow, int width, AVFrame* target)
{
    // Source rows are turned into fine luma as the filter reaches them, into a ring of rows that
    // stays in the cache (a wide filter gets the whole plane); the chroma of each pair of rows is
    // taken at the same time, while the rows are in the cache, into a ring of its own from which
    // each chroma row out is filtered as soon as its rows are in (a wide filter: whole planes,
    // filtered afterwards).
    const RowFilter& filter = lumaRows;
    const bool ring = filter.taps <= kMaxRingTaps;
    const int slots = ring ? filter.taps : filter.from;
    if (luma.size() < static_cast<size_t>(slots) * width)
        luma.assign(static_cast<size_t>(slots) * width, 0);
    const int chromaWidth = (width + 1) / 2;
    const bool chromaRing = chromaRows.taps <= kMaxRingTaps;
    const int chromaSlots = chromaRing ? chromaRows.taps : chromaRows.from;
    uint8_t* scratch = planes.data();
    uint8_t* u = planes.data() + 2 * static_cast<size_t>(width);
    uint8_t* v = u + static_cast<size_t>(chromaWidth) * chromaSlots;
    int chromaOut = 0; // chroma rows out done
    const auto emitChroma = [&](int chromaIn) {
        // Every chroma row out whose source rows are all below chromaIn.
        if (!chromaRing)
            return;
        for (; chromaOut < chromaRows.to && chromaRows.firstRow[chromaOut] + chromaRows.taps <= chromaIn; ++chromaOut) {
            const int16_t* weights = &chromaRows.weights[static_cast<size_t>(chromaOut) * chromaRows.taps];
            const uint8_t* rows[kMaxRingTaps];
            for (int plane = 0; plane < 2; ++plane) {
                const uint8_t* base = plane == 0 ? u : v;
                for (int k = 0; k < chromaRows.taps; ++k)
                    rows[k] = base + static_cast<size_t>((chromaRows.firstRow[chromaOut] + k) % chromaSlots) * chromaWidth;
                FilterWords(weights, rows, chromaRows.taps, chromaWidth,
                            target->data[1 + plane] + static_cast<ptrdiff_t>(chromaOut) * target->linesize[1 + plane]);
            }
        }
    };
    int chromaDone = 0; // the chroma of source rows [0, chromaDone)
    const auto convertChroma = [&](int upTo) {
        for (; chromaDone <= upTo && chromaDone < filter.from; chromaDone += 2) {
            const int pair = std::min(2, filter.from - chromaDone);
            const size_t slot = static_cast<size_t>((chromaDone / 2) % chromaSlots) * chromaWidth;
            if (libyuv::ARGBToI420(bgra + static_cast<ptrdiff_t>(chromaDone) * bytesPerRow, bytesPerRow, scratch, width,
                                   u + slot, 0, v + slot, 0, width, pair) != 0)
                return false;
            emitChroma(chromaDone / 2 + 1);
        }
        return true;
    };
    int converted = 0; // source rows [0, converted) done
    const int16_t* rows[kMaxRingTaps];
    uint8_t* const y = target->data[0];
    const int yStride = target->linesize[0];
    for (int row = 0; row < filter.to; ++row) {
        const int first = filter.firstRow[row];
        converted = std::max(converted, first);
        for (; converted < first + filter.taps; ++converted) {
            if (!convertChroma(converted))
                return false;
            Luma(bgra + static_cast<ptrdiff_t>(converted) * bytesPerRow, width,
                 luma.data() + static_cast<size_t>(converted % slots) * width);
        }
        const int16_t* weights = &filter.weights[static_cast<size_t>(row) * filter.taps];
        uint8_t* to = y + static_cast<ptrdiff_t>(row) * yStride;
        if (!ring) {
            FilterLumaRowAnyTaps(weights, filter.taps, luma.data() + static_cast<size_t>(first) * width, width, width,
                                 to);
            continue;
        }
        for (int k = 0; k < filter.taps; ++k)
            rows[k] = luma.data() + static_cast<size_t>((first + k) % slots) * width;
        FilterWords(weights, rows, filter.taps, width, to);
    }
    // Rows no luma row out reaches still have chroma.
    return convertChroma(filter.from - 1);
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
