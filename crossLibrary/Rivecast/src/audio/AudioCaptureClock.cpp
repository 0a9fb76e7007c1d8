#include "audio/AudioCaptureClock.h"

#include <algorithm>

void AudioCaptureClock::Reset(int sampleRate)
{
    spans.clear();
    total = 0;
    rate = sampleRate > 0 ? sampleRate : 44100;
}

void AudioCaptureClock::Add(Clock::time_point captured, uint32_t frames)
{
    if (frames == 0)
        return;
    spans.push_back({total, frames, captured});
    total += frames;
}

AudioCaptureClock::Clock::time_point AudioCaptureClock::At(const Span& span, int64_t index) const
{
    const auto offset = std::chrono::duration<double>(static_cast<double>(index - span.first) / rate);
    return span.captured + std::chrono::duration_cast<Clock::duration>(offset);
}

AudioCaptureClock::Clock::time_point AudioCaptureClock::TimeOf(int64_t index) const
{
    if (spans.empty())
        return Clock::now();
    // The last span that starts at or before index; the first when none does.
    auto span = std::upper_bound(spans.begin(), spans.end(), index,
        [](int64_t value, const Span& s) { return value < s.first; });
    return At(span == spans.begin() ? *span : *std::prev(span), index);
}

void AudioCaptureClock::DropBefore(int64_t index)
{
    // One span stays, so that later lookups still have a time to start from.
    while (spans.size() > 1 && spans.front().first + spans.front().frames <= index)
        spans.pop_front();
}
