/*
 * Lends packets from a ring of slots to a consumer, with eventfds for waiting and mutexes for the
 * two ends. freeSlots and filledSlots are counting semaphores, while stopEvent and wakeEvent end a
 * blocked wait. WaitPop takes a filled token and lends the packet at readPos, which stays in its
 * slot. The consumer then calls Release to destroy it and free the slot, or GiveBack to make it
 * available again; until one of them runs, the holding flag stops WaitPop from lending another.
 */
#include "mirror/DataPacketQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// The contract's layout, in terms of this platform's pointer and mutex sizes: the table
// pointer, four bytes, four int32, the two sections, four handles, the slot array.
static_assert(offsetof(IntelEncodeQueueFields, cleared) == 0);
static_assert(offsetof(IntelEncodeQueueFields, holding) == 1);
static_assert(offsetof(IntelEncodeQueueFields, stopped) == 2);
static_assert(offsetof(IntelEncodeQueueFields, capacity) == 4);
static_assert(offsetof(IntelEncodeQueueFields, writePos) == 8);
static_assert(offsetof(IntelEncodeQueueFields, readPos) == 12);
static_assert(offsetof(IntelEncodeQueueFields, count) == 16);
// The four int32 fields end at byte 20, so the section starts at the next multiple of its
// alignment, which is 24 for an alignment of 8.
static_assert(offsetof(IntelEncodeQueueFields, writerSection) % alignof(pthread_mutex_t) == 0 &&
              offsetof(IntelEncodeQueueFields, writerSection) - 20 < alignof(pthread_mutex_t));
static_assert(offsetof(IntelEncodeQueueFields, readerSection) ==
              offsetof(IntelEncodeQueueFields, writerSection) + sizeof(pthread_mutex_t));
static_assert(offsetof(IntelEncodeQueueFields, freeSlots) ==
              offsetof(IntelEncodeQueueFields, readerSection) + sizeof(pthread_mutex_t));
static_assert(offsetof(IntelEncodeQueueFields, filledSlots) == offsetof(IntelEncodeQueueFields, freeSlots) + 4);
static_assert(offsetof(IntelEncodeQueueFields, stopEvent) == offsetof(IntelEncodeQueueFields, freeSlots) + 8);
static_assert(offsetof(IntelEncodeQueueFields, wakeEvent) == offsetof(IntelEncodeQueueFields, freeSlots) + 12);
static_assert(offsetof(IntelEncodeQueueFields, slots) % sizeof(void*) == 0 &&
              offsetof(IntelEncodeQueueFields, slots) - (offsetof(IntelEncodeQueueFields, freeSlots) + 16) < sizeof(void*));
// The fields follow the table pointer directly.
static_assert(sizeof(DataPacketQueue) == sizeof(void*) + sizeof(IntelEncodeQueueFields));
static_assert(offsetof(IntelEncodePacket, table) == 0);
static_assert(offsetof(IntelEncodePacket, data) == 10 * sizeof(void*));
static_assert(offsetof(IntelEncodePacket, length) == 11 * sizeof(void*));

