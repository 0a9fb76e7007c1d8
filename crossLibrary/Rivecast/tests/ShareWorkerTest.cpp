// The share worker's ordering and the video sender's retry and loss rules, against a send
// function that answers as the protocol library does (0 sent, 9 not sent).
#include "session/ShareWorker.h"
#include "session/VideoSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Twenty changes posted at once, four run from other threads and one posted with a delay make 25
// entries in all. The order of the four is left open because their threads race with each other;
// what is checked is that each ran, that none overlapped another and that the delayed one came
// last.
TEST(ShareWorker, RunsChangesOneAtATimeInOrderAndDelayedOnesWhenDue)
{
    ShareWorker worker;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Builds a change that writes down its number. n is captured by value because the change runs
    // after record has returned; the counters and the vector are captured by reference and are
    // declared after the worker, so the test has to see every change finished before it ends.
    auto record = [&](int n) {
        return [&, n] {
            // The incremented value is 1 when this change runs alone. A second change entering
            // before the decrement would read 2 and set the flag, and the 1 ms sleep widens the
            // span in which that would be noticed.
            if (++inside > 1)
                overlapped = true;
            std::this_thread::sleep_for(1ms);
            {
                std::lock_guard<std::mutex> guard(lock);
                order.push_back(n);
            }
            --inside;
        };
    };
    const auto start = std::chrono::steady_clock::now();
    // Posted before all the others and still expected at the back of the list: the delay of 300 ms
    // decides its place, not the order of posting.
    worker.Post(record(100), 300ms);
    for (int i = 0; i < 20; ++i)
        worker.Post(record(i));
    std::vector<std::thread> hosts;
    for (int i = 0; i < 4; ++i)
        hosts.emplace_back([&, i] { worker.Run(record(50 + i)); });
    for (auto& t : hosts)
        t.join();
    // Run returns only after its change ran.
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < 4; ++i)
            EXPECT_NE(std::find(order.begin(), order.end(), 50 + i), order.end());
    }
    worker.Run([] {});
    // Pending alone is not taken as proof that the delayed change has finished. The empty Run
    // after the loop returns once its own change ran, and as changes do not overlap, record(100)
    // is then complete and order can be read.
    while (worker.Pending() > 0)
        std::this_thread::sleep_for(5ms);
    worker.Run([] {});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(overlapped);
    std::lock_guard<std::mutex> guard(lock);
    // 20 + 4 + 1 changes. This has to be an ASSERT, since back() and the indexes below need the
    // elements to exist.
    ASSERT_EQ(order.size(), 25u);
    EXPECT_EQ(order.back(), 100);
    // The posts were made before the first host thread existed, so 0 to 19 hold the first twenty
    // places whatever the hosts did.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
}

// A Run made from inside a change has to execute in place: were it queued and waited for, the
// worker would wait for itself and the test would hang. inner is therefore checked while the outer
// change is still running.
TEST(ShareWorker, RunOnTheWorkerRunsAtOnce)
{
    ShareWorker worker;
    bool inner = false;
    worker.Run([&] {
        EXPECT_TRUE(worker.OnWorkerThread());
        worker.Run([&] { inner = true; });
        EXPECT_TRUE(inner);
    });
    EXPECT_FALSE(worker.OnWorkerThread());
}

// The worker's destructor runs at the inner brace, with a change due in 60 s. Were the destructor
// to wait for that change, the test would take a minute and ran would be true. ran is declared
// outside the scope so that it outlives the worker.
TEST(ShareWorker, EndsWithDelayedChangesPending)
{
    std::atomic<bool> ran{false};
    {
        ShareWorker worker;
        worker.Post([&] { ran = true; }, 60s);
    }
    EXPECT_FALSE(ran);
}

template <typename Done>
bool WaitUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(ShareWorker, ReceiverWorkWaitsOncePerKindAndTheHostDropsIt)
{
    ShareWorker worker;
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    bool holding = false;
    std::vector<std::string> ran;
    const auto note = [&](std::string what) {
        std::lock_guard<std::mutex> guard(lock);
        ran.push_back(std::move(what));
    };
    // The worker is busy while the flood arrives.
    worker.Post([&] {
        std::unique_lock<std::mutex> guard(lock);
        holding = true;
        changed.notify_all();
        changed.wait(guard, [&] { return !held; });
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return holding; }));
    }
    for (int i = 0; i < 1000; ++i)
        worker.PostReceiverWork(0, [&, i] { note("start " + std::to_string(i)); });
    worker.Post([&] { note("answer"); });
    for (int i = 0; i < 1000; ++i)
        worker.PostReceiverWork(1, [&, i] { note("stop " + std::to_string(i)); });
    EXPECT_EQ(worker.Pending(), 3u);
    {
        std::lock_guard<std::mutex> guard(lock);
        held = false;
        changed.notify_all();
    }
    worker.Run([] {});
    {
        // Each kind once, with the newest task, in the turn of the first.
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(ran, (std::vector<std::string>{"start 999", "answer", "stop 999"}));
    }

    // Delayed receiver work waits; the host's drop ends it and nothing else.
    std::atomic<int> delayed{0};
    worker.PostReceiverWork(2, [&] { ++delayed; }, 60s);
    worker.PostReceiverWork(0, [&] { ++delayed; }, 60s);
    worker.Post([&] { ++delayed; }, 60s);
    EXPECT_EQ(worker.Pending(), 3u);
    worker.DropReceiverWork();
    // Only the worker's own change is left.
    EXPECT_EQ(worker.Pending(), 1u);
    worker.Run([] {});
    EXPECT_EQ(delayed, 0);
}

