// Any datagram as a discovery reply: the texts stay terminated inside their buffers.
#include "ReceiverReply.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The receive buffer holds at most 1024 bytes; the parser must not rely on that.
    kestro::discovery::ReceiverReply reply;
    std::memset(static_cast<void*>(&reply), 0x5A, sizeof reply);
    kestro::discovery::ParseReceiverReply(data, size, reply);
    if (std::memchr(reply.name, 0, sizeof reply.name) == nullptr || std::memchr(reply.version, 0, sizeof reply.version) == nullptr
        || std::memchr(reply.local, 0, sizeof reply.local) == nullptr)
        std::abort();
    return 0;
}
