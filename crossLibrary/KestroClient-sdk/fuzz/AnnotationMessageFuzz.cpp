// The annotation port's framing and message reading over an arbitrary byte stream.
#include "AnnotationMessages.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The whole input as one message, as a buffer of the receive loop would hold it.
    std::vector<uint8_t> whole(data, data + size);
    annotation_messages::Message message;
    annotation_messages::ParseMessage(whole.data(), whole.size(), message);

    static std::vector<uint8_t> buffer(annotation_messages::kReceiveBufferSize);
    size_t at = 0;
    const annotation_messages::ReadExact read = [&](uint8_t* out, size_t n) {
        if (size - at < n)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    };
    size_t length = 0;
    while (annotation_messages::ReadFrame(read, buffer, length)) {
        if (annotation_messages::ParseMessage(buffer.data(), length, message)) {
            volatile float sink = 0;
            for (const auto& p : message.points)
                sink = sink + p.x + p.y + static_cast<float>(p.id + p.touchType);
            (void)sink;
        }
    }
    return 0;
}
