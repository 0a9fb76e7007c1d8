/*
 * Keeps the encode mode and the audio settings in separate atomics, so the host thread can change
 * them while other threads read, without a lock.
 */
#include "EngineSettings.h"

#include <atomic>

namespace {

constexpr int kHighestEncodeMode = 3;

std::atomic<int> encodeMode{-1};
std::atomic<int> audioFormat{1};
std::atomic<int> sampleRateFlag{0};
std::atomic<int> channels{2};

} // namespace

int StoreEncodeMode(int mode)
{
    // Only the upper end is limited: 7 becomes 3, while negative values are stored as given.
    const int stored = mode > kHighestEncodeMode ? kHighestEncodeMode : mode;
    encodeMode.store(stored, std::memory_order_relaxed);
    return stored;
}

int CurrentEncodeMode()
{
    return encodeMode.load(std::memory_order_relaxed);
}

void StoreAudioSenderConfiguration(const AudioSenderConfiguration& configuration)
{
    // Relaxed order is enough because no other data is published through these values.
    audioFormat.store(configuration.audioFormat, std::memory_order_relaxed);
    sampleRateFlag.store(configuration.sampleRateFlag, std::memory_order_relaxed);
    channels.store(configuration.channels, std::memory_order_relaxed);
}

AudioSenderConfiguration CurrentAudioSenderConfiguration()
{
    return {audioFormat.load(std::memory_order_relaxed), sampleRateFlag.load(std::memory_order_relaxed),
            channels.load(std::memory_order_relaxed)};
}
