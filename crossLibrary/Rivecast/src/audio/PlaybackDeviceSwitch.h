// Making a virtual playback device the default while recording, and putting the user's
// default back. Whatever was switched is also written to a small record file until it has
// been put back, so that a recorder that crashed is undone by the next one.
#pragma once

#include "pulse/AudioSystem.h"

#include <string>

// The product word and the name word of a virtual playback device.
inline constexpr const char* kProductDeviceWord = "Kestro";
inline constexpr const char* kVirtualDeviceWord = "Virtual";

// recordPath: the record file, or empty for none.
class PlaybackDeviceSwitch {
public:
    explicit PlaybackDeviceSwitch(std::string recordPath) : recordPath(std::move(recordPath)) {}

    // previousId := the current default. The first device whose friendly name holds the
    // product word or name becomes the default; answers whether one did.
    bool SwitchDefaultPlaybackDevice(kestro::platform::AudioSystem& system, const char* name, std::string* previousId);
    // After a device loss: the first device whose name holds the product word or does not
    // hold name.
    bool SwitchDefaultPlaybackDeviceAfterLoss(kestro::platform::AudioSystem& system, const char* name, std::string* previousId);
    void RestoreDefaultPlaybackDevice(kestro::platform::AudioSystem& system, const std::string& previousId);
    // Puts back a switch that an earlier recorder left behind (it ended without restoring).
    void RestoreLeftover(kestro::platform::AudioSystem& system);

    // The engine's record file: $XDG_STATE_HOME/kestro/<file>, or ~/.local/state/kestro/<file>.
    static std::string DefaultRecordPath(const char* file);

private:
    template <typename Choose>
    bool Switch(kestro::platform::AudioSystem& system, std::string* previousId, Choose choose);
    void WriteRecord(const std::string& previousId, const std::string& switchedId);
    void RemoveRecord();

    std::string recordPath;
    std::string switchedTo;
};
