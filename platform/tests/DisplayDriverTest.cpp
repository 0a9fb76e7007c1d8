#include "display/VirtualDisplayProtocol.h"
#include "driver/DisplayDriver.h"
#include "driver/ScreenGrowth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using kestro::platform::ParseEdidPreferredMode;

namespace {

// An EDID base block with one detailed timing of 1280 x 800, image 300 x 190 mm.
std::vector<uint8_t> MakeEdid()
{
    std::vector<uint8_t> e(256, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(e.data(), header, 8);
    uint8_t* d = e.data() + 54;
    d[2] = 1280 & 0xff;            // horizontal active, low 8 bits
    d[4] = ((1280 >> 8) & 0xf) << 4; // high 4 bits over the blanking's
    d[5] = 800 & 0xff;
    d[7] = ((800 >> 8) & 0xf) << 4;
    d[12] = 300 & 0xff;
    d[13] = 190 & 0xff;
    d[14] = (((300 >> 8) & 0xf) << 4) | ((190 >> 8) & 0xf);
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + e[i]);
    e[127] = static_cast<uint8_t>(0x100 - sum);
    return e;
}

} // namespace

TEST(DisplayDriver, ReadsThePreferredTimingOfAValidEdid)
{
    const auto edid = MakeEdid();
    int w = 0, h = 0, wmm = 0, hmm = 0;
    ASSERT_TRUE(ParseEdidPreferredMode(edid.data(), edid.size(), &w, &h, &wmm, &hmm));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    EXPECT_EQ(wmm, 300);
    EXPECT_EQ(hmm, 190);
}

TEST(DisplayDriver, RefusesBrokenEdids)
{
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        size_t size;
    } cases[] = {
        {"header", 0, 0x01, 256},
        {"checksum", 127, 0x00, 256},
        {"extension half not empty", 200, 0x01, 256},
        {"short block", 0, 0x00, 128},
    };
    for (const Case& c : cases) {
        auto edid = MakeEdid();
        if (c.offset != 127 || c.value != 0x00)
            edid[c.offset] = c.value;
        else
            edid[127] = static_cast<uint8_t>(edid[127] + 1);
        int w, h, wmm, hmm;
        EXPECT_FALSE(ParseEdidPreferredMode(edid.data(), c.size, &w, &h, &wmm, &hmm)) << c.what;
    }
}

TEST(DisplayDriver, OneDevicePerDisplay)
{
    const struct {
        const char* display; // null: unset
        const char* key;
    } cases[] = {{":0", "0"}, {":1.0", "1"}, {"host:2.1", "host_2"}, {"/tmp/launch-x/org.x:0", "_tmp_launch-x_org_x_0"},
                 {nullptr, "0"}};
    const char* saved = std::getenv("DISPLAY");
    const std::string kept = saved ? saved : "";
    unsetenv("VIRTMON_DEVICE_PATH");
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_EQ(kestro::platform::vdd::DisplayKey(), c.key);
        EXPECT_EQ(kestro::platform::vdd::DevicePath(),
                  std::string("/run/user/1000/A0F10F5A-8FC9-415C-A5BF-F0525823052B-") + c.key + ".sock");
    }
    if (saved)
        setenv("DISPLAY", kept.c_str(), 1);
}

TEST(DisplayDriver, ScreenRecordKeepsOnlySizesAScreenCanHave)
{
    using kestro::platform::ParseScreenChange;
    const struct {
        const char* text;
        int width, grownWidth;
        std::vector<std::string> monitors;
    } cases[] = {
        {"size 1920 1080 508 285\ngrown 3840 1080\nmonitor VIRT-1\n", 1920, 3840, {"VIRT-1"}},
        {"size 0 0 0 0\ngrown 0 0\nmonitor VIRT-1\nmonitor VIRT-2\n", 0, 0, {"VIRT-1", "VIRT-2"}},
        {"size 1920 1080 508 285\ngrown 99999 1080\n", 0, 0, {}},
        {"size -5 1080 508 285\ngrown 3840 1080\n", 0, 0, {}},
        {"size 1920 1080 -1 285\ngrown 3840 1080\nmonitor \nmonitorX\n", 0, 0, {}},
        {"", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto change = ParseScreenChange(c.text);
        EXPECT_EQ(change.width, c.width);
        EXPECT_EQ(change.grownWidth, c.grownWidth);
        EXPECT_EQ(change.monitors, c.monitors);
        EXPECT_EQ(ParseScreenChange(kestro::platform::FormatScreenChange(change)).monitors, change.monitors);
    }
}
