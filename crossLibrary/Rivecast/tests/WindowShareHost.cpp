/*
 * Installs a size question handler in the engine's callback table on behalf of the window share
 * tests, and checks that the window list copy keeps to the caller's limit and order.
 */
#include <gtest/gtest.h>

#include "EngineCallbacks.h"
#include "MirrorTestSupport.h"
#include "TestWindows.h"
#include "capture/WindowInfoList.h"

#include <cstdio>
#include <cstring>
#include <string>

// The table is zeroed first and stored whole, so the handler is the one callback set in it.
void InstallSizeQuestionHandler(void (*handler)(void))
{
    EngineCallbackTable table{};
    table.OnUIUpdateWindowSizeChange = handler;
    StoreEngineCallbackTable(table);
}

namespace {

using kestro::test::TestWindows;

TEST(WindowInfoList, CopiesAtMostMaxRecordsTopmostFirst)
{
    TestWindows windows;
    ASSERT_TRUE(windows.Ok()) << "no X display";
    mirrortest::LogRecording engineLog;
    ASSERT_TRUE(engineLog.Start("window-info-list"));
    for (int i = 0; i < 10; ++i)
        windows.Create(i * 10, 0, 50, 50, 0x101010, "Listed " + std::to_string(i));
    WindowInfo out[10];
    // A byte pattern that shows writes: an untouched record reads 0xABABABAB. With a limit of 3
    // the windows 9, 8 and 7 are copied and record 3 keeps the pattern.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(CopyWindowInfoList(out, 0), 0);
    EXPECT_EQ(out[0].window, 0xABABABABu); // nothing written
    EXPECT_EQ(CopyWindowInfoList(out, 3), 3);
    EXPECT_EQ(std::u16string(out[0].title), u"Listed 9");
    EXPECT_EQ(std::u16string(out[2].title), u"Listed 7");
    EXPECT_EQ(out[3].window, 0xABABABABu);
    std::vector<WindowInfo> all;
    BuildWindowInfoList(&all);
    // At least ten, since other windows may be on the display.
    EXPECT_GE(all.size(), 10u);
    EXPECT_TRUE(engineLog.Has("\nClient Start Search Windows."));
}

} // namespace