// A scripted receiver side of the video channel.
class ScriptedChannel {
public:
    // The attempt is counted before the hold is waited on, so WaitAttempts(1) returns while the
    // sender is still stuck in this call. Answers are used up from the front, and an empty script
    // means 0. A unit is recorded just when the answer is 0, by the low five bits of the byte
    // after the four-byte start code.
    int Send(const unsigned char* data, int length, int timestamp)
    {
        std::unique_lock<std::mutex> guard(lock);
        ++attempts;
        changed.notify_all();
        // The wait gives up the lock, which lets the test call Hold, Answer or Attempts while a
        // send is held here.
        changed.wait(guard, [&] { return !held; });
        const int r = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (r == 0)
            sent.push_back(data[4] & 0x1f);
        changed.notify_all();
        return r;
    }
    // Replaces what is left of the script instead of adding to it; the tests use this to discard
    // the rest of a thousand 9s.
    void Answer(std::vector<int> rs)
    {
        std::lock_guard<std::mutex> guard(lock);
        answers.assign(rs.begin(), rs.end());
    }
    void Hold(bool hold)
    {
        std::lock_guard<std::mutex> guard(lock);
        held = hold;
        changed.notify_all();
    }
    // n is a total since the channel was made, not a number of further attempts. False means that
    // ten seconds passed first.
    bool WaitAttempts(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 10s, [&] { return attempts >= n; });
    }
    std::vector<int> Sent()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }
    int Attempts()
    {
        std::lock_guard<std::mutex> guard(lock);
        return attempts;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> answers;
    std::vector<int> sent;
    int attempts = 0;
    bool held = false;
};

// One H.264 unit with its start code. The type byte has its upper bits clear for the types used
// here, so Send reads the same number back: 7 and 8 are parameter sets, 5 a key frame slice and 1
// an ordinary slice.
std::vector<unsigned char> Unit(int type)
{
    return {0, 0, 0, 1, static_cast<unsigned char>(type), 0xaa, 0xbb};
}

// The sender is declared last and so destroyed first, while the channel and the counter its
// callbacks use still exist.
struct SenderFixture {
    explicit SenderFixture(VideoSender::Limits limits = {})
        : sender([this](const unsigned char* d, int n, int t) { return channel.Send(d, n, t); },
                 [this] { ++keyRequests; }, limits)
    {
        sender.Begin();
    }
    bool Push(int type)
    {
        const auto u = Unit(type);
        return sender.Push(u.data(), static_cast<int>(u.size()), 0);
    }
    ScriptedChannel channel;
    std::atomic<int> keyRequests{0};
    VideoSender sender;
};

TEST(VideoSender, RetriesNotSentAfterAPauseAndOtherFailuresToo)
{
    SenderFixture f;
    // Four attempts for one unit: 9, 9 and 255 are each followed by a retry, which gives the 3
    // retries below, and 0 ends it. No key frame is asked for because nothing was lost.
    f.channel.Answer({9, 9, 255, 0});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.Push(7));
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    // Two "not sent" answers wait 100 ms each.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(f.channel.Attempts(), 4);
    EXPECT_EQ(f.channel.Sent(), std::vector<int>({7}));
    EXPECT_EQ(f.sender.Statistics().retries, 3u);
    EXPECT_EQ(f.keyRequests, 0);
}

TEST(VideoSender, ASliceNotSentIsGivenUpAtOnceForAKeyFrame)
{
    SenderFixture f;
    f.channel.Answer({0, 9, 9, 9, 0});
    ASSERT_TRUE(f.Push(7));
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.Push(1));
    ASSERT_TRUE(WaitUntil([&] { return f.keyRequests == 1; }));
    // One attempt, no pause: the channel says it takes no slice now.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(f.channel.Attempts(), 2);
    // The key frame's units wait for the channel.
    EXPECT_TRUE(f.Push(7));
    EXPECT_TRUE(f.Push(8));
    EXPECT_TRUE(f.Push(5));
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    EXPECT_EQ(f.channel.Sent(), std::vector<int>({7, 7, 8, 5}));
}

