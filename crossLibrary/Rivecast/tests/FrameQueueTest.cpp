/*
 * Tests a bounded queue of pointers and the frame pools, which pair such storage with a dealer
 * that makes and frees the items. Queue tests use addresses within one array, so an item's index
 * shows whether it came out in its turn. Pool tests first count creations and destructions with a
 * simple dealer, then use the real video and window dealers. A free pool is stocked by Fill, while
 * a ready pool is merely emptied by it. Items taken out belong to the taker until they are pushed
 * back or destroyed.
 */
#include "media/FramePool.h"
#include "media/FrameQueue.h"
#include "media/VideoAVFrameDealer.h"
#include "media/WindowMirrorFrameDealer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// Items are addresses inside one array, so each one names its sequence number.
struct Items {
    explicit Items(size_t n) : values(n) {}
    int* At(size_t i) { return &values[i]; }
    // Works by pointer difference, so it is valid only for addresses that At gave out from this
    // same object.
    size_t IndexOf(const int* p) const { return static_cast<size_t>(p - values.data()); }
    std::vector<int> values;
};

TEST(FrameQueueTest, CapacityFifteenRefusesTheSixteenthUntilOneIsTaken)
{
    // Items 0 to 14 fill the queue, item 15 is refused and later accepted in the freed place, and
    // item 16 meets a full queue again.
    Items items(17);
    FrameQueue<int> queue(15);
    EXPECT_EQ(queue.Capacity(), 15u);
    for (size_t i = 0; i < 15; ++i)
        ASSERT_TRUE(queue.TryEnqueue(items.At(i))) << i;
    EXPECT_EQ(queue.Count(), 15u);
    EXPECT_FALSE(queue.TryEnqueue(items.At(15)));

    int* item = nullptr;
    ASSERT_TRUE(queue.TryDequeue(item));
    EXPECT_EQ(item, items.At(0));
    EXPECT_TRUE(queue.TryEnqueue(items.At(15)));
    EXPECT_FALSE(queue.TryEnqueue(items.At(16)));

    // Item 15 went in after item 0 had left, so this also checks that order holds when a freed
    // place is used again.
    for (size_t i = 1; i <= 15; ++i) {
        ASSERT_TRUE(queue.TryDequeue(item));
        EXPECT_EQ(item, items.At(i));
    }
    EXPECT_FALSE(queue.TryDequeue(item));
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(FrameQueueTest, LargeCapacityBuildsARingOfBlocksThatKeepsOrder)
{
    // 2000 needs more than 1024 slots: (2000 + 1021) / 511 = 5 blocks of 512 slots.
    FrameQueue<int> queue(2000);
    // Each block holds one item less than its slots, so the queue takes 5 * 511 = 2555 items, more
    // than the 2000 asked for.
    EXPECT_EQ(queue.Capacity(), 5u * 511u);
    // One item more than fits, so the filling loop ends on a refusal and not for want of items.
    Items items(queue.Capacity() + 1);
    // Emptying and filling again makes later rounds work with blocks that have already been used.
    for (int round = 0; round < 3; ++round) {
        size_t accepted = 0;
        while (accepted < items.values.size() && queue.TryEnqueue(items.At(accepted)))
            ++accepted;
        EXPECT_EQ(accepted, queue.Capacity());
        EXPECT_EQ(queue.Count(), accepted);
        int* item = nullptr;
        for (size_t i = 0; i < accepted; ++i) {
            ASSERT_TRUE(queue.TryDequeue(item));
            ASSERT_EQ(items.IndexOf(item), i);
        }
        EXPECT_FALSE(queue.TryDequeue(item));
    }
}

// Passes the numbers 0 to total - 1 from one producer to one consumer and compares each arrival
// with its expected place. A lost or repeated item shifts what follows, so the first mismatch is
// enough to report.
void RunTwoThreadStress(size_t capacity, size_t total)
{
    Items items(total);
    FrameQueue<int> queue(capacity);
    std::thread producer([&] {
        // The index moves on only after a successful enqueue, so a refused item is offered again
        // and none is skipped.
        for (size_t i = 0; i < total;) {
            if (queue.TryEnqueue(items.At(i)))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    // Checked after the join: a failed assert must not leave the producer running.
    size_t expected = 0;
    // total stands for "no mismatch", since a real place is smaller than that.
    size_t firstOutOfOrder = total;
    size_t foundThere = 0;
    int* item = nullptr;
    while (expected < total) {
        if (queue.TryDequeue(item)) {
            if (firstOutOfOrder == total && items.IndexOf(item) != expected) {
                firstOutOfOrder = expected;
                foundThere = items.IndexOf(item);
            }
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(firstOutOfOrder, total) << "item " << foundThere << " came in place " << firstOutOfOrder;
    // A repeated item would leave one too many behind after the expected number has been taken.
    EXPECT_FALSE(queue.TryDequeue(item));
}

TEST(FrameQueueTest, TwoThreadsLoseAndDuplicateNothing)
{
    // With room for 15 the producer can soon run into a full queue and the consumer into an empty
    // one, so both retry paths are used.
    RunTwoThreadStress(15, 200000);
}

TEST(FrameQueueTest, TwoThreadsOnARingOfBlocksLoseAndDuplicateNothing)
{
    // By the sum above, (1100 + 1021) / 511 = 4 blocks, or 2044 places, so 200000 items go round
    // the ring many times.
    RunTwoThreadStress(1100, 200000);
}

// Counts what it makes and frees, so leaks and double frees show.
class CountingDealer : public IAVDealerBase<int> {
public:
    bool Configure(const DealerParameters& parameters) override { return !parameters.empty(); }
    int* Create() override
    {
        ++created;
        return new int(0);
    }
    // Takes the address of the caller's pointer so that it can clear it. A second call with the
    // same pointer then finds null and returns false instead of deleting twice.
    bool Destroy(int** item) override
    {
        if (!item || !*item)
            return false;
        ++destroyed;
        delete *item;
        *item = nullptr;
        return true;
    }
    bool ParametersChanged(const DealerParameters&) override { return false; }
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
};

TEST(FramePoolTest, FreePoolFillsFourAndBoundedPushRefusesTheFifth)
{
    // The dealer is on the stack and the pool is told false, so the pool must not delete it.
    // Declared first, it also outlives the pool. Tests that pass true hand over a dealer made with
    // new.
    CountingDealer dealer;
    FramePool<int> pool(FramePoolKind::Free, &dealer, false);
    ASSERT_TRUE(pool.Fill({1}));
    EXPECT_EQ(pool.Count(), 4u);
    EXPECT_EQ(dealer.created, 4);

    // This int is on the stack, so the refusals matter beyond the count: an accepted one would
    // reach delete in the next drain.
    int extra = 0;
    EXPECT_FALSE(pool.PushBounded(&extra));
    int* taken = nullptr;
    ASSERT_TRUE(pool.TryDequeue(taken));
    EXPECT_TRUE(pool.PushBounded(taken));
    EXPECT_FALSE(pool.PushBounded(&extra));

    // Refilling drains first, so the count stays at four.
    ASSERT_TRUE(pool.Fill({1}));
    EXPECT_EQ(pool.Count(), 4u);
    EXPECT_EQ(dealer.created, 8);
    EXPECT_EQ(dealer.destroyed, 4);
    pool.Drain();
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(dealer.destroyed, 8);
}

TEST(FramePoolTest, ReadyPoolFillOnlyDrains)
{
    auto* dealer = new CountingDealer;
    FramePool<int> pool(FramePoolKind::Ready, dealer, true);
    // Allocated with new because the drain passes them to the dealer, which uses delete.
    int* a = new int(1);
    int* b = new int(2);
    ASSERT_TRUE(pool.PushBounded(a));
    ASSERT_TRUE(pool.PushBounded(b));
    pool.Fill({1});
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(dealer->created, 0);
    EXPECT_EQ(dealer->destroyed, 2);
}

// Later code resets pools from a thread that is not their usual reader or writer; the pool
// must stay exact with several threads at each end and a reset running among them.
TEST(FramePoolTest, SeveralThreadsAtEachEndKeepEveryItem)
{
    CountingDealer dealer;
    FramePool<int> pool(FramePoolKind::Ready, &dealer, false);
    constexpr int kPerWriter = 20000;
    constexpr int kWriters = 2;
    // One counter for each item: 0 at the end would mean lost, 2 handed out twice.
    std::vector<std::atomic<int>> seen(kWriters * kPerWriter);
    std::vector<int> values(kWriters * kPerWriter);
    std::atomic<int> taken{0};
    std::atomic<bool> writing{true};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter;) {
                // Each writer has its own stretch of the array: writer 1 at i = 5 pushes item
                // 20005. No item is pushed by both.
                if (pool.PushBounded(&values[w * kPerWriter + i]))
                    ++i;
                else
                    std::this_thread::yield();
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            int* item = nullptr;
            // Both conditions are needed. An empty pool may just mean that the writers are slow,
            // and once writing has ended there may still be items to fetch.
            while (writing.load() || pool.Count() != 0) {
                if (pool.TryDequeue(item)) {
                    seen[item - values.data()].fetch_add(1);
                    taken.fetch_add(1);
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    // The writers, threads 0 and 1, are joined before the flag falls, so no push can follow it.
    // The readers wait for that flag, so joining them first would hang.
    for (int w = 0; w < kWriters; ++w)
        threads[w].join();
    writing.store(false);
    for (size_t r = kWriters; r < threads.size(); ++r)
        threads[r].join();

    EXPECT_EQ(taken.load(), kWriters * kPerWriter);
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i].load(), 1) << i;
}

TEST(FramePoolTest, VideoFramesHaveTheConfiguredFormatAndSize)
{
    FramePool<AVFrame> pool(FramePoolKind::Free, new VideoAVFrameDealer, true);
    ASSERT_TRUE(pool.Fill({AV_PIX_FMT_YUV420P, 1280, 720, 0}));
    ASSERT_EQ(pool.Count(), 4u);
    AVFrame* frame = nullptr;
    ASSERT_TRUE(pool.TryDequeue(frame));
    EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(frame->width, 1280);
    EXPECT_EQ(frame->height, 720);
    ASSERT_NE(frame->data[0], nullptr);
    ASSERT_NE(frame->data[2], nullptr);
    EXPECT_EQ(frame->linesize[0], 1280); // alignment 1
    // Writes the last byte of the first and third planes to show that they are full size. YUV420P
    // halves both sides for colour, hence 640 * 360.
    frame->data[0][1280 * 720 - 1] = 1;
    frame->data[2][640 * 360 - 1] = 1;
    // Destroy clears the caller's pointer, so the second call gets null and reports false.
    EXPECT_TRUE(pool.Destroy(frame));
    EXPECT_EQ(frame, nullptr);
    EXPECT_FALSE(pool.Destroy(frame));
}

TEST(FramePoolTest, VideoDealerRefusesThreeValuesAndKeepsItsParameters)
{
    VideoAVFrameDealer dealer;
    ASSERT_TRUE(dealer.Configure({AV_PIX_FMT_YUV420P, 640, 480, 0}));
    // The video dealer wants four values: format, width, height and one more. A refused list
    // leaves the earlier 640 x 480 in force.
    EXPECT_FALSE(dealer.Configure({AV_PIX_FMT_YUV420P, 1920, 1072}));
    EXPECT_EQ(dealer.Width(), 640);
    EXPECT_EQ(dealer.Height(), 480);

    struct Case {
        DealerParameters parameters;
        bool changed;
    };
    // Format, width and height count as changes, but the fourth value does not: 99 in place of 0
    // is no change.
    const Case cases[] = {
        {{AV_PIX_FMT_YUV420P, 640, 480, 0}, false},
        {{AV_PIX_FMT_YUV420P, 640, 480, 99}, false},
        {{AV_PIX_FMT_YUV420P, 641, 480, 0}, true},
        {{AV_PIX_FMT_YUV420P, 640, 481, 0}, true},
        {{AV_PIX_FMT_BGRA, 640, 480, 0}, true},
        {{AV_PIX_FMT_BGRA, 1, 1}, false}, // too short to judge
    };
    for (const Case& c : cases)
        EXPECT_EQ(dealer.ParametersChanged(c.parameters), c.changed) << c.parameters[1];

    // Unconfigured dealers make nothing rather than empty frames.
    VideoAVFrameDealer fresh;
    EXPECT_EQ(fresh.Create(), nullptr);
    FramePool<AVFrame> pool(FramePoolKind::Free, &fresh, false);
    EXPECT_FALSE(pool.Fill({AV_PIX_FMT_YUV420P, 1280, 720}));
    EXPECT_EQ(pool.Count(), 0u);
}

// The window dealer takes two values, and a refused list of three leaves them as they were. It
// reports no change even for a different size, and its records come without pixels.
TEST(FramePoolTest, WindowFrameRecordsStartEmptyAndFreeTheirPixels)
{
    WindowMirrorFrameDealer dealer;
    EXPECT_TRUE(dealer.Configure({1360, 768}));
    EXPECT_FALSE(dealer.Configure({1, 2, 3}));
    EXPECT_EQ(dealer.Width(), 1360);
    EXPECT_EQ(dealer.Height(), 768);
    EXPECT_FALSE(dealer.ParametersChanged({1, 2}));

    FramePool<MSStruct> pool(FramePoolKind::Free, &dealer, false);
    ASSERT_TRUE(pool.Fill({1360, 768}));
    MSStruct* record = nullptr;
    ASSERT_TRUE(pool.TryDequeue(record));
    EXPECT_EQ(record->pixels, nullptr);
    EXPECT_EQ(record->size, 0);
    // The taker sets the size and allocates the pixels itself, here 1360 * 768 * 4 = 4177920
    // bytes. Once pushed back, the record owns them.
    record->size = 1360 * 768 * 4;
    record->pixels = static_cast<unsigned char*>(std::malloc(record->size));
    EXPECT_TRUE(pool.PushBounded(record));
    // Drained records free their pixels (LeakSanitizer checks this).
    pool.Drain();
    EXPECT_EQ(pool.Count(), 0u);
}

} // namespace
