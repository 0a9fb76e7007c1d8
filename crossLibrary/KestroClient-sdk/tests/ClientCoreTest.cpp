// The client object behind the C interface: its log function, mappings and the shared config.
#include "KestroClientSDK.h"
#include "KestroConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Each entry owns a copy of the text, so it can still be read after the callback has returned.
std::vector<std::pair<int, std::string>> g_lines;
void Collect(int level, const char* text)
{
    g_lines.emplace_back(level, text);
}

// Client objects are never destroyed, as in the library; keep them reachable.
KestroClientSDK& MakeClient()
{
    static auto* clients = new std::vector<KestroClientSDK*>();
    // The list holds pointers, so references handed out earlier stay valid when it grows.
    clients->push_back(new KestroClientSDK());
    return *clients->back();
}
} // namespace

TEST(ClientCore, LogLinesAreCutAt511Characters)
{
    g_lines.clear();
    KestroClientSDK& client = MakeClient();
    _KestroClientParameter p {};
    // Level 2 is let through and level 1 is not, so the limit includes its own value: of the three
    // lines below, two arrive.
    p.logLevel = 2;
    p.logCallback = &Collect;
    client.init(p);

    const std::string longText(2000, 'n');
    // The full line would be 5 + 2000 = 2005 characters. The callback gets 511: the prefix and 506
    // times 'n'.
    client.logMsg(4, "name:%s", longText.c_str());
    client.logMsg(2, "exit video channel");
    client.logMsg(1, "send request:%d", 1);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].first, 4);
    EXPECT_EQ(g_lines[0].second.size(), 511u);
    EXPECT_EQ(g_lines[0].second.substr(0, 5), "name:");
    EXPECT_EQ(g_lines[1].second, "exit video channel");
}

TEST(ClientCore, EventMappings)
{
    // The last three rows, 99, 0 and -1, are codes without a slot of their own and fall back to
    // 255.
    const struct { int receiver, slot; } refusals[] = { { 2, 2 }, { 14, 3 }, { 23, 10 }, { 24, 8 }, { 99, 255 }, { 0, 255 }, { -1, 255 } };
    for (const auto& r : refusals)
        EXPECT_EQ(KestroClientSDK::mapShareRefusal(r.receiver), r.slot) << r.receiver;
    EXPECT_EQ(KestroClientSDK::mapAuthenticateResult(0), 6);
    EXPECT_EQ(KestroClientSDK::mapAuthenticateResult(-1), 7);
    EXPECT_EQ(KestroClientSDK::mapAuthorizeResult(1), 1);
    EXPECT_EQ(KestroClientSDK::mapAuthorizeResult(0), 2);
    // Success needs exactly 1; other non-zero values such as 2 and 255 count as refusal.
    EXPECT_EQ(KestroClientSDK::mapAuthorizeResult(2), 2);
    EXPECT_EQ(KestroClientSDK::mapAuthorizeResult(255), 2);
}

TEST(ClientCore, CodeChecks)
{
    EXPECT_TRUE(IsEightDigitCode("00000000"));
    // The last character is the letter O, not a zero.
    EXPECT_FALSE(IsEightDigitCode("0000000O"));
    EXPECT_TRUE(IsLocalCode("aZ09z", 5));
    // With length 6 the check reaches the terminating zero byte, which is no letter or digit.
    EXPECT_FALSE(IsLocalCode("aZ09z", 6));
    EXPECT_FALSE(IsLocalCode("aZ_09z", 6));
}

TEST(ClientCore, ConfigIsSharedAndTheLastInitWins)
{
    KestroClientSDK& first = MakeClient();
    KestroClientSDK& second = MakeClient();
    _KestroClientParameter a {};
    std::strcpy(a.deviceName, "First");
    a.clientType = 3;
    a.clientSdkType = 1;
    // The copy leaves only the name and the SDK type to tell the two clients apart.
    _KestroClientParameter b = a;
    std::strcpy(b.deviceName, "Second sender");
    b.clientSdkType = 2;
    first.init(a);
    second.init(b);
    // Room for 39 characters and the terminator.
    char name[40];
    KestroConfig::GetInstance().deviceNameCopy(name, sizeof name);
    EXPECT_STREQ(name, "Second sender");
    EXPECT_EQ(KestroConfig::GetInstance().clientSdkType(), 2);

    // Names beyond 39 characters are cut to what the record holds.
    KestroConfig::GetInstance().deviceName(std::string(60, 'x').c_str());
    KestroConfig::GetInstance().deviceNameCopy(name, sizeof name);
    EXPECT_EQ(std::strlen(name), 39u);
}
