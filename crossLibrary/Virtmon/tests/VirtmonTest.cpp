#include <gtest/gtest.h>

#include "DefaultMonitorEdid.h"
#include "TestPainter.h"
#include "Virtmon.h"
#include "VirtmonLog.h"
#include "display/Monitors.h"
#include "display/VirtualDisplayProtocol.h"
#include "driver/DisplayDriver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using kestro::platform::DisplayDriver;
namespace vdd = kestro::platform::vdd;

namespace {

class Virtmon : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string id = std::to_string(getpid());
        devicePath = "/tmp/kestro-virtmon-" + id + ".sock";
        sectionName = "/kestro-virtmon-" + id;
        setenv("VIRTMON_DEVICE_PATH", devicePath.c_str(), 1);
        setenv("VIRTMON_SECTION_NAME", sectionName.c_str(), 1);
        // These tests start the driver themselves, or want none.
        setenv("VIRTMON_DRIVER_PROGRAM", "", 1);
        shm_unlink(sectionName.c_str());
    }
    void TearDown() override
    {
        if (handle)
            DestroyVirtmon(handle);
        driver.reset();
        shm_unlink(sectionName.c_str());
    }
    void StartDriver(DisplayDriver::Knobs knobs = {})
    {
        driver = std::make_unique<DisplayDriver>(devicePath, sectionName);
        driver->SetKnobs(knobs);
        ASSERT_TRUE(driver->Start());
        handle = CreateVirtmon();
        ASSERT_NE(handle, nullptr);
    }
    // A driver that takes every wait and never answers it.
    void StartDriverThatNeverAnswersWaits()
    {
        DisplayDriver::Knobs knobs;
        knobs.neverAnswerWaits = true;
        StartDriver(knobs);
    }
    // Waits for an image while another thread, once the driver has seen this many requests,
    // cancels the wait; answers the wait's result.
    int WaitCancelledAfterRequests(size_t requests)
    {
        done = false;
        std::thread canceller([&] {
            ASSERT_TRUE(driver->WaitForRequests(requests, 20000));
            // The wait may not have reached poll yet: cancel until it returns.
            for (int i = 0; i < 2000 && !done.load(); ++i) {
                CancelWaitMonitorImage(handle);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        MonitorImage image{};
        const int result = WaitforMonitorImage(handle, &image);
        done = true;
        canceller.join();
        return result;
    }
    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> codes;
        for (const auto& r : driver->Requests())
            codes.push_back(r.code);
        return codes;
    }
    std::string devicePath, sectionName;
    std::unique_ptr<DisplayDriver> driver;
    VirtmonHandle handle = nullptr;
    std::atomic<bool> done{false};
};

} // namespace

TEST(VirtmonEdid, IsTheFixed1080pBlock)
{
    // The 8-bit sum wraps, which is the EDID checksum rule: the 128 bytes of a block add up to 0
    // modulo 256.
    uint8_t sum = 0;
    for (int i = 0; i < 128; ++i)
        sum = static_cast<uint8_t>(sum + DefaultMonitorEdid[i]);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(DefaultMonitorEdid[127], 0xDD);
    const uint8_t start[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x1E, 0x6D, 0xD8, 0x58};
    EXPECT_EQ(std::memcmp(DefaultMonitorEdid, start, sizeof start), 0);
    // The array is 256 bytes long, but only its first block carries data.
    for (int i = 128; i < 256; ++i)
        ASSERT_EQ(DefaultMonitorEdid[i], 0) << i;
    int w, h, wmm, hmm;
    ASSERT_TRUE(kestro::platform::ParseEdidPreferredMode(DefaultMonitorEdid, 256, &w, &h, &wmm, &hmm));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(wmm, 510);
    EXPECT_EQ(hmm, 290);
}

TEST_F(Virtmon, NullHandlesAnswerThreeWithoutTheDriver)
{
    MonitorImage image;
    EXPECT_EQ(PlugInMonitor(nullptr), VirtmonInvalidHandle);
    EXPECT_EQ(SetMonitorCount(nullptr, 2), VirtmonInvalidHandle);
    EXPECT_EQ(PlugOutMonitor(nullptr), VirtmonInvalidHandle);
    EXPECT_EQ(WaitforMonitorImage(nullptr, &image), VirtmonInvalidHandle);
    EXPECT_EQ(CancelWaitMonitorImage(nullptr), VirtmonInvalidHandle);
    EXPECT_EQ(DestroyVirtmon(nullptr), VirtmonInvalidHandle);
    // The null handles above are refused with no driver running. This part needs a real handle, to
    // show that a null image is refused before any request is sent.
    StartDriver();
    EXPECT_EQ(WaitforMonitorImage(handle, nullptr), VirtmonInvalidHandle);
    EXPECT_TRUE(driver->Requests().empty());
}

