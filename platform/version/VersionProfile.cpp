#include "VersionProfile.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace kestro::platform {

namespace {
std::mutex g_lock;
std::optional<VersionProfile> g_override;

VersionProfile FromEnvironment()
{
    VersionProfile profile;
    if (const char* text = std::getenv("KESTRO_WINDOWS_VERSION")) {
        unsigned major = 0, minor = 0, build = 0;
        const int n = std::sscanf(text, "%u.%u.%u", &major, &minor, &build);
        if (n >= 2) {
            profile.major = major;
            profile.minor = minor;
            profile.build = n == 3 ? build : (major == 6 ? 7601u : profile.build);
        }
    }
    return profile;
}
} // namespace

VersionProfile CurrentVersionProfile()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_override)
        return *g_override;
    static const VersionProfile fromEnvironment = FromEnvironment();
    return fromEnvironment;
}

void OverrideVersionProfile(const VersionProfile& profile)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_override = profile;
}

void ClearVersionProfileOverride()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_override.reset();
}

} // namespace kestro::platform
