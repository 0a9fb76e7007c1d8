// Runs under an Xvfb without MIT-SHM: the duplication grabber fails for good, so the screen
// share falls back to XGetImage.
#include <gtest/gtest.h>

#include "MirrorTestSupport.h"
#include "TestPainter.h"
#include "mirror/GrabFailureCount.h"
#include "mirror/WindowsMirror.h"

namespace {

using namespace mirrortest;

// The engine log is the evidence here: it must show the fast grabber starting, failing up to the
// limit, and only then the slow one, while the sink shows that pictures still arrive.
TEST(MirrorFallback, PermanentGrabFailuresSwitchToTheSlowGrabberAndTheShareGoesOn)
{
    kestro::test::TestPainter painter;
    ASSERT_TRUE(painter.Ok()) << "no X display";
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x33aa55);
    LogRecording engineLog;
    ASSERT_TRUE(engineLog.Start("fallback"));
    // Declared before the mirror, so an early return from a failed ASSERT destroys the mirror
    // first, while the sink its callback refers to still exists.
    RecordingSink sink;
    WindowsMirror mirror;
    mirror.SetWatcherEnabled(false);
    mirror.SetPacketCallback([&sink](const unsigned char* data, int length) { sink.Deliver(data, length); });
    mirror.SetShareType(RIVECAST_SHARE_PRIMARY);
    mirror.SetEncoderParameters(1280, 720, 30.0f, 5, 4000000);
    mirror.Start();
    // NAL type 5 is an IDR picture. The long timeout leaves room for the failed grabs that come
    // before the first picture.
    ASSERT_TRUE(sink.WaitForNal(5, 0, 60000)) << "no picture from the slow grabber";
    mirror.Stop();
    const std::string log = engineLog.Text();
    const size_t fast = log.find("[Windows] Start X.\n");
    const size_t slow = log.find("[Windows] Start I.\n");
    ASSERT_NE(fast, std::string::npos);
    ASSERT_NE(slow, std::string::npos);
    EXPECT_LT(fast, slow);
    // An exact count catches a switch made one failure too early as well as one too late.
    EXPECT_EQ(engineLog.Times("[cap] Windows Capture Picture Fail.\n"), static_cast<size_t>(GrabFailureCount::kLimit));
    const auto frames = Decode(sink.Packets(), 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, 1280);
    engineLog.Stop();
}

} // namespace
