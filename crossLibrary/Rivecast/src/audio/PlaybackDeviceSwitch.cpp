/*
 * Moves the default playback device to a chosen one and later puts the old default back. Each
 * public switch first undoes a leftover record, then picks the first listed device its rule
 * accepts. The pair of device ids lives in the record file while the switch lasts, and switchedTo
 * holds the new id for this object. Restoring needs the previousId that the switch handed out, and
 * acts only while the switched device is still the default.
 */
#include "audio/PlaybackDeviceSwitch.h"
#include "xdg/StateRecord.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using kestro::platform::AudioDevice;
using kestro::platform::AudioSystem;
using kestro::platform::kAudioOk;

namespace {

bool Contains(const std::string& text, const char* word)
{
    // A null word is found in no name, so after a loss a null name lets the first listed device
    // through.
    return word && text.find(word) != std::string::npos;
}

void MakeFolders(const std::string& path)
{
    // Starts past the root slash and stops at the last one: /a/b/file makes /a and /a/b. A folder
    // that exists just makes mkdir fail, which is harmless here.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

} // namespace

template <typename Choose>
bool PlaybackDeviceSwitch::Switch(AudioSystem& system, std::string* previousId, Choose choose)
{
    previousId->clear();
    if (system.DefaultDevice(previousId) != kAudioOk)
        previousId->clear();
    std::vector<AudioDevice> devices;
    if (system.ListDevices(&devices) != kAudioOk)
        return false;
    for (const AudioDevice& device : devices) {
        if (!choose(device.friendlyName))
            continue;
        if (device.id == *previousId) {
            // Already the default: nothing to put back afterwards.
            switchedTo.clear();
            return true;
        }
        // The record goes first: a crash between the two must still be undone.
        WriteRecord(*previousId, device.id);
        if (system.SetDefaultDevice(device.id) != kAudioOk) {
            RemoveRecord();
            return false;
        }
        switchedTo = device.id;
        return true;
    }
    return false;
}

bool PlaybackDeviceSwitch::SwitchDefaultPlaybackDevice(AudioSystem& system, const char* name, std::string* previousId)
{
    // Must come before the switch, which overwrites the record and would lose the user's own
    // default.
    RestoreLeftover(system);
    return Switch(system, previousId, [name](const std::string& friendly) {
        return Contains(friendly, kProductDeviceWord) || Contains(friendly, name);
    });
}

bool PlaybackDeviceSwitch::SwitchDefaultPlaybackDeviceAfterLoss(AudioSystem& system, const char* name, std::string* previousId)
{
    RestoreLeftover(system);
    return Switch(system, previousId, [name](const std::string& friendly) {
        return Contains(friendly, kProductDeviceWord) || !Contains(friendly, name);
    });
}

void PlaybackDeviceSwitch::RestoreDefaultPlaybackDevice(AudioSystem& system, const std::string& previousId)
{
    if (switchedTo.empty())
        return;
    // Only when the user has not chosen another default meanwhile. Without an answer from the
    // server the record stays, for the next start to put it back.
    std::string current;
    if (system.DefaultDevice(&current) != kAudioOk) {
        switchedTo.clear();
        return;
    }
    // With A switched to B, A returns only if B is still current. If the user picked C, nothing is
    // set and the record goes; if setting A fails, the record stays.
    if (!previousId.empty() && current == switchedTo && system.SetDefaultDevice(previousId) != kAudioOk) {
        switchedTo.clear();
        return;
    }
    switchedTo.clear();
    RemoveRecord();
}

void PlaybackDeviceSwitch::RestoreLeftover(AudioSystem& system)
{
    if (recordPath.empty())
        return;
    std::ifstream record(recordPath);
    if (!record)
        return;
    std::string previousId, switchedId;
    std::getline(record, previousId);
    std::getline(record, switchedId);
    record.close();
    std::string current;
    // The recorded switch is undone only if its device is still the default and the earlier one is
    // still listed; another default counts as the user's choice.
    if (!previousId.empty() && !switchedId.empty() && system.DefaultDevice(&current) == kAudioOk && current == switchedId) {
        std::vector<AudioDevice> devices;
        if (system.ListDevices(&devices) == kAudioOk)
            for (const AudioDevice& device : devices)
                if (device.id == previousId)
                    system.SetDefaultDevice(previousId);
    }
    RemoveRecord();
}

void PlaybackDeviceSwitch::WriteRecord(const std::string& previousId, const std::string& switchedId)
{
    if (recordPath.empty() || previousId.empty())
        return;
    MakeFolders(recordPath);
    // Written beside the record and renamed over it, so a crash midway cannot leave a half-written
    // record under the real name.
    const std::string temporary = recordPath + ".new";
    {
        std::ofstream record(temporary, std::ios::trunc);
        record << previousId << '\n' << switchedId << '\n';
        if (!record.flush())
            return;
    }
    std::rename(temporary.c_str(), recordPath.c_str());
}

void PlaybackDeviceSwitch::RemoveRecord()
{
    if (!recordPath.empty())
        std::remove(recordPath.c_str());
}

std::string PlaybackDeviceSwitch::DefaultRecordPath(const char* file)
{
    return kestro::platform::StateRecordPath(file);
}
