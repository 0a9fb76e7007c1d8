// Any reply body from a PIN-code server: verified before it is read, texts cut to the record.
#include "DeviceCastChannel.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    _PinCodeReceiverInfo info;
    const int code = DecodePinCodeServerReply(data, size, info);
    if (code != 0 && code != 5 && code != 255)
        std::abort();
    if (info.ipCount < 0 || info.ipCount > 5 || (code != 0 && info.ipCount != 0))
        std::abort();
    if (std::memchr(info.name, 0, sizeof info.name) == nullptr || std::memchr(info.version, 0, sizeof info.version) == nullptr)
        std::abort();
    for (const auto& ip : info.ipList)
        if (std::memchr(ip, 0, sizeof ip) == nullptr)
            std::abort();
    return 0;
}
