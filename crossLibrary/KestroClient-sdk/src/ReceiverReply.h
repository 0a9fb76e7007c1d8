// The UDP 11105 datagrams: the 16-byte query and probe that go out, and the receiver's reply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro::discovery {

inline constexpr uint16_t kDiscoveryPort = 11105;
inline constexpr size_t kDatagramSize = 16;
inline constexpr size_t kReplyBufferSize = 1024;

// Byte 0 of the query and of the probe for a client SDK type.
inline uint8_t QueryCode(int clientSdkType) { return clientSdkType == 1 ? 1 : 101; }
inline uint8_t ProbeCode(int clientSdkType) { return clientSdkType == 1 ? 21 : 121; }

// The texts of one reply, each NUL-terminated.
struct ReceiverReply {
    char ip[16] = {};       // the datagram's source address
    char name[40] = {};
    char version[40] = {};
    char local[16] = {};    // the receiver's own address, from the reply's address block
    uint32_t source = 0;    // the datagram's source address and port (host order)
    uint16_t sourcePort = 0;
};

// Reads name, version and local from a reply of size bytes. The lengths inside the reply are not
// trusted: bytes past the datagram read as zero, and each text is cut to fit its buffer.
void ParseReceiverReply(const uint8_t* data, size_t size, ReceiverReply& reply);

} // namespace kestro::discovery
