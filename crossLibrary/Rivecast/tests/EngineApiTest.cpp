// The engine's C interface as a host sees it: the shared library and its exports only.
#include "Rivecast.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Defined, globally bound function symbols of a shared library, read from its ELF file.
std::set<std::string> ExportedFunctions(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that cannot be opened also ends here with an empty set, and the export test then
    // reports every expected name as missing.
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return names;
    // Read in place as a 64-bit ELF file in the host's byte order; e_shoff is the offset of the
    // section table.
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        // The sh_link of a symbol table is the index of the section with its strings, and st_name
        // is an offset into that section.
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            const Elf64_Sym& sym = symbols[s];
            // Undefined symbols are those the library imports. Exported data is skipped too, so
            // this comparison covers functions only.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC)
                continue;
            if (ELF64_ST_BIND(sym.st_info) != STB_GLOBAL && ELF64_ST_BIND(sym.st_info) != STB_WEAK)
                continue;
            names.insert(bytes.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

// Compares the library's function symbols with a fixed list in both directions, so a lost export
// and an accidental new one each fail the test. Adding a function to the interface means changing
// the list and its count together.
TEST(EngineApiTest, ExportsExactlyTheFortySixFunctions)
{
    const std::set<std::string> expected = {
        "ChangeEncodeMode", "SetLogLevel", "SetLogStatus", "SetDesignerCallback", "InitShareScreen",
        "UninitShareScreen", "GetSDKVersion", "SetAudioSenderConfiguration", "ChangeClientName",
        "GetClientStatus", "GetConnectedDeviceName", "GetReceiverSupportAfterConnected", "GetNetCardInfo",
        "GetWindowsInfo", "StartSearchDevices", "StopSearchDevices", "ConnectShareScreenReceiver",
        "SendAuthenticatePassword", "RequestCancelAuthorizeWaiting", "DisconnectShareScreenReceiver",
        "EnableAudio", "StartShareScreen", "StopShareScreen", "ChangeShareObject",
        "ChangeShareScreenEncoderParameter", "PlayOrPauseMirror", "CheckIfCloseVirtualScreen",
        "UIUpdateCapture", "UIUpdateSharingWindowSize", "UIStopMirroringWindow", "StartMirrorback",
        "StopMirrorback", "RefreshReceiver", "SendMirrorbackTouchData", "SendKeycodeToServer",
        "RequestStartByom", "RequestStopByom", "StartAnnotation", "StopAnnotation", "EnterAnnotationMode",
        "ExitAnnotationMode", "DeleteAllAnnotation", "PaintAnnotation", "ThumbWindowRegist",
        "ThumbWindowUnRegist", "ThumbWindowClear"};
    // A name listed twice would collapse in the set, and this count would reveal it.
    ASSERT_EQ(expected.size(), 46u);
    std::set<std::string> exported = ExportedFunctions(RIVECAST_LIBRARY_PATH);
    // Sanitizer builds add their own interceptor entry points; none of them is ours.
    for (auto it = exported.begin(); it != exported.end();)
        it = (it->rfind("__", 0) == 0 || it->rfind("_init", 0) == 0 || it->rfind("_fini", 0) == 0)
                 ? exported.erase(it)
                 : std::next(it);
    std::vector<std::string> extra, missing;
    // set_difference needs sorted ranges, which std::set provides.
    std::set_difference(exported.begin(), exported.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), exported.begin(), exported.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << (missing.empty() ? "" : missing[0]);
    EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first " << (extra.empty() ? "" : extra[0]);
}

TEST(EngineApiTest, ProcessWideValues)
{
    EXPECT_STREQ(GetSDKVersion(), "1.0.10");
    struct Case {
        int given;
        int stored;
    };
    // The call returns the mode it stored: 7 is cut to 3, while values below zero come back
    // unchanged.
    for (const Case c : {Case{2, 2}, Case{7, 3}, Case{3, 3}, Case{0, 0}, Case{-1, -1}, Case{-5, -5}})
        EXPECT_EQ(ChangeEncodeMode(c.given), c.stored) << c.given;
    SetAudioSenderConfiguration(0, 1, 1);
    UninitShareScreen();
}

// Global because the log callback is a plain function pointer with no argument for a context;
// tests clear it before the calls they check.
std::vector<std::string> hostLines;
void OnLog(const char* line)
{
    hostLines.emplace_back(line);
}

int firstDisconnects = 0;
void FirstOnDisconnect(const char*)
{
    ++firstDisconnects;
}

// Calls the session functions before any session exists. Queries must answer false or zero and
// leave the caller's buffers alone, and the remaining calls only have to return.
TEST(EngineApiTest, SessionCallsAnswerNeutralValuesWithoutASession)
{
    ConnectedDeviceInfo info;
    // A known fill, so that a write by the failing call would show.
    std::memset(&info, 'x', sizeof info);
    EXPECT_FALSE(GetConnectedDeviceName(nullptr));
    EXPECT_FALSE(GetConnectedDeviceName(&info));
    EXPECT_EQ(info.name[0], 'x'); // left untouched
    EXPECT_EQ(GetClientStatus(), 0u);
    EXPECT_EQ(GetReceiverSupportAfterConnected(), 0u);
    EXPECT_FALSE(ChangeClientName("Meeting PC"));
    EXPECT_FALSE(ChangeClientName(nullptr));
    EXPECT_FALSE(ConnectShareScreenReceiver(0, "10.213.0.2"));
    EXPECT_FALSE(ConnectShareScreenReceiver(5, "anything"));
    EXPECT_EQ(SendKeycodeToServer(1), 0);

    WindowInfo windows[3];
    std::memset(windows, 0x5A, sizeof windows);
    EXPECT_EQ(GetWindowsInfo(windows, 3), 0);
    EXPECT_EQ(GetWindowsInfo(windows, 0), 0);
    // Each byte was set to 0x5A, so the untouched 32-bit field reads 0x5A5A5A5A.
    EXPECT_EQ(windows[0].window, 0x5A5A5A5Au);

    // None of these may act or crash without a session.
    StartSearchDevices();
    StopSearchDevices();
    SendAuthenticatePassword("secret");
    SendAuthenticatePassword(nullptr);
    RequestCancelAuthorizeWaiting();
    DisconnectShareScreenReceiver();
    EnableAudio(true);
    StartShareScreen(0, 0, 30, 5000000, 5, 1920, 1080);
    StopShareScreen();
    ChangeShareObject(2, 1234);
    ChangeShareScreenEncoderParameter(30, 5000000, 5, 1920, 1080);
    PlayOrPauseMirror(false);
    CheckIfCloseVirtualScreen();
    UIUpdateCapture();
    UIUpdateSharingWindowSize();
    UIStopMirroringWindow();
    StartMirrorback(1234);
    StopMirrorback();
    RefreshReceiver();
    SendMirrorbackTouchData(1, 2, 0, 0, 0, 1);
    RequestStartByom(3, 1, 2, 1, 4, 5);
    RequestStopByom();
    StartAnnotation();
    StopAnnotation();
    EnterAnnotationMode();
    ExitAnnotationMode();
    DeleteAllAnnotation();
    PaintAnnotation(1920, 1080, 4, 1, 10, 20, 1);
    // Asked again to show that none of the calls above changed the status.
    EXPECT_EQ(GetClientStatus(), 0u);
}

// Runs before any registration in this process, then registers: the order is the point.
TEST(EngineApiTest, FirstRegistrationOfEachTableIsKept)
{
    DesignerCallbackTable designer{};
    designer.OnLogText = &OnLog;
    SetDesignerCallback(designer);
    UninitShareScreen(); // the level filter is still closed
    EXPECT_TRUE(hostLines.empty());

    DesignerCallbackTable other{};
    // This table has no log function. Had it replaced the first, no line would reach hostLines in
    // the cases below.
    SetDesignerCallback(other); // ignored: the log slot stays set

    // A level-1 line and a level-3 line through each setting of the filter.
    struct Case {
        int level;
        std::vector<std::string> passed;
    };
    // The first line comes from UninitShareScreen and the second from GetWindowsInfo without a
    // client, the two calls made for each case.
    const std::string level1 = "igo un init.\n";
    const std::string level3 = "Client is NULL Can't Search Windows.";
    // Settings 1 and 2 pass only the level-1 line, 3 passes both, and 0 and 4 pass nothing. The
    // closing 3 shows that the filter opens again, and leaves it open for the InitShareScreen
    // lines checked further down.
    const Case cases[] = {{1, {level1}}, {2, {level1}}, {3, {level1, level3}}, {0, {}}, {4, {}}, {3, {level1, level3}}};
    for (const Case& c : cases) {
        SetLogLevel(nullptr, c.level);
        hostLines.clear();
        UninitShareScreen();
        GetWindowsInfo(nullptr, 0);
        EXPECT_EQ(hostLines, c.passed) << "level " << c.level;
    }

    EngineCallbackTable first{};
    first.OnClientDisconnect = &FirstOnDisconnect;
    hostLines.clear();
    InitShareScreen(first, "pin.example.invalid", 10022, "Meeting PC");
    // Fatal, because the checks below index up to element 5.
    ASSERT_GE(hostLines.size(), 6u);
    EXPECT_EQ(hostLines[3], "sPort:10022.\n");
    EXPECT_EQ(hostLines[4], "sIp:pin.example.invalid.\n");
    // The length is that of the name in characters, and "Meeting PC" has 10.
    EXPECT_EQ(hostLines[5], "sName:Meeting PC,len is : 10.\n");
    EngineCallbackTable second{};
    InitShareScreen(second, nullptr, 1, nullptr);

    // Discards the lines of the calls so far, so that the full list below is compared with those
    // of a single repeated call.
    hostLines.clear();
    InitShareScreen(second, nullptr, 1, nullptr);
    // The exact lines in their order for null strings: some say so with a short note, others print
    // "(null)" or "nullptr". A change in the wording or order of these log lines fails here.
    const std::vector<std::string> expected = {
        "Init ShareScreen Start.\n", "default au 2 mp3 sr44100.\n", "Check info...\n", "sPort:1.\n",
        "in,pIp n.\n", "in,pName n.\n", "Finish copy param.\n", "pSIP:nullptr.\n", "pSN:nullptr.\n",
        "Enter Fac...\n", "fac exit ccdealer, pSip:(null),pSP:1,pSN:(null).\n", "Set Client Name:(null)\n",
        "fac,ccdealer.\n", "stamp init.\n", "Init ShareScreen Finish.\n"};
    EXPECT_EQ(hostLines, expected);
}

// Goes through the results of SetLogStatus: -1 for a null path, -3 for a file that cannot be
// opened, -2 for a second file while one is open, and 0 for success. Closing gives 0 even when
// nothing is open.
TEST(EngineApiTest, LogStatusResults)
{
    EXPECT_EQ(SetLogStatus(true, nullptr), -1);
    EXPECT_EQ(SetLogStatus(true, "/nonexistent-dir/engine.log"), -3);
    // An array and not a pointer to a literal, because mkstemp writes the final name into it.
    char path[] = "/tmp/engine-api-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; the engine opens the file itself.
    close(fd);
    EXPECT_EQ(SetLogStatus(true, path), 0);
    EXPECT_EQ(SetLogStatus(true, "/tmp/another.log"), -2);
    UninitShareScreen();
    EXPECT_EQ(SetLogStatus(false, nullptr), 0);
    EXPECT_EQ(SetLogStatus(false, nullptr), 0);
    UninitShareScreen(); // file closed: not written
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    // One line, although UninitShareScreen ran twice: the second call came after the file was
    // closed.
    EXPECT_EQ(text, "igo un init.\n");
}

TEST(EngineApiTest, NetCardInfoListsTheSandboxAdapters)
{
    NetCardInfo cards[8];
    std::memset(cards, 0x7F, sizeof cards);
    // With no room or no array the result is 0 and nothing is written, as the fill in the first
    // entry shows.
    EXPECT_EQ(GetNetCardInfo(cards, 0), 0);
    EXPECT_EQ(GetNetCardInfo(nullptr, 8), 0);
    EXPECT_EQ(cards[0].ip[0], 0x7F);

    const int count = GetNetCardInfo(cards, 8);
    ASSERT_EQ(count, 2); // the sandbox's veth pair; loopback left out
    // Sets, so that the order in which the adapters are listed does not matter.
    std::set<std::string> ips, names;
    for (int i = 0; i < count; ++i) {
        ips.insert(cards[i].ip);
        names.insert(cards[i].description);
    }
    EXPECT_EQ(ips, (std::set<std::string>{"10.213.0.1", "10.213.0.2"}));
    EXPECT_EQ(names, (std::set<std::string>{"kv0", "kv1"}));
    // The result is limited by the room given: 1 here, although two adapters exist.
    EXPECT_EQ(GetNetCardInfo(cards, 1), 1);
}

TEST(EngineApiTest, NetCardInfoGivesTheLastAddressOfAnAdapter)
{
    // The sandbox is this test's own network namespace: a second address on kv0 touches nothing else.
    ASSERT_EQ(std::system("ip addr add 10.213.0.77/24 dev kv0"), 0);
    NetCardInfo cards[8] {};
    const int count = GetNetCardInfo(cards, 8);
    // Removed before the first assertion on the result, because a failed ASSERT leaves the test
    // and the extra address would stay for later ones.
    std::system("ip addr del 10.213.0.77/24 dev kv0");
    ASSERT_EQ(count, 2);
    std::map<std::string, std::string> byName;
    for (int i = 0; i < count; ++i)
        byName[cards[i].description] = cards[i].ip;
    // With two addresses kv0 is still a single entry, so the count stays 2 and the added address
    // is the one reported.
    EXPECT_EQ(byName["kv0"], "10.213.0.77");
    EXPECT_EQ(byName["kv1"], "10.213.0.2");
}

// Walks through the registry's rules: the first argument is the key, a second entry for it is
// refused, and zero is refused for either of the first two arguments.
TEST(EngineApiTest, ThumbnailRegistryKeepsOneEntryPerSource)
{
    const RECT rect{0, 0, 320, 180};
    // Empties the registry first, so that entries from elsewhere in the process cannot make the
    // first registration fail.
    EXPECT_EQ(ThumbWindowClear(), 0);
    EXPECT_TRUE(ThumbWindowRegist(101, 202, 303, rect));
    // Refused although the second argument differs, since 101 is already registered.
    EXPECT_FALSE(ThumbWindowRegist(101, 204, 303, rect));
    EXPECT_FALSE(ThumbWindowRegist(0, 202, 303, rect));
    EXPECT_FALSE(ThumbWindowRegist(102, 0, 303, rect));
    // Sharing 202 with source 101 is allowed; only the source has to be unique.
    EXPECT_TRUE(ThumbWindowRegist(102, 202, 303, rect));
    EXPECT_TRUE(ThumbWindowUnRegist(101));
    EXPECT_FALSE(ThumbWindowUnRegist(101));
    EXPECT_EQ(ThumbWindowClear(), 0);
    // Source 102 was still registered before the clear, so this false shows that clearing removed
    // it.
    EXPECT_FALSE(ThumbWindowUnRegist(102));
    // A source can be registered again once its entry is gone.
    EXPECT_TRUE(ThumbWindowRegist(101, 202, 303, rect));
    EXPECT_EQ(ThumbWindowClear(), 0);
}

} // namespace
