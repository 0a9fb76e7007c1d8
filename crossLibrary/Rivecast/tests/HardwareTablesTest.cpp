/*
 * Checks the rules and contracts beneath the hardware path without running a share: the size and
 * bit rate tables, the rule on the version line, the packet queue and the library's entry points.
 * The queue tests play both sides, with Push acting as the library's writer and DataPacketQueue as
 * the reader. Test packets carry a table whose destroy function counts, which shows that each one
 * is freed once. Environment settings and the version override hold for the whole process, so the
 * tests that set them also take them back.
 */
#include <gtest/gtest.h>

#include "IntelEncodeDLL.h"
#include "mirror/DataPacketQueue.h"
#include "mirror/HardwareEncodeSize.h"
#include "version/VersionCheck.h"
#include "version/VersionProfile.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The bit rate belongs to the resulting size, not to the screen or the wanted size.
struct SizeCase {
    FrameSize screen, wanted, size;
    int bitRate;
};

TEST(HardwareEncodeSize, SizeAndBitRateTables)
{
    // The wanted size never wins over a smaller screen: 3840x2160 on a 1920x1072 screen gives
    // 1920x1072. The rate goes in steps, so those 8 rows fewer than 1080 already mean 2400000
    // instead of 3200000.
    const SizeCase cases[] = {
        {{2560, 1440}, {1920, 1080}, {1920, 1080}, 3200000},
        {{3840, 2160}, {3840, 2160}, {3840, 2160}, 8000000},
        {{2560, 1600}, {2560, 1600}, {2560, 1440}, 4800000},
        // Between the bounds on a screen wider than 3840 but not 3840 and not 2160 high.
        {{5120, 2880}, {2560, 1600}, {1920, 1080}, 3200000},
        // A 3840x2160 screen keeps an in-between size.
        {{3840, 2160}, {2560, 1600}, {2560, 1600}, 4800000},
        {{1920, 1072}, {3840, 2160}, {1920, 1072}, 2400000},
        {{1360, 768}, {1920, 1080}, {1360, 768}, 2400000},
        {{1920, 1072}, {1024, 768}, {1024, 768}, 1600000},
        {{3840, 2000}, {3840, 2000}, {3840, 2000}, 6400000},
        {{3008, 2160}, {3008, 2160}, {3008, 2160}, 6400000},
    };
    for (const SizeCase& c : cases) {
        const FrameSize size = HardwareEncodeSize(c.screen, c.wanted);
        EXPECT_EQ(size, c.size) << c.screen.width << "x" << c.screen.height << " " << c.wanted.width;
        EXPECT_EQ(HardwareBitRate(size), c.bitRate) << size.width << "x" << size.height;
    }
    // What the library is handed: bit rate / 8000.
    EXPECT_EQ(HardwareBitRate({1920, 1080}) / 8000, 400);
    EXPECT_EQ(HardwareBitRate({3840, 2160}) / 8000, 1000);
}

TEST(SystemProbe, BuildNumberRule)
{
    using kestro::platform::BuildRule;
    using kestro::platform::BuildRuleForVersionLine;
    struct Case {
        std::string line;
        bool grabwinAllowed;
    };
    // The build is the third number. It is refused only if its first two digits are below 20 and
    // the whole is below 1904: 1904 passes the second test, and 19045 does too although 19 < 20. A
    // line without a usable third number falls back to false.
    const Case cases[] = {
        {"Microsoft Windows [Version 10.0.19045.3803]\n", true},
        {"Version 10.0.19045.0\n", true},
        {"Version 10.0.1803.0\n", false}, // 18 < 20 and 1803 < 1904
        {"Version 10.0.1904.0\n", true},
        {"Version 6.3.9600\n", true},     // 96: not below 20
        {"Version 10.0.12345678901.0", true}, // cut to 10 characters
        {"", false},
        {"\n", false},
        {"garbage", false},
        {"1.2", false},
        {"10.0.", false},
        {"10.0.abc.1", false},
        {std::string(2000, '.'), false},
        {std::string(1500, '9'), false},
    };
    for (const Case& c : cases) {
        const BuildRule rule = BuildRuleForVersionLine(c.line);
        // The message shows at most 60 characters, as two of the lines are over a thousand long.
        // The watcher must be on exactly where grabwin isn't allowed.
        EXPECT_EQ(rule.grabwinAllowed, c.grabwinAllowed) << c.line.substr(0, 60);
        EXPECT_EQ(rule.watcherEnabled, !c.grabwinAllowed) << c.line.substr(0, 60);
    }
}

