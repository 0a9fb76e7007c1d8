/*
 * Answers version questions from the current profile and turns the version command's output into a
 * BuildRule. Each comparison takes a fresh copy of the profile, so an override counts from the
 * next call. ReadVersionCommandLine supplies the line that BuildRuleForVersionLine judges; an
 * empty one is valid input and enables the watcher.
 */
#include "version/VersionCheck.h"

#include "version/VersionProfile.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace kestro::platform {

namespace {

unsigned ServicePackMajor(const VersionProfile& v)
{
    // Windows 7 build 7601 is Service Pack 1; later systems carry no service pack.
    return v.major == 6 && v.minor == 1 && v.build >= 7601 ? 1u : 0u;
}

// The leading digits of text as a number, at most 10 characters; 0 when there are none.
long LeadingNumber(const std::string& text)
{
    long value = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

bool IsWindowsVersionAtLeast(unsigned major, unsigned minor, unsigned servicePackMajor)
{
    const VersionProfile v = CurrentVersionProfile();
    // The first part that differs decides: 10.0 is at least 6.1, although its minor is lower.
    if (v.major != major)
        return v.major > major;
    if (v.minor != minor)
        return v.minor > minor;
    return ServicePackMajor(v) >= servicePackMajor;
}

bool IsWindowsVersion10()
{
    const VersionProfile v = CurrentVersionProfile();
    return v.major == 10 && v.minor == 0;
}

bool IsWindows7()
{
    const VersionProfile v = CurrentVersionProfile();
    return v.major == 6 && v.minor == 1;
}

BuildRule BuildRuleForVersionLine(const std::string& line)
{
    std::string field;
    const size_t first = line.find('.');
    const size_t second = first == std::string::npos ? std::string::npos : line.find('.', first + 1);
    if (second != std::string::npos) {
        const size_t third = line.find('.', second + 1);
        field = line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
        if (field.size() > 10)
            field.resize(10);
    }
    const long firstTwo = LeadingNumber(field.substr(0, 2));
    // "Version 10.0.19045.0" gives 19 and 19045, so Grabwin is allowed; a third field of 1803
    // gives 18 and 1803, so the watcher runs.
    const long whole = LeadingNumber(field);
    if (firstTwo < 20 && whole < 1904)
        return {false, true};
    return {true, false};
}

std::string ReadVersionCommandLine()
{
    const std::string folder = ApplicationDataFolder();
    if (folder.empty())
        return {};
    // A name of its own per probe: two pipelines probing at once must not share one file.
    std::string path = folder + "/systeminfo.temp.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    // Only the unique name is needed; the writer opens the path itself.
    close(fd);
    std::string last;
    if (WriteVersionCommandOutput(path.c_str())) {
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            char line[1024];
            while (std::fgets(line, sizeof line, file))
                last = line;
            std::fclose(file);
        }
    }
    // Also runs after a failed write, since mkstemp has already created the file.
    std::remove(path.c_str());
    return last;
}

} // namespace kestro::platform
