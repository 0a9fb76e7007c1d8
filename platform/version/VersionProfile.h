// The Windows version the engine believes it runs on: 10.0 by default; the setting
// KESTRO_WINDOWS_VERSION=6.1 selects the Windows 7 branches so that they run in tests.
#pragma once

#include <string>

namespace kestro::platform {

struct VersionProfile {
    unsigned major = 10;
    unsigned minor = 0;
    unsigned build = 19045;
    unsigned revision = 0;
};

// Read once from the environment; later calls return the same profile unless overridden.
VersionProfile CurrentVersionProfile();
// Tests switch the profile at run time.
void OverrideVersionProfile(const VersionProfile& profile);
void ClearVersionProfileOverride();

} // namespace kestro::platform

namespace kestro::platform {

// What the system's version command prints for the profile: an empty line, then the line
// "Version M.m.B.R". Written to path (created, or emptied when it exists); false on failure.
bool WriteVersionCommandOutput(const char* path);

// The user's application-data folder ($XDG_CONFIG_HOME, else $HOME/.config), created when
// missing; empty when there is none.
std::string ApplicationDataFolder();

} // namespace kestro::platform