TEST(SystemProbe, VersionCommandRoundTrip)
{
    using kestro::platform::BuildRuleForVersionLine;
    using kestro::platform::ReadVersionCommandLine;
    // The process id keeps parallel runs of this binary out of each other's folder.
    const std::string folder = testing::TempDir() + "probe-config-" + std::to_string(getpid());
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    kestro::platform::OverrideVersionProfile({10, 0, 17763, 2});
    EXPECT_EQ(ReadVersionCommandLine(), "Version 10.0.17763.2\n");
    kestro::platform::OverrideVersionProfile({10, 0, 1809, 0});
    // 1809 is refused on both counts, 18 < 20 and 1809 < 1904, this time with the line read back
    // from the command.
    EXPECT_FALSE(BuildRuleForVersionLine(ReadVersionCommandLine()).grabwinAllowed);
    kestro::platform::ClearVersionProfileOverride();
    // The temporary file is gone after each probe.
    EXPECT_EQ(rmdir(folder.c_str()), 0);

    // No folder to write into: nothing is read, which counts as the fallback.
    setenv("XDG_CONFIG_HOME", "/proc/no-such-folder", 1);
    EXPECT_EQ(ReadVersionCommandLine(), "");
    unsetenv("XDG_CONFIG_HOME");
}

// Packets of the test's own making that count their destruction.
std::atomic<int> destroyed{0};
// The queue frees packets through their table, so memory goes back by the means that allocated it:
// delete[] for the data, delete for the packet, matching NewPacket.
void DestroyTestPacket(IntelEncodePacket* packet, int flags)
{
    EXPECT_EQ(flags, 1);
    destroyed.fetch_add(1);
    delete[] packet->data;
    delete packet;
}
const IntelEncodePacketTable kTable = {&DestroyTestPacket};

// The single data byte identifies the packet when it is read back. Once pushed, the packet belongs
// to the queue.
IntelEncodePacket* NewPacket(uint8_t marker)
{
    auto* packet = new IntelEncodePacket{};
    packet->table = &kTable;
    packet->data = new uint8_t[1]{marker};
    packet->length = 1;
    return packet;
}

// The writer's side of the contract, as the library performs it.
void Push(void* queue, IntelEncodePacket* packet)
{
    IntelEncodeQueueFields* q = IntelEncodeQueueFieldsOf(queue);
    uint64_t one = 0;
    // Takes one free slot before anything is written, so a packet still waiting is never
    // overwritten. The read doesn't block, so on a full queue the check fails instead of hanging
    // the test.
    ASSERT_EQ(read(q->freeSlots, &one, sizeof one), 8);
    (void)__atomic_load_n(&q->readPos, __ATOMIC_ACQUIRE);
    pthread_mutex_lock(&q->writerSection);
    q->slots[q->writePos] = packet;
    // Wraps at the end of the array: with a capacity of 4, position 3 is followed by 0.
    q->writePos = (q->writePos + 1) % q->capacity;
    pthread_mutex_unlock(&q->writerSection);
    __atomic_fetch_add(&q->count, 1, __ATOMIC_SEQ_CST);
    one = 1;
    // Signalled last, so a reader woken by it finds the slot filled and the count raised.
    ASSERT_EQ(write(q->filledSlots, &one, sizeof one), 8);
}

TEST(DataPacketQueue, FieldsFollowTheTablePointer)
{
    DataPacketQueue queue(4);
    ASSERT_TRUE(queue.Valid());
    // The writer gets only the handle and finds the fields behind the object's table pointer, 8
    // bytes in on a 64-bit build. Another member or base placed ahead of them would break that
    // layout.
    EXPECT_EQ(reinterpret_cast<const char*>(&queue.Fields()) - static_cast<const char*>(queue.Handle()),
              static_cast<std::ptrdiff_t>(sizeof(void*)));
    EXPECT_EQ(IntelEncodeQueueFieldsOf(queue.Handle()), &queue.Fields());
    EXPECT_EQ(queue.Fields().capacity, 4);
    EXPECT_EQ(queue.Fields().count, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(queue.Fields().slots[i], nullptr);
}

TEST(DataPacketQueue, ReaderTakesGivesBackAndReleasesInOrder)
{
    // The counter is shared by the whole file, so it starts from zero here. The inner block ends
    // the queue's life before the final count is checked.
    destroyed = 0;
    {
        DataPacketQueue queue(4);
        for (uint8_t i = 1; i <= 4; ++i)
            Push(queue.Handle(), NewPacket(i));
        EXPECT_EQ(queue.Fields().count, 4);
        // The free slots are used up: a fifth write would wait.
        uint64_t value = 0;
        EXPECT_LT(read(queue.Fields().freeSlots, &value, sizeof value), 0);

        IntelEncodePacket* packet = nullptr;
        queue.WaitPop(&packet);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->data[0], 1);
        EXPECT_EQ(queue.Fields().count, 3);
        // Held: no second packet until it is released or given back.
        IntelEncodePacket* second = nullptr;
        queue.WaitPop(&second);
        EXPECT_EQ(second, nullptr);
        queue.GiveBack();
        EXPECT_EQ(queue.Fields().count, 4);
        // The packet given back comes first again, ahead of packet 2, so giving back doesn't
        // change the order.
        queue.WaitPop(&packet);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->data[0], 1);
        EXPECT_TRUE(queue.Release());
        // False because nothing is held any more; the count of 1 below confirms that the second
        // call destroyed nothing.
        EXPECT_FALSE(queue.Release());
        EXPECT_EQ(destroyed, 1);
        queue.WaitPop(&packet);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->data[0], 2);
        EXPECT_TRUE(queue.Release());
        EXPECT_EQ(destroyed, 2);
        // Two slots are free again.
        Push(queue.Handle(), NewPacket(5));
        // The four earlier pushes brought the write position back to 0, so 5 and 6 reuse the slots
        // of 1 and 2. Packets 3 to 6 remain, and with the two released that makes six destroyed.
        Push(queue.Handle(), NewPacket(6));
    }
    // The four still queued go with the queue, each once.
    EXPECT_EQ(destroyed, 6);
}

