// Single-producer, single-consumer lock-free ring of pointers that carries pictures between
// two threads.
//
// Threads: at any moment exactly one thread may call TryEnqueue (the producer end) and one
// thread may call TryDequeue (the consumer end); they may be different threads and may run
// at the same time. Count may be called from either end. A ring touched by more writers or
// readers than that needs a lock around the end that is shared (FramePool does this).
// The queue never frees the items it holds: its owner drains them before destroying it.
#pragma once

#include <atomic>
#include <cstddef>

class FrameQueueCore {
public:
    explicit FrameQueueCore(size_t capacity);
    ~FrameQueueCore();
    FrameQueueCore(const FrameQueueCore&) = delete;
    FrameQueueCore& operator=(const FrameQueueCore&) = delete;

    bool TryEnqueue(void* item);
    bool TryDequeue(void*& item);
    size_t Count() const;
    // Number of items the ring holds when full.
    size_t Capacity() const { return capacity; }

private:
    struct Block;
    Block* NewBlock(size_t slots);

    std::atomic<Block*> frontBlock{nullptr}; // read side
    std::atomic<Block*> tailBlock{nullptr};  // write side
    size_t capacity = 0;
};

template <typename T>
class FrameQueue {
public:
    // The engine builds every queue with capacity 15 (one block of 16 slots).
    explicit FrameQueue(size_t capacity = 15) : core(capacity) {}

    // Producer end. False when the ring is full; the item stays the caller's.
    bool TryEnqueue(T* item) { return core.TryEnqueue(item); }
    // Consumer end. False when the ring is empty.
    bool TryDequeue(T*& item)
    {
        void* raw = nullptr;
        if (!core.TryDequeue(raw))
            return false;
        item = static_cast<T*>(raw);
        return true;
    }
    // Exact for the calling end's own changes; may lag behind the other end's.
    size_t Count() const { return core.Count(); }
    size_t Capacity() const { return core.Capacity(); }

private:
    FrameQueueCore core;
};
