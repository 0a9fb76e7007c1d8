// The endpoint volume listener: holds the volume the captured samples are multiplied by.
// OnNotify runs on the sound server's thread, Volume on the record thread.
#pragma once

#include <atomic>

class IAEPVC {
public:
    explicit IAEPVC(float volume = 1.0f) : volume(volume) {}
    void OnNotify(float masterVolume) { volume.store(masterVolume, std::memory_order_relaxed); }
    float Volume() const { return volume.load(std::memory_order_relaxed); }

private:
    std::atomic<float> volume;
};
