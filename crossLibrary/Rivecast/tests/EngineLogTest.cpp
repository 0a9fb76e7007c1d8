/*
 * Tests the engine's log, callback tables, sound and encode settings, and stopwatch through state
 * that lasts for the whole process. The first test stores the host table whose log slot leads to
 * OnLog, and later log tests read their lines through that same table, so they depend on it having
 * run. OnLog collects lines under a mutex and TakeLines empties the collection, which keeps one
 * check's lines out of the next. Checks of starting values, such as the closed filter or the unset
 * encode mode, hold only until something changes them.
 */
#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "EngineSettings.h"
#include "Rivecast.h"
#include "Stopwatch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::mutex linesMutex;
std::vector<std::string> lines;
// Copies the text into a string, so the collected line stays valid after the logger's buffer is
// gone. The lock is needed because the concurrent test logs from four threads.
void OnLog(const char* line)
{
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
}
// Swaps an empty vector in under the lock, so each line is handed out once. Tests also call it
// with the result unused, just to clear old lines.
std::vector<std::string> TakeLines()
{
    std::lock_guard lock(linesMutex);
    return std::exchange(lines, {});
}

// mkstemp writes the chosen letters over the X's, so the template must be a writable array. It
// also creates the file; the descriptor is closed at once because the log opens the file by name.
// The caller removes it.
std::string TempPath()
{
    char path[] = "/tmp/engine-log-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// First in this process: the filter starts closed.
TEST(EngineLogTest, NothingReachesTheHostBeforeSetLogLevelButTheFileGetsEverything)
{
    DesignerCallbackTable table{};
    table.OnLogText = &OnLog;
    ASSERT_TRUE(StoreDesignerCallbackTable(table));
    const std::string path = TempPath();
    ASSERT_EQ(SetEngineLogFile(true, path.c_str()), 0);

    WriteLog("one\n", 1);
    WriteLog("two\n", 2);
    WriteLogFormat(3, "three %d\n", 3);
    WriteLog("seven\n", 7);
    EXPECT_TRUE(TakeLines().empty());

    // The log is closed before the file is read back, so the comparison sees the finished text.
    ASSERT_EQ(SetEngineLogFile(false, nullptr), 0);
    EXPECT_EQ(ReadFile(path), "one\ntwo\nthree 3\nseven\n");
    std::remove(path.c_str());
}

// A setting of 1 to 3 passes levels 1 up to itself: setting 2 lets L1 and L2 through. Settings 0,
// 4 and -1 pass nothing, and messages of level 0 or 4 stay out at every setting tried.
TEST(EngineLogTest, LevelFilter)
{
    struct Case {
        int setting;
        std::vector<std::string> passed;
    };
    const Case cases[] = {
        {1, {"L1"}},
        {2, {"L1", "L2"}},
        {3, {"L1", "L2", "L3"}},
        {0, {}},
        {4, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SetEngineLogLevel(c.setting);
        TakeLines();
        WriteLog("L0", 0);
        WriteLog("L1", 1);
        WriteLog("L2", 2);
        WriteLog("L3", 3);
        WriteLog("L4", 4);
        EXPECT_EQ(TakeLines(), c.passed) << "level " << c.setting;
    }
}

TEST(EngineLogTest, FormattedLinesAreCutToTheBuffer)
{
    SetEngineLogLevel(1);
    TakeLines();
    const std::string longText(2000, 'a');
    WriteLogFormat(1, "%s", longText.c_str());
    const auto got = TakeLines();
    ASSERT_EQ(got.size(), 1u);
    // 511 characters and the closing zero make 512 bytes; the rest of the 2000 is dropped.
    EXPECT_EQ(got[0].size(), 511u);
    WriteLog(nullptr, 1);
    EXPECT_TRUE(TakeLines().empty());
}

// The refused table has an empty log slot, so had it replaced the first one, the line written
// below would not arrive.
TEST(EngineLogTest, SecondDesignerTableIsIgnored)
{
    SetEngineLogLevel(3);
    DesignerCallbackTable other{};
    EXPECT_FALSE(StoreDesignerCallbackTable(other));
    TakeLines();
    WriteLog("still here", 1);
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"still here"});
}

std::string lastIp;
int connectCode = -1;
void FirstDisconnect(const char* ip)
{
    lastIp = std::string("first:") + (ip ? ip : "null");
}
void SecondDisconnect(const char* ip)
{
    lastIp = "second";
}
void OnConnect(const char*, bool, int code)
{
    connectCode = code;
}

