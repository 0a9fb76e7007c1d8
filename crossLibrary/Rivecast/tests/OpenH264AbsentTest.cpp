/*
 * Runs an encoder whose library cannot be loaded and checks that it can still be initialised, fed,
 * drained and destroyed without yielding a packet. The engine log goes to a temporary file for the
 * whole run, because the messages written on the way are part of what is checked.
 */
#include "EngineLog.h"
#include "media/OpenH264Encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// This binary never sees OpenH264: the setting hides it before the first load.
TEST(OpenH264AbsentTest, HiddenLibraryGivesAnAbsentEncoderThatYieldsNothing)
{
    ASSERT_EQ(setenv("KESTRO_OPENH264_LIBRARY", "", 1), 0);
    char path[] = "/tmp/openh264-absent-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(SetEngineLogFile(true, path), 0);

    EXPECT_FALSE(OpenH264Encoder::LibraryAvailable());
    OpenH264Encoder encoder;
    encoder.Init(1280, 720, 30.0f, 5, 0);
    EXPECT_FALSE(encoder.Exists());
    std::vector<uint8_t> y(1280 * 720), uv(640 * 360);
    for (int i = 0; i < 3; ++i) {
        // A non-null dummy shows that EncodeFrame itself writes null; a pointer that began as null
        // would pass untouched.
        uint8_t* packet = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(encoder.EncodeFrame(&packet, 1280, 720, y.data(), 1280, uv.data(), 640, uv.data(), 640), 0);
        EXPECT_EQ(packet, nullptr);
        EXPECT_EQ(encoder.NextPacket(&packet), 0);
    }
    encoder.ForceIntraFrame(true);
    encoder.Destroy();

    // Named libraries are refused the same way.
    ASSERT_EQ(setenv("KESTRO_OPENH264_LIBRARY", "libopenh264-not-here.so", 1), 0);
    encoder.Init(1280, 720, 30.0f, 5, 0);
    EXPECT_FALSE(encoder.Exists());

    // Logging to the file ends before the file is read back and removed.
    ASSERT_EQ(SetEngineLogFile(false, nullptr), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    EXPECT_NE(text.str().find("[openh264] library not found"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[Encode] encode obj is null, check it .\n"), std::string::npos);
}

} // namespace