TEST_F(Virtmon, NoDriverNoDevice)
{
    // Nothing listens on the fixture's path, so connect fails and Open gives null.
    EXPECT_EQ(CreateVirtmon(), nullptr);
}

TEST_F(Virtmon, PlugInSendsTheEdidWithTheCodeForTheMonitorCount)
{
    // Two monitors would not fit on the sandbox's screen, which cannot grow: the codes are what counts.
    DisplayDriver::Knobs knobs;
    knobs.showMonitors = false;
    StartDriver(knobs);
    ASSERT_EQ(SetMonitorCount(handle, 5), VirtmonOk);
    EXPECT_EQ(PlugInMonitor(handle), VirtmonOk);
    EXPECT_EQ(PlugOutMonitor(handle), VirtmonOk);
    ASSERT_EQ(SetMonitorCount(handle, 0), VirtmonOk);
    EXPECT_EQ(PlugInMonitor(handle), VirtmonOk);
    const auto requests = driver->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, 0x222414u);
    EXPECT_EQ(requests[1].code, 0x222410u);
    EXPECT_EQ(requests[2].code, 0x222404u);
    EXPECT_EQ(requests[0].input, std::vector<uint8_t>(DefaultMonitorEdid, DefaultMonitorEdid + 256));
    EXPECT_TRUE(requests[1].input.empty());

    // Destroying plugs out first.
    EXPECT_EQ(DestroyVirtmon(handle), VirtmonOk);
    handle = nullptr;
    ASSERT_TRUE(driver->WaitForRequests(4, 10000));
    EXPECT_EQ(driver->Requests()[3].code, 0x222410u);
}

TEST_F(Virtmon, RefusalsAnswerOne)
{
    DisplayDriver::Knobs knobs;
    knobs.refusePlugIn = true;
    knobs.refusePlugOut = true;
    StartDriver(knobs);
    EXPECT_EQ(PlugInMonitor(handle), VirtmonFailed);
    EXPECT_EQ(PlugOutMonitor(handle), VirtmonFailed);
}

TEST_F(Virtmon, WaitBuildsTheSectionAndSeesTheMonitorsPicture)
{
    StartDriver();
    ASSERT_EQ(std::system("xrandr --setmonitor PRIMARY-1 1920/508x1080/286+0+0 screen >/dev/null"), 0);
    kestro::test::TestPainter painter;
    ASSERT_TRUE(painter.Ok());
    // The second monitor starts at x = 1920, so this 50 x 50 patch covers x 10 to 59 and y 20 to
    // 69 in that monitor's own picture. The pixel read back later at 20, 30 lies inside it.
    painter.Show(1920 + 10, 20, 50, 50, 0x10c0e0);
    ASSERT_EQ(PlugInMonitor(handle), VirtmonOk);
    const auto monitors = kestro::platform::ListMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[1].rect, (kestro::platform::DisplayArea{1920, 0, 1920, 1080}));

    MonitorImage image{};
    // This single call takes the event, builds the section and requests the copy, which is why the
    // codes below show one wait followed by one copy request.
    ASSERT_EQ(WaitforMonitorImage(handle, &image), VirtmonOk);
    EXPECT_EQ(image.width, 1920);
    EXPECT_EQ(image.height, 1080);
    EXPECT_EQ(image.stride, 1920 * 4);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(driver->BltCount(), 1);
    EXPECT_EQ(kestro::test::PixelAt(image.pixels, image.stride, 20, 30), 0x10c0e0u);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x222404, 0x222408, 0x22240C}));

    // flags 0x01 only, section mapped: no rebuild, no copy.
    const uint8_t* before = image.pixels;
    driver->QueueEvent(vdd::kEventReported, 1920, 1080);
    ASSERT_EQ(WaitforMonitorImage(handle, &image), VirtmonOk);
    EXPECT_EQ(image.pixels, before);
    EXPECT_EQ(driver->BltCount(), 1);
    // flags 0x00: success with the fields as they are.
    driver->QueueEvent(0, 0, 0);
    // The queued event carries size 0 x 0, yet the width stays 1920: without the reported flag the
    // record's size is not read.
    ASSERT_EQ(WaitforMonitorImage(handle, &image), VirtmonOk);
    EXPECT_EQ(image.width, 1920);
    EXPECT_EQ(driver->BltCount(), 1);
}

