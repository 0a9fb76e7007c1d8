/*
 * Turns the output of a version command into the two capture switches: the output goes to a
 * temporary file, its last line is kept, and the number in that line's third dot-separated field
 * picks the rule.
 */
#include "mirror/SystemProbe.h"

#include "version/VersionProfile.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The leading digits of text as a number, at most 10 characters; 0 when there are none.
long LeadingNumber(const std::string& text)
{
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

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
    // In "10.0.19045.1" the field is 19045: its first two digits read 19, but the whole is not
    // below 1904, so Grabwin is allowed. An empty field reads as 0 twice and turns the watcher on.
    const long firstTwo = LeadingNumber(field.substr(0, 2));
    const long whole = LeadingNumber(field);
    if (firstTwo < 20 && whole < 1904)
        return {false, true};
    return {true, false};
}

std::string ReadVersionCommandLine()
{
    const std::string folder = kestro::platform::ApplicationDataFolder();
    if (folder.empty())
        return {};
    // A name of its own per probe: two pipelines probing at once must not share one file.
    std::string path = folder + "/systeminfo.temp.XXXXXX";
    // mkstemp writes the chosen name into path and creates the file. The command writes by name,
    // so the descriptor is not needed.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    std::string last;
    if (kestro::platform::WriteVersionCommandOutput(path.c_str())) {
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            char line[1024];
            while (std::fgets(line, sizeof line, file))
                last = line;
            std::fclose(file);
        }
    }
    std::remove(path.c_str());
    return last;
}
