// When each sample going into the encoder was captured. Packets are noted as they go in; an
// MP3 frame starts at a sample position inside some packet, so times are looked up by index.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

class AudioCaptureClock {
public:
    using Clock = std::chrono::steady_clock;

    // Counting starts again at sample 0, at this rate.
    void Reset(int sampleRate);
    // The next frames samples, the first of them captured at captured.
    void Add(Clock::time_point captured, uint32_t frames);
    // The capture time of sample index; outside the packets held it is extrapolated at the rate
    // from the nearest one (before the first packet, or past the last).
    Clock::time_point TimeOf(int64_t index) const;
    // Forgets the packets that end at or before index.
    void DropBefore(int64_t index);

private:
    struct Span {
        int64_t first;
        uint32_t frames;
        Clock::time_point captured;
    };
    Clock::time_point At(const Span& span, int64_t index) const;

    std::deque<Span> spans;
    int64_t total = 0;
    int rate = 44100;
};
