/*
 * Wraps encoded packets for the host and passes them into its ring queue, blocking while the ring
 * is full. PushEncodePacket takes a free slot, stores the wrapper that NewEncodePacket made and
 * signals a filled slot; the queue's owner later frees it through the packet's table. Two atomic
 * counters track packets made and destroyed.
 */
#include "PacketQueueWriter.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

std::atomic<int> packetsMade{0};
std::atomic<int> packetsDestroyed{0};

void DestroyEncodePacket(IntelEncodePacket* packet, int)
{
    AVPacket* owned = static_cast<AVPacket*>(packet->reserved[0]);
    av_packet_free(&owned);
    delete packet;
    packetsDestroyed.fetch_add(1);
}

const IntelEncodePacketTable kPacketTable = {&DestroyEncodePacket};

bool Readable(const pollfd& p)
{
    return (p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

} // namespace

IntelEncodePacket* NewEncodePacket(AVPacket* packet)
{
    auto* made = new IntelEncodePacket{};
    made->table = &kPacketTable;
    made->reserved[0] = packet;
    // Points into the AVPacket's buffer, so the bytes live until destroy frees reserved[0].
    made->data = packet->data;
    made->length = packet->size;
    packetsMade.fetch_add(1);
    return made;
}

bool PushEncodePacket(void* queue, IntelEncodePacket* packet, int cancelFd)
{
    IntelEncodeQueueFields* q = IntelEncodeQueueFieldsOf(queue);
    for (;;) {
        pollfd fds[3] = {{q->freeSlots, POLLIN, 0}, {q->stopEvent, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A stop seen together with a free slot wins, and the packet is not stored.
        if (Readable(fds[1]) || Readable(fds[2]))
            break;
        uint64_t one = 0;
        // The free-slot semaphore has this one writer: a failed read only means try again.
        if (read(q->freeSlots, &one, sizeof one) != sizeof one)
            continue;
        // Pairs with the reader's release of readPos after it emptied the slot.
        (void)__atomic_load_n(&q->readPos, __ATOMIC_ACQUIRE);
        pthread_mutex_lock(&q->writerSection);
        q->slots[q->writePos] = packet;
        // With capacity 4, position 3 wraps to 0.
        q->writePos = (q->writePos + 1) % q->capacity;
        pthread_mutex_unlock(&q->writerSection);
        // Raised before the filled-slot signal, so a reader woken by that signal already finds the
        // packet counted.
        __atomic_fetch_add(&q->count, 1, __ATOMIC_SEQ_CST);
        one = 1;
        while (write(q->filledSlots, &one, sizeof one) < 0 && errno == EINTR) {
        }
        return true;
    }
    packet->table->destroy(packet, 1);
    return false;
}

int EncodePacketsMade()
{
    return packetsMade.load();
}

int EncodePacketsDestroyed()
{
    return packetsDestroyed.load();
}
