// One window frame inside the engine: packed BGRA rows, owned by the record.
#pragma once

#include <cstddef>
#include <cstdint>

struct MSStruct {
    unsigned char* pixels; // width * height * 4 bytes from malloc, freed with the record
    int32_t size;          // byte size of pixels
    int32_t width;
    int32_t height;
};

// 16 bytes on the 32-bit target; the pointer grows with the platform, the rest keeps its order.
static_assert(offsetof(MSStruct, pixels) == 0);
static_assert(offsetof(MSStruct, size) == sizeof(void*));
static_assert(offsetof(MSStruct, width) == sizeof(void*) + 4);
static_assert(offsetof(MSStruct, height) == sizeof(void*) + 8);
