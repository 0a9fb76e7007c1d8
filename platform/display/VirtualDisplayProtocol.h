// The virtual display driver's control device: a Unix stream socket carrying one request and
// one reply per control code. Requests and replies are little-endian headers followed by bytes;
// a reply echoes its request's id, so a reply to a cancelled wait is told apart and dropped.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kestro::platform::vdd {

constexpr uint32_t kPlugInMonitor = 0x222404;
constexpr uint32_t kWaitMonitorEvent = 0x222408;
constexpr uint32_t kWaitBltToBuffer = 0x22240C;
constexpr uint32_t kPlugOutMonitor = 0x222410;
constexpr uint32_t kPlugInTwoMonitors = 0x222414;

constexpr size_t kEdidSize = 256;
constexpr size_t kMonitorEventSize = 40;
constexpr uint8_t kEventReported = 0x01;
constexpr uint8_t kEventWantsCopy = 0x04;
constexpr uint8_t kEventModeChanged = 0x20;
// Largest input a request may carry.
constexpr uint32_t kMaxPayload = 4096;

struct RequestHeader {
    uint32_t code;
    uint32_t id;
    uint32_t inLength;
    uint32_t outCapacity;
};
struct ReplyHeader {
    uint32_t id;
    int32_t status; // 0 done, else an errno value
    uint32_t outLength;
};
static_assert(sizeof(RequestHeader) == 16 && sizeof(ReplyHeader) == 12, "wire headers");

// The X display the driver serves, as a file-name part: ":0.0" is "0", "host:1" is "host_1".
inline std::string DisplayKey()
{
    const char* display = std::getenv("DISPLAY");
    std::string key = display && *display ? display : ":0";
    const size_t dot = key.find('.', key.find(':'));
    if (dot != std::string::npos)
        key.erase(dot);
    if (!key.empty() && key[0] == ':')
        key.erase(0, 1);
    for (char& c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-'))
            c = '_';
    return key;
}

// One control device per display: one driver serves it.
inline std::string DevicePath()
{
    if (const char* path = std::getenv("VIRTMON_DEVICE_PATH"))
        return path;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/A0F10F5A-8FC9-415C-A5BF-F0525823052B-" + DisplayKey() + ".sock";
}

// The POSIX shared-memory name of the frame section.
inline std::string SectionName()
{
    if (const char* name = std::getenv("VIRTMON_SECTION_NAME"))
        return name;
    return "/8E505A01-7189-41FF-B174-DD6815A47CA3";
}

// A section larger than this is refused before it is made or mapped.
constexpr int kMaxSectionSide = 16384;

} // namespace kestro::platform::vdd
