// Any bytes as the version command's last line: the rule reads inside the line and always
// answers one of its two cases.
#include "version/VersionCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const kestro::platform::BuildRule rule = kestro::platform::BuildRuleForVersionLine(line);
    if (rule.grabwinAllowed == rule.watcherEnabled)
        std::abort();
    return 0;
}
