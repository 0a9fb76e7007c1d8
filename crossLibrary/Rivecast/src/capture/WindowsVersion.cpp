/*
 * Answers version questions from the platform's version profile, read anew on each call.
 */
#include "capture/WindowsVersion.h"

#include "version/VersionProfile.h"

namespace {

unsigned ServicePackMajor(const kestro::platform::VersionProfile& v)
{
    // Windows 7 build 7601 is Service Pack 1; later systems carry no service pack.
    return v.major == 6 && v.minor == 1 && v.build >= 7601 ? 1u : 0u;
}

} // namespace

bool IsWindowsVersionAtLeast(unsigned major, unsigned minor, unsigned servicePackMajor)
{
    const kestro::platform::VersionProfile v = kestro::platform::CurrentVersionProfile();
    // The first differing part decides: 10.0 against 6.3 is true on the major number alone.
    if (v.major != major)
        return v.major > major;
    if (v.minor != minor)
        return v.minor > minor;
    // Reached only on equal versions: 6.1 build 7601 meets service pack 1, build 7600 does not.
    return ServicePackMajor(v) >= servicePackMajor;
}

bool IsWindowsVersion10()
{
    const kestro::platform::VersionProfile v = kestro::platform::CurrentVersionProfile();
    return v.major == 10 && v.minor == 0;
}