TEST(DataPacketQueue, StopAndWakeEndAWaitingReader)
{
    DataPacketQueue queue(4);
    // A non-null marker that is never dereferenced: it shows that WaitPop itself writes null when
    // it ends without a packet.
    IntelEncodePacket* packet = reinterpret_cast<IntelEncodePacket*>(1);
    std::thread waiting([&] { queue.WaitPop(&packet); });
    const uint64_t one = 1;
    // An eventfd keeps its count, so the wake isn't lost if the thread hasn't begun to wait yet.
    ASSERT_EQ(write(queue.Fields().wakeEvent, &one, sizeof one), 8);
    waiting.join();
    EXPECT_EQ(packet, nullptr);

    packet = reinterpret_cast<IntelEncodePacket*>(1);
    std::thread stopped([&] { queue.WaitPop(&packet); });
    queue.Stop();
    stopped.join();
    EXPECT_EQ(packet, nullptr);
    // Stopped for good: every later wait returns at once.
    queue.WaitPop(&packet);
    EXPECT_EQ(packet, nullptr);
}

TEST(IntelEncodeLibrary, ProbesTheSoftwareBackEndAndChecksItsParameters)
{
    setenv("KESTRO_HWENC_BACKEND", "software", 1);
    char backend[256], encoder[256], device[256], version[256];
    EXPECT_EQ(IntelSdkEncode_Init(backend, encoder, device, version), 1);
    EXPECT_STREQ(backend, "software");
    EXPECT_STREQ(encoder, "libx264");
    EXPECT_STREQ(device, "");
    unsetenv("KESTRO_HWENC_BACKEND");

    DataPacketQueue queue(4);
    void* q = queue.Handle();
    struct Case {
        int adapter, extended;
        void* queue;
        int width, height, frameRate, kilobytes, result;
    };
    // Heights must be multiples of 16: 1072 is 67 * 16 and 720 is 45 * 16, but 1080 falls between.
    // Zero kilobytes is accepted, a negative value isn't.
    const Case cases[] = {
        {0, 0, q, 1920, 1072, 30, 400, 0},
        {0, 1, q, 1280, 720, 60, 0, 0},
        {1, 0, q, 1920, 1072, 30, 400, -1},      // no other adapter
        {0, 0, nullptr, 1920, 1072, 30, 400, -1},
        {0, 0, q, 1920, 1080, 30, 400, -1},      // not a multiple of 16
        {0, 0, q, 0, 720, 30, 400, -1},
        {0, 0, q, 1280, 720, 0, 400, -1},
        {0, 0, q, 1280, 720, 30, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntelSdkEncode_SetParameter(c.adapter, 1, 0, c.extended, 2, c.queue, c.width, c.height, c.frameRate,
                                              c.kilobytes),
                  c.result)
            << c.width << "x" << c.height;
    int width = 0, height = 0, rate = 0;
    // The six refused calls left the last accepted set in place, the second row with 1280x720 at
    // 60.
    EXPECT_EQ(IntelSdkEncode_WatchParameter(&width, &height, &rate), 0);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(rate, 60);
    // Reset forgets them: nothing to start with until new parameters come.
    EXPECT_EQ(IntelSdkEncode_Reset(), 0);
    EXPECT_EQ(IntelSdkEncode_WatchParameter(&width, &height, &rate), -1);
    EXPECT_EQ(IntelSdkEncode_Start(), -1);
    // Stopping with nothing running counts as success.
    EXPECT_EQ(IntelSdkEncode_Stop(), 0);
}

} // namespace
