// A bounded pool of pre-allocated items over one FrameQueue: a free pool holds items ready to
// be filled, a ready pool holds filled items waiting for their reader. At most 4 items queue.
//
// Threads: the ring inside is single-producer, single-consumer, but the pool guards each end
// with a mutex of its own, so any thread may call any method. The pipeline's usual owners:
//  - free pool: the producer thread takes (TryDequeue), the consumer thread gives back
//    (PushBounded);
//  - ready pool: the producer thread pushes (PushBounded), the consumer thread takes.
// Fill and Drain take both ends; a reset on one thread while another pushes or takes is safe.
// An uncontended lock per frame costs nothing at screen frame rates.
#pragma once

#include "media/FrameQueue.h"
#include "media/IAVDealerBase.h"

#include <cstdint>
#include <mutex>

enum class FramePoolKind : uint8_t { Free = 0, Ready = 1 };

template <typename T>
class FramePool {
public:
    static constexpr size_t kLimit = 4;

    // The pool deletes the dealer when ownsDealer is set.
    FramePool(FramePoolKind kind, IAVDealerBase<T>* dealer, bool ownsDealer)
        : kind(kind), dealer(dealer), ownsDealer(ownsDealer)
    {
    }
    ~FramePool()
    {
        Drain();
        if (ownsDealer)
            delete dealer;
    }
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Configures the dealer, drains the pool and, for a free pool, creates items until 4 are
    // queued. False when the dealer refused the parameters (the pool is drained and refilled
    // with items of the earlier parameters) or an item could not be created.
    bool Fill(const DealerParameters& parameters)
    {
        std::scoped_lock all(readMutex, writeMutex, dealerMutex);
        const bool configured = dealer->Configure(parameters);
        DrainLocked();
        if (kind != FramePoolKind::Free)
            return configured;
        bool created = true;
        while (queue.Count() < kLimit) {
            T* item = dealer->Create();
            if (!item) {
                created = false;
                break;
            }
            if (!queue.TryEnqueue(item)) {
                dealer->Destroy(&item);
                break;
            }
        }
        return configured && created;
    }

    // Destroys every queued item through the dealer.
    void Drain()
    {
        std::scoped_lock all(readMutex, writeMutex, dealerMutex);
        DrainLocked();
    }

    // Refused when 4 or more items are queued (the item stays the caller's).
    bool PushBounded(T* item)
    {
        std::lock_guard lock(writeMutex);
        if (queue.Count() >= kLimit)
            return false;
        return queue.TryEnqueue(item);
    }

    // Takes one item; false when none is queued.
    bool TryDequeue(T*& item)
    {
        std::lock_guard lock(readMutex);
        return queue.TryDequeue(item);
    }

    // Frees an item that will not go back into a pool.
    bool Destroy(T*& item)
    {
        std::lock_guard lock(dealerMutex);
        return dealer->Destroy(&item);
    }

    // True when items made with these parameters would differ from the pool's.
    bool ParametersChanged(const DealerParameters& parameters)
    {
        std::lock_guard lock(dealerMutex);
        return dealer->ParametersChanged(parameters);
    }

    size_t Count() const { return queue.Count(); }
    FramePoolKind Kind() const { return kind; }
    IAVDealerBase<T>* Dealer() const { return dealer; }

private:
    void DrainLocked()
    {
        T* item = nullptr;
        // A failed dequeue ends the loop even if the count lags.
        while (queue.Count() != 0 && queue.TryDequeue(item))
            dealer->Destroy(&item);
    }

    FramePoolKind kind;
    IAVDealerBase<T>* dealer;
    bool ownsDealer;
    FrameQueue<T> queue{15};
    std::mutex readMutex;
    std::mutex writeMutex;
    std::mutex dealerMutex;
};
