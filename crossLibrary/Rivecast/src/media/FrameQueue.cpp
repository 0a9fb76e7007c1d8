#include "media/FrameQueue.h"

#include <memory>

namespace {

size_t NextPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

constexpr size_t kLargestSingleBlock = 1024;
constexpr size_t kRingBlockSlots = 512;

} // namespace

// One block of the ring. Each index is written by one side only; the other side keeps a cached
// copy so that it touches the shared index only when the cache says full or empty.
struct FrameQueueCore::Block {
    std::atomic<size_t> front{0}; // written by the consumer
    size_t cachedTail = 0;        // consumer's copy of tail
    alignas(64) std::atomic<size_t> tail{0}; // written by the producer
    size_t cachedFront = 0;       // producer's copy of front
    size_t mask = 0;
    Block* next = nullptr;
    std::unique_ptr<void*[]> slots;
};

FrameQueueCore::Block* FrameQueueCore::NewBlock(size_t slotCount)
{
    auto* block = new Block;
    block->mask = slotCount - 1;
    block->slots.reset(new void*[slotCount]());
    return block;
}

FrameQueueCore::FrameQueueCore(size_t capacityWanted)
{
    // One slot of each block always stays empty so that full and empty differ.
    const size_t slots = NextPowerOfTwo(capacityWanted + 1);
    Block* first = nullptr;
    if (slots <= kLargestSingleBlock) {
        first = NewBlock(slots);
        first->next = first;
        capacity = slots - 1;
    } else {
        const size_t blocks = (capacityWanted + 1021) / (kRingBlockSlots - 1);
        first = NewBlock(kRingBlockSlots);
        Block* last = first;
        for (size_t i = 1; i < blocks; ++i) {
            last->next = NewBlock(kRingBlockSlots);
            last = last->next;
        }
        last->next = first;
        capacity = blocks * (kRingBlockSlots - 1);
    }
    frontBlock.store(first, std::memory_order_relaxed);
    tailBlock.store(first, std::memory_order_relaxed);
}

FrameQueueCore::~FrameQueueCore()
{
    Block* first = frontBlock.load(std::memory_order_relaxed);
    Block* block = first;
    do {
        Block* next = block->next;
        delete block;
        block = next;
    } while (block != first);
}

bool FrameQueueCore::TryEnqueue(void* item)
{
    Block* block = tailBlock.load(std::memory_order_relaxed);
    const size_t tail = block->tail.load(std::memory_order_relaxed);
    const size_t nextTail = (tail + 1) & block->mask;
    if (nextTail == block->cachedFront) {
        block->cachedFront = block->front.load(std::memory_order_acquire);
        if (nextTail == block->cachedFront) {
            // This block is full: move on only into a block the consumer has left.
            Block* next = block->next;
            if (next == frontBlock.load(std::memory_order_acquire))
                return false;
            next->cachedFront = next->front.load(std::memory_order_acquire);
            const size_t nextBlockTail = next->tail.load(std::memory_order_relaxed);
            next->slots[nextBlockTail] = item;
            next->tail.store((nextBlockTail + 1) & next->mask, std::memory_order_release);
            tailBlock.store(next, std::memory_order_release);
            return true;
        }
    }
    block->slots[tail] = item;
    block->tail.store(nextTail, std::memory_order_release);
    return true;
}

bool FrameQueueCore::TryDequeue(void*& item)
{
    Block* block = frontBlock.load(std::memory_order_relaxed);
    const size_t front = block->front.load(std::memory_order_relaxed);
    if (front == block->cachedTail) {
        block->cachedTail = block->tail.load(std::memory_order_acquire);
        if (front == block->cachedTail) {
            if (block == tailBlock.load(std::memory_order_acquire))
                return false;
            // The producer moved on after filling this block; items it wrote here before
            // moving are visible now (the tail block was published with release).
            block->cachedTail = block->tail.load(std::memory_order_acquire);
            if (front != block->cachedTail) {
                item = block->slots[front];
                block->front.store((front + 1) & block->mask, std::memory_order_release);
                return true;
            }
            Block* next = block->next;
            const size_t nextFront = next->front.load(std::memory_order_relaxed);
            next->cachedTail = next->tail.load(std::memory_order_acquire);
            item = next->slots[nextFront];
            next->front.store((nextFront + 1) & next->mask, std::memory_order_release);
            frontBlock.store(next, std::memory_order_release);
            return true;
        }
    }
    item = block->slots[front];
    block->front.store((front + 1) & block->mask, std::memory_order_release);
    return true;
}

size_t FrameQueueCore::Count() const
{
    size_t total = 0;
    const Block* first = frontBlock.load(std::memory_order_acquire);
    const Block* block = first;
    do {
        const size_t tail = block->tail.load(std::memory_order_acquire);
        const size_t front = block->front.load(std::memory_order_acquire);
        total += (tail - front) & block->mask;
        block = block->next;
    } while (block != first);
    return total;
}
