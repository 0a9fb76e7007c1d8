#include "ReceiverReply.h"

#include "ByteOrder.h"

#include <cstdio>

namespace kestro::discovery {

namespace {

// The reply as the zero-padded buffer it is read from: offsets may run anywhere.
class ReplyView {
public:
    ReplyView(const uint8_t* data, size_t size) : m_data(data), m_size(size) { }

    uint8_t at(uint64_t offset) const { return offset < m_size ? m_data[offset] : 0; }

    uint32_t le32(uint64_t offset) const
    {
        const uint8_t bytes[4] = { at(offset), at(offset + 1), at(offset + 2), at(offset + 3) };
        return byte_order::GetLe32(bytes);
    }

    // Copies up to length bytes into a text buffer, stopping at a zero byte or the datagram's end.
    void text(uint64_t offset, uint64_t length, char* out, size_t outSize) const
    {
        size_t i = 0;
        for (; i + 1 < outSize && i < length; ++i) {
            const uint8_t c = at(offset + i);
            if (c == 0)
                break;
            out[i] = static_cast<char>(c);
        }
        out[i] = '\0';
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

void ParseReceiverReply(const uint8_t* data, size_t size, ReceiverReply& reply)
{
    const ReplyView view(data, size);
    const uint64_t blockLength = view.at(1);
    std::snprintf(reply.local, sizeof reply.local, "%d.%d.%d.%d", view.at(2), view.at(3), view.at(4), view.at(5));
    const uint64_t nameLength = view.le32(2 + blockLength);
    view.text(6 + blockLength, nameLength, reply.name, sizeof reply.name);
    const uint64_t versionLength = view.le32(6 + blockLength + nameLength);
    view.text(10 + blockLength + nameLength, versionLength, reply.version, sizeof reply.version);
}

} // namespace kestro::discovery
