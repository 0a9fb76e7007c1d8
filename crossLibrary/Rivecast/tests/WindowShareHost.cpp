#include <gtest/gtest.h>

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "TestWindows.h"
#include "capture/WindowInfoList.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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
    const std::string logPath = testing::TempDir() + "window-info-list.log";
    std::remove(logPath.c_str());
    ASSERT_EQ(SetEngineLogFile(true, logPath.c_str()), 0);
    for (int i = 0; i < 10; ++i)
        windows.Create(i * 10, 0, 50, 50, 0x101010, "Listed " + std::to_string(i));
    WindowInfo out[10];
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(CopyWindowInfoList(out, 0), 0);
    EXPECT_EQ(out[0].window, 0xABABABABu); // nothing written
    EXPECT_EQ(CopyWindowInfoList(out, 3), 3);
    EXPECT_EQ(std::u16string(out[0].title), u"Listed 9");
    EXPECT_EQ(std::u16string(out[2].title), u"Listed 7");
    EXPECT_EQ(out[3].window, 0xABABABABu);
    std::vector<WindowInfo> all;
    BuildWindowInfoList(&all);
    EXPECT_GE(all.size(), 10u);
    SetEngineLogFile(false, nullptr);
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\nClient Start Search Windows."), std::string::npos);
    std::remove(logPath.c_str());
}

} // namespace
