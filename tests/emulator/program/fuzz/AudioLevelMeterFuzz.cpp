// What a sender's audio frames may carry, as the test receiver meters it: the first byte picks
// the format (PCM or MP3), the rest arrives in frames of the sizes the next bytes give. The level
// stays within 0..1 whatever the bytes.
#include "AudioLevelMeter.h"

#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The decoder's complaints about broken frames are expected here.
    av_log_set_level(AV_LOG_QUIET);
    kestro::emu::AudioLevelMeter meter;
    meter.setFormat(data[0] & 1 ? 1 : 2);
    size_t at = 1;
    while (at < size) {
        const size_t frame = 1 + data[at] * 16u;
        ++at;
        const size_t n = frame < size - at ? frame : size - at;
        meter.push(data + at, n);
        at += n;
        const float peak = meter.takePeak();
        if (!(peak >= 0.0f && peak <= 1.0f))
            std::abort();
    }
    return 0;
}
