// BGRA pictures to YUV 4:2:0 frames of the target size.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Converts packed BGRA rows (bytesPerRow apart, the fourth byte ignored) into target, whose
    // format must be YUV 4:2:0 planar, scaling bicubically when the sizes differ. Filters are
    // re-made only when a size changes.
    bool Convert(const uint8_t* bgra, int width, int height, int bytesPerRow, AVFrame* target);
    bool Convert(const uint8_t* bgra, int width, int height, AVFrame* target)
    {
        return Convert(bgra, width, height, width * 4, target);
    }
    void Release();

private:
    // Bicubic weights of a change of height: for each output row the first source row and
    // `taps` weights in 1/16384.
    struct RowFilter {
        int from = 0;
        int to = 0;
        int taps = 0;
        std::vector<int> firstRow;
        std::vector<int16_t> weights;
    };
    static void MakeRowFilter(int from, int to, RowFilter* filter);
    static void ResampleRows(const RowFilter& filter, const uint8_t* source, int sourceStride, int width,
                             uint8_t* target, int targetStride);
    // A change of height only: both filters, from the source rows straight to target.
    bool ResampleScaled(const uint8_t* bgra, int bytesPerRow, int width, AVFrame* target);
    // Filters of up to this many taps keep their rows in a ring instead of whole planes.
    static constexpr int kMaxRingTaps = 6;

    RowFilter lumaRows;
    RowFilter chromaRows;
    // Two rows of luma the chroma conversion writes besides, then the chroma planes (or their
    // rings) a scaled conversion goes through.
    std::vector<uint8_t> planes;
    std::vector<int16_t> luma; // rows in 1/64 steps
    int planesWidth = 0;
    int planesHeight = 0;
    SwsContext* scaler = nullptr;
};