TEST(VideoSender, EachUnitHasItsOwnDeadlineAndALossWaitsForAKeyFrame)
{
    VideoSender::Limits limits;
    limits.deadline = 300ms;
    SenderFixture f(limits);
    // The first unit is never taken: it is given up after its deadline.
    f.channel.Answer(std::vector<int>(1000, 9));
    ASSERT_TRUE(f.Push(5));
    ASSERT_TRUE(f.channel.WaitAttempts(2));
    ASSERT_TRUE(WaitUntil([&] { return f.keyRequests == 1; }));
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    EXPECT_TRUE(f.channel.Sent().empty());
    // Later units get a whole deadline of their own; slices up to the key frame are dropped.
    f.channel.Answer({9, 0});
    // The loss above leaves the sender refusing slices. The parameter sets 7 and 8 are accepted
    // meanwhile, 5 ends the wait, and the slice after it passes again. The 9 at the head of the
    // script makes unit 7 need a retry, which it gets although the first unit used up its own
    // deadline.
    EXPECT_FALSE(f.Push(1));
    EXPECT_TRUE(f.Push(7));
    EXPECT_TRUE(f.Push(8));
    EXPECT_TRUE(f.Push(5));
    EXPECT_TRUE(f.Push(1));
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    EXPECT_EQ(f.channel.Sent(), std::vector<int>({7, 8, 5, 1}));
}

TEST(VideoSender, AFullQueueDropsAndTheEncoderNeverWaits)
{
    VideoSender::Limits limits;
    limits.units = 3;
    SenderFixture f(limits);
    f.channel.Hold(true);
    ASSERT_TRUE(f.Push(7));
    // Makes sure that unit 7 has left the queue and sits in Send. Otherwise it would take one of
    // the three places and the third slice below would be refused.
    ASSERT_TRUE(f.channel.WaitAttempts(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.Push(1));
    EXPECT_TRUE(f.Push(1));
    EXPECT_TRUE(f.Push(1));
    EXPECT_FALSE(f.Push(1)); // full: dropped with the ones waiting
    EXPECT_FALSE(f.Push(1)); // waits for a key frame
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(f.keyRequests, 1);
    EXPECT_TRUE(f.Push(5));
    f.channel.Hold(false);
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    EXPECT_EQ(f.channel.Sent(), std::vector<int>({7, 5}));
    // The fourth slice finds three waiting and is dropped with them, which makes 4; the fifth is
    // refused while a key frame is awaited, which makes 5. Both refusals together ask for one key
    // frame.
    EXPECT_EQ(f.sender.Statistics().dropped, 5u);
}

TEST(VideoSender, UnitsWaitingTooLongAreDroppedForAKeyFrame)
{
    VideoSender::Limits limits;
    limits.maxAge = 100ms;
    SenderFixture f(limits);
    f.channel.Hold(true);
    ASSERT_TRUE(f.Push(7));
    ASSERT_TRUE(f.channel.WaitAttempts(1));
    EXPECT_TRUE(f.Push(1));
    std::this_thread::sleep_for(150ms); // the queued unit grows old
    // The waiting slice is about 150 ms old against a limit of 100 ms, so this push drops it and
    // is refused itself. Unit 7 is already in Send and is still delivered.
    EXPECT_FALSE(f.Push(1));
    EXPECT_EQ(f.keyRequests, 1);
    EXPECT_TRUE(f.Push(5));
    f.channel.Hold(false);
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    EXPECT_EQ(f.channel.Sent(), std::vector<int>({7, 5}));
}

TEST(VideoSender, EndGivesUpARetryAtOnce)
{
    SenderFixture f;
    f.channel.Answer(std::vector<int>(1000, 9));
    ASSERT_TRUE(f.Push(7));
    ASSERT_TRUE(f.channel.WaitAttempts(2));
    const auto start = std::chrono::steady_clock::now();
    f.sender.End();
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // An ended share asks no key frame of the next one.
    EXPECT_EQ(f.keyRequests, 0);
    f.sender.Begin();
    // Clears the remaining 9s, so the restarted sender's first attempt is answered with 0.
    f.channel.Answer({});
    EXPECT_TRUE(f.Push(7));
    ASSERT_TRUE(f.sender.WaitIdle(10s));
    EXPECT_EQ(f.channel.Sent(), std::vector<int>({7}));
}

} // namespace