namespace {

void Signal(int fd)
{
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The handles are non-blocking, so this returns false when no token is left. A semaphore handle
// gives up one token per read; wakeEvent is reset to 0, so several wakes sent before the read
// count as one.
bool Take(int fd)
{
    uint64_t value = 0;
    return read(fd, &value, sizeof value) == sizeof value;
}

bool Readable(const pollfd& p)
{
    return (p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// The flags are plain bytes in a fixed layout, so the builtins make access atomic. This acquire
// pairs with the release in Store.
uint8_t Load(const uint8_t& flag)
{
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
}

void Store(uint8_t& flag, uint8_t value)
{
    __atomic_store_n(&flag, value, __ATOMIC_RELEASE);
}

} // namespace

DataPacketQueue::DataPacketQueue(int capacity)
{
    std::memset(&fields, 0, sizeof fields);
    // At least one slot, so the modulo in Release cannot divide by zero.
    fields.capacity = capacity > 0 ? capacity : 1;
    pthread_mutex_init(&fields.writerSection, nullptr);
    pthread_mutex_init(&fields.readerSection, nullptr);
    // Starts with one token per slot, and EFD_SEMAPHORE makes each read take just one: capacity 3
    // allows three reads before a slot has to be freed.
    fields.freeSlots = eventfd(static_cast<unsigned>(fields.capacity), EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    fields.filledSlots = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    fields.stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fields.wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The parentheses set the slots to null, which the destructor relies on to tell empty slots
    // from full ones.
    fields.slots = new IntelEncodePacket*[fields.capacity]();
}

DataPacketQueue::~DataPacketQueue()
{
    for (int fd : {fields.freeSlots, fields.filledSlots, fields.stopEvent, fields.wakeEvent})
        if (fd >= 0)
            close(fd);
    pthread_mutex_destroy(&fields.writerSection);
    pthread_mutex_destroy(&fields.readerSection);
    // Release empties the slots it frees, so what is left was never consumed.
    for (int i = 0; i < fields.capacity; ++i)
        if (IntelEncodePacket* packet = fields.slots[i])
            packet->table->destroy(packet, 1);
    delete[] fields.slots;
}

void DataPacketQueue::WaitPop(IntelEncodePacket** packet)
{
    *packet = nullptr;
    if (Load(fields.holding) || Load(fields.stopped))
        return;
    pthread_mutex_lock(&fields.readerSection);
    for (;;) {
        pollfd fds[3] = {{fields.filledSlots, POLLIN, 0}, {fields.wakeEvent, POLLIN, 0}, {fields.stopEvent, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The first signalled handle wins, in this order, as with a wait for any of several.
        if (Readable(fds[0]) && Take(fields.filledSlots)) {
            Store(fields.holding, 1);
            // The lent packet no longer counts although it still fills its slot: with 3 queued,
            // count drops to 2, and GiveBack restores 3.
            __atomic_fetch_sub(&fields.count, 1, __ATOMIC_SEQ_CST);
            *packet = fields.slots[fields.readPos];
            break;
        }
        if (Readable(fds[1]) && Take(fields.wakeEvent))
            break;
        // Unlike wakeEvent, stopEvent is not read here, so it stays signalled and ends later waits
        // too.
        if (Readable(fds[2]))
            break;
    }
    pthread_mutex_unlock(&fields.readerSection);
}

bool DataPacketQueue::Release()
{
    if (!Load(fields.holding))
        return false;
    pthread_mutex_lock(&fields.readerSection);
    IntelEncodePacket* packet = fields.slots[fields.readPos];
    // Without this the destructor would destroy the same packet a second time.
    fields.slots[fields.readPos] = nullptr;
    // Release order: the writer reads readPos before it refills this slot.
    __atomic_store_n(&fields.readPos, (fields.readPos + 1) % fields.capacity, __ATOMIC_RELEASE);
    Store(fields.holding, 0);
    pthread_mutex_unlock(&fields.readerSection);
    if (packet)
        packet->table->destroy(packet, 1);
    // Signalled last, once the slot is empty and readPos has moved on, so whoever takes the token
    // finds the slot ready to refill.
    Signal(fields.freeSlots);
    return true;
}

// readPos has not moved since WaitPop, so the next successful WaitPop lends the same packet again.
void DataPacketQueue::GiveBack()
{
    if (!Load(fields.holding))
        return;
    pthread_mutex_lock(&fields.readerSection);
    Store(fields.holding, 0);
    Signal(fields.filledSlots);
    __atomic_fetch_add(&fields.count, 1, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&fields.readerSection);
}

// The event ends a wait already in progress and the flag turns away later calls. A WaitPop that
// read the flag just before it was set still finds the event signalled. Queued packets stay in
// their slots.
void DataPacketQueue::Stop()
{
    Signal(fields.stopEvent);
    Store(fields.stopped, 1);
}