TEST_F(Virtmon, EventWithoutASectionAnswersNoImage)
{
    StartDriver();
    driver->QueueEvent(0, 0, 0);
    MonitorImage image{};
    // No section has been built and the event does not ask for one, so the pointer stays null and
    // the answer is VirtmonNoImage, not a failure.
    EXPECT_EQ(WaitforMonitorImage(handle, &image), VirtmonNoImage);
    EXPECT_EQ(image.pixels, nullptr);
}

TEST_F(Virtmon, SectionSizesFromTheDriverAreCheckedFirst)
{
    StartDriver();
    struct Case {
        int32_t w, h;
    } cases[] = {{0, 1080}, {-1, 1080}, {1920, 0}, {100000, 100000}, {65536, 65536}};
    // Zero and negative sides fail the lower bound, the large ones the upper. 65536 x 65536 x 4 is
    // 2^34 bytes, which would wrap to 0 in a 32-bit size.
    for (const Case& c : cases) {
        driver->QueueEvent(vdd::kEventReported | vdd::kEventModeChanged, c.w, c.h);
        MonitorImage image{};
        EXPECT_EQ(WaitforMonitorImage(handle, &image), VirtmonFailed) << c.w << "x" << c.h;
        // The name must not exist, which shows that the size was refused before a section was
        // created.
        EXPECT_EQ(shm_open(sectionName.c_str(), O_RDONLY, 0), -1);
    }
}

