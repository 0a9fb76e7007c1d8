// BGRA pictures to YUV 4:2:0 frames of the target size through one cached scaler context.
#pragma once

#include <cstdint>

struct AVFrame;
struct SwsContext;

class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Scales packed BGRA rows (width * 4 bytes each) into target, whose format must be
    // YUV 4:2:0 planar. The context is re-created only when a size changes.
    bool Convert(const uint8_t* bgra, int width, int height, AVFrame* target);
    void Release();

private:
    AVFrame* sourceFrame = nullptr;
    SwsContext* scaler = nullptr;
};
