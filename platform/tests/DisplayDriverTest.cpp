#include "driver/DisplayDriver.h"

#include <gtest/gtest.h>

#include <cstring>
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