TEST_F(Virtmon, StaleSectionIsTakenOverLiveOneRefuses)
{
    StartDriver();
    // Left by a run that died: the name exists but nobody holds its lock.
    int stale = shm_open(sectionName.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(stale, 0);
    // It was never locked, so the library's non-blocking flock succeeds and it replaces the
    // section.
    close(stale);
    driver->QueueEvent(vdd::kEventReported | vdd::kEventModeChanged, 64, 32);
    MonitorImage image{};
    EXPECT_EQ(WaitforMonitorImage(handle, &image), VirtmonOk);
    EXPECT_EQ(image.width, 64);
    // Unlinks the library's own section, so that the next shm_open creates a fresh object under
    // the name.
    DestroyVirtmon(handle);
    handle = CreateVirtmon();
    ASSERT_NE(handle, nullptr);

    // Owned by a live holder: refused.
    int live = shm_open(sectionName.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(live, 0);
    // flock belongs to the open file description, so this lock shuts the library out although both
    // run in one process.
    ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
    driver->QueueEvent(vdd::kEventReported | vdd::kEventModeChanged, 64, 32);
    EXPECT_EQ(WaitforMonitorImage(handle, &image), VirtmonFailed);
    close(live);
    // The refused library never owned this section and leaves the name alone, so the test removes
    // it.
    shm_unlink(sectionName.c_str());
}

TEST_F(Virtmon, CancelFromAnotherThreadEndsAWaitThatIsNeverAnswered)
{
    StartDriverThatNeverAnswersWaits();
    EXPECT_EQ(WaitCancelledAfterRequests(1), VirtmonFailed);
    // The device still answers later calls.
    EXPECT_EQ(PlugInMonitor(handle), VirtmonOk);
}

TEST_F(Virtmon, WaitLeftByAClosedDeviceTakesNoEventFromTheNextOne)
{
    StartDriverThatNeverAnswersWaits();
    // One request first, so that the wait's id is one the next device also uses, for another call.
    ASSERT_EQ(PlugOutMonitor(handle), VirtmonOk);
    // Two requests: the plug-out with id 1 and the wait with id 2.
    EXPECT_EQ(WaitCancelledAfterRequests(2), VirtmonFailed);
    EXPECT_EQ(DestroyVirtmon(handle), VirtmonOk);
    handle = nullptr;
    // The third request is the plug-out that DestroyVirtmon sends.
    ASSERT_TRUE(driver->WaitForRequests(3, 20000));

    // The next device's wait gets the event meant for it. Its first two calls are answered only
    // once the driver serves it, and they move its ids past the one of the dead wait.
    handle = CreateVirtmon();
    ASSERT_NE(handle, nullptr);
    // These two take ids 1 and 2 on the new connection, so its wait gets id 3. An answer meant for
    // the dead wait, id 2, would not match it.
    ASSERT_EQ(PlugOutMonitor(handle), VirtmonOk);
    ASSERT_EQ(PlugOutMonitor(handle), VirtmonOk);
    // Default knobs let the driver answer waits again.
    driver->SetKnobs({});
    driver->QueueEvent(vdd::kEventReported | vdd::kEventModeChanged, 64, 32);
    MonitorImage image{};
    done = false;
    // Turns a lost event into a failed expectation instead of a hang: after 4000 rounds of 5 ms,
    // about 20 seconds, it cancels the wait. When the wait has already returned, the cancel does
    // nothing.
    std::thread watchdog([&] {
        for (int i = 0; i < 4000 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CancelWaitMonitorImage(handle);
    });
    EXPECT_EQ(WaitforMonitorImage(handle, &image), VirtmonOk);
    done = true;
    watchdog.join();
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 32);
}

TEST(VirtmonLogFile, TruncatesAtOneMebibyteAndWritesTimedLines)
{
    char dir[] = "/tmp/kestro-vlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    struct Case {
        long size;
        bool truncated;
    } cases[] = {{1048576, true}, {1048575, false}};
    // The two sizes sit on either side of the limit: 1,048,576 bytes starts the file afresh, one
    // byte less is appended to.
    for (const Case& c : cases) {
        const std::string path = std::string(dir) + "/vMonitorlog.log";
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << std::string(static_cast<size_t>(c.size), 'x');
        }
        VirtmonLog log;
        ASSERT_TRUE(log.Open(path));
        log.Printf("[CVirtmon::PlugIn] DeviceIoControl err=%d", 5);
        log.Close();
        std::ifstream f(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Skips the filler when it was kept, so that both cases compare just the new line.
        const std::string line = c.truncated ? text : text.substr(static_cast<size_t>(c.size));
        EXPECT_EQ(text.size() < static_cast<size_t>(c.size), c.truncated);
        // regex_match needs the whole text to fit, so a second line or leftover filler would fail
        // here.
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d\] \[CVirtmon::PlugIn\] DeviceIoControl err=5\r\n)")))
            << line;
        unlink(path.c_str());
    }
    rmdir(dir);
}

TEST(VirtmonDriverVersion, FromTheDriverFileAndItsVersionRecord)
{
    char dir[] = "/tmp/kestro-vdrv-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/Panelshim10.so";
    setenv("VIRTMON_DRIVER_FILE", file.c_str(), 1);
    EXPECT_EQ(GetDriverVersion(), 0.0f);
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next lookup.
    std::ofstream(file) << "driver";
    EXPECT_EQ(GetDriverVersion(), 1.0f);
    std::ofstream(file + ".version") << "3.2.1.0";
    EXPECT_EQ(GetDriverVersion(), 3.0f);
    unlink((file + ".version").c_str());
    unlink(file.c_str());
    rmdir(dir);
    // The variable is process-wide and would otherwise point later tests at a deleted file.
    unsetenv("VIRTMON_DRIVER_FILE");
}

TEST(VirtmonLibrary, ExportsExactlyItsEightFunctions)
{
    // Reads the dynamic symbol table of the built library, so a helper that becomes visible by
    // accident fails the comparison below.
    const std::string command = std::string("nm -D --defined-only ") + VIRTMON_LIBRARY_FILE;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400];
        // The address is skipped and not counted, hence 2 for type and name. Undefined symbols are
        // already left out by nm; weak ones are ignored here. The width 399 leaves room for the
        // terminator in name.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'D' || type == 'B'))
            names.insert(name);
    }
    pclose(pipe);
    EXPECT_EQ(names, (std::set<std::string>{"CreateVirtmon", "PlugInMonitor", "SetMonitorCount", "PlugOutMonitor",
                                            "WaitforMonitorImage", "CancelWaitMonitorImage", "DestroyVirtmon",
                                            "GetDriverVersion"}));
}