// The first event must find no stored engine table, so this has to run before anything stores one.
// The refused table is not merged slot by slot: its connect callback stays unreachable, and
// connectCode keeps its -1.
TEST(EngineLogTest, EngineTableKeepsTheFirstAndSkipsNullSlots)
{
    EXPECT_FALSE(RaiseEngineEvent(&EngineCallbackTable::OnClientDisconnect, "10.213.0.2"));
    EngineCallbackTable first{};
    first.OnClientDisconnect = &FirstDisconnect;
    EngineCallbackTable second{};
    second.OnClientDisconnect = &SecondDisconnect;
    second.OnClientConnectStatus = &OnConnect;
    EXPECT_TRUE(StoreEngineCallbackTable(first));
    EXPECT_FALSE(StoreEngineCallbackTable(second));

    EXPECT_TRUE(RaiseEngineEvent(&EngineCallbackTable::OnClientDisconnect, "10.213.0.2"));
    EXPECT_EQ(lastIp, "first:10.213.0.2");
    EXPECT_FALSE(RaiseEngineEvent(&EngineCallbackTable::OnClientConnectStatus, nullptr, false, 5));
    EXPECT_EQ(connectCode, -1);
    EXPECT_FALSE(RaiseEngineEvent(&EngineCallbackTable::OnServerRequestStartMirrorWindow));
}

// Lines from many threads while the host opens and closes the file.
TEST(EngineLogTest, ConcurrentLinesAndFileSwitching)
{
    SetEngineLogLevel(3);
    const std::string path = TempPath();
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // 1 + t % 3 gives levels 1, 2, 3 and 1, which the filter set to 3 lets through, so the host
    // callback is under load as well as the file.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            while (!stop.load())
                WriteLogFormat(1 + t % 3, "thread %d\n", t);
        });
    for (int i = 0; i < 200; ++i) {
        SetEngineLogFile(true, path.c_str());
        SetEngineLogFile(false, nullptr);
    }
    stop.store(true);
    for (auto& w : writers)
        w.join();
    TakeLines();
    std::remove(path.c_str());
}

TEST(EngineSettingsTest, AudioConfigurationAndEncodeMode)
{
    EXPECT_EQ(CurrentEncodeMode(), -1);
    // The mode 9 is not kept: the call answers 3, and 3 is what is stored.
    EXPECT_EQ(ChangeEncodeMode(9), 3);
    EXPECT_EQ(CurrentEncodeMode(), 3);
    SetAudioSenderConfiguration(0, 1, 1);
    AudioSenderConfiguration stored = CurrentAudioSenderConfiguration();
    EXPECT_EQ(stored.audioFormat, 0);
    EXPECT_EQ(stored.sampleRateFlag, 1);
    EXPECT_EQ(stored.channels, 1);
    // Every InitShareScreen puts the defaults back.
    InitShareScreen(EngineCallbackTable{}, nullptr, 10022, "PC");
    stored = CurrentAudioSenderConfiguration();
    EXPECT_EQ(stored.audioFormat, 1);
    EXPECT_EQ(stored.sampleRateFlag, 0);
    EXPECT_EQ(stored.channels, 2);
}

TEST(StopwatchTest, StartsOnFirstReadAndAfterReset)
{
    Stopwatch watch;
    EXPECT_EQ(watch.Elapsed(), 0);
    // Time must pass for the watch to count it; a sleep lasts at least this long.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t later = watch.Elapsed();
    EXPECT_GE(later, 30);
    // The upper bound catches a watch that returns a raw clock stamp instead of a difference.
    EXPECT_LT(later, 60000);

    watch.Reset();
    EXPECT_EQ(watch.Elapsed(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(watch.Elapsed(), 5);
    // A restart counts from now, not from the first start: at most the time the calls took.
    const auto before = std::chrono::steady_clock::now();
    watch.Restart();
    const int64_t restarted = watch.Elapsed();
    const auto after = std::chrono::steady_clock::now();
    // The extra 1 allows for stamps cut to whole milliseconds: from 10.9 to 11.1 is 0.2 ms, which
    // counts as 0, yet the cut stamps 10 and 11 differ by 1.
    EXPECT_LE(restarted, std::chrono::duration_cast<std::chrono::milliseconds>(after - before).count() + 1);
    EXPECT_TRUE(watch.Started());
}

TEST(StopwatchTest, CountsWallTimeNotProcessorTime)
{
    // A sleeping thread uses no processor time; the stamps must still advance.
    Stopwatch& watch = EngineStopwatch();
    watch.Restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(watch.Elapsed(), 50);
}

} // namespace
