// The Windows version the engine believes it runs on: 10.0 by default; the setting
// KESTRO_WINDOWS_VERSION=6.1 selects the Windows 7 branches so that they run in tests.
#pragma once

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
