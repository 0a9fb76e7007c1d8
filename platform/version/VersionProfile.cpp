/*
 * Keeps the version profile and prints it in the form of the version command. An override wins
 * over the environment, and one mutex guards both reading and switching; callers get a copy.
 * WriteVersionCommandOutput prints whichever profile is in force at the call.
 */
#include "VersionProfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
            // "6.1" becomes build 7601 and "10.0" keeps 19045; a lone "6" reads one number and
            // changes nothing.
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
    // Parsed on the first call without an override, then kept; later changes to the variable have
    // no effect.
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

namespace kestro::platform {

bool WriteVersionCommandOutput(const char* path)
{
    const VersionProfile v = CurrentVersionProfile();
    char text[96];
    const int length = std::snprintf(text, sizeof text, "\nVersion %u.%u.%u.%u\n", v.major, v.minor, v.build,
                                     v.revision);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ssize_t written = 0;
    // write may take only part of the text, so the rest is sent again from where it stopped.
    while (written < length) {
        const ssize_t n = write(fd, text + written, static_cast<size_t>(length - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    return close(fd) == 0 && written == length;
}

std::string ApplicationDataFolder()
{
    std::string folder;
    // A relative path is ignored and HOME is tried instead.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        folder = std::string(home) + "/.config";
    else
        return {};
    // Creates the last folder only; a missing parent gives an empty result.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder;
}

} // namespace kestro::platform
