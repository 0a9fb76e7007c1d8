// The extended share on a real X server (Xorg with the dummy driver, one 1920x1080 output): the
// engine starts the driver program itself, the screen grows for the virtual monitor, a window
// placed on it reaches the receiver, and the screen is given back after the share, also after
// the driver was killed.
#include "ShareTestFixture.h"

#include "display/VirtualDisplayProtocol.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

namespace share_test {
namespace {

namespace vdd = kestro::platform::vdd;

std::pair<int, int> ScreenNow()
{
    Display* d = XOpenDisplay(nullptr);
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth);
    XCloseDisplay(d);
    return {static_cast<int>(w), static_cast<int>(h)};
}

// The area of the monitor by that name; empty when there is none.
std::vector<int> MonitorArea(const char* wanted)
{
    Display* d = XOpenDisplay(nullptr);
    int count = 0;
    std::vector<int> area;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(d, monitors[i].name);
        if (std::string(name) == wanted)
            area = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        XFree(name);
    }
    XRRFreeMonitors(monitors);
    XCloseDisplay(d);
    return area;
}

// The pid of the driver serving the display, 0 when none does.
pid_t RunningDriver()
{
    const std::string lock = vdd::DevicePath() + ".lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    pid_t pid = 0;
    if (held)
        std::ifstream(lock) >> pid;
    return pid;
}

class ExtendedShareOnXorg : public ShareEndToEnd {
public:
    // No driver of the test's own: the engine's Virtmon starts the shipped one.
    static void SetUpTestSuite()
    {
        setenv("VIRTMON_SECTION_NAME", ("/kestro-xorg-share-" + std::to_string(getpid())).c_str(), 1);
        session_test::StartEngine(nullptr, 0, "Share Test PC");
    }
    static void TearDownTestSuite() {}

protected:
    void SetUp() override
    {
        // The shared fixture paints green right of the primary and waits until it shows: for that
        // moment the screen reaches there, then it is as large as its output again.
        ASSERT_EQ(std::system("xrandr --fb 3840x1080"), 0);
        ShareEndToEnd::SetUp();
        ASSERT_EQ(std::system("xrandr --fb 1920x1080"), 0);
    }
    void TearDown() override
    {
        ShareEndToEnd::TearDown();
        EXPECT_TRUE(WaitUntil([] { return RunningDriver() == 0; })) << "the driver outlives the share";
        EXPECT_EQ(ScreenNow(), std::make_pair(1920, 1080));
    }

    // Shares the extended screen and checks that the virtual monitor lies right of the output.
    void StartOnTheVirtualMonitor()
    {
        ExpectSharing(Start(RIVECAST_SHARE_EXTENDED));
        EXPECT_EQ(ScreenNow(), std::make_pair(3840, 1080));
        EXPECT_EQ(MonitorArea("VIRT-1"), (std::vector<int>{1920, 0, 1920, 1080}));
        EXPECT_EQ(MonitorCount(), 2);
    }
};

TEST_F(ExtendedShareOnXorg, WindowOnTheGrownScreenReachesTheReceiverAndTheScreenIsGivenBack)
{
    ASSERT_EQ(ScreenNow(), std::make_pair(1920, 1080));
    StartOnTheVirtualMonitor();
    DecodedPicture picture = PictureOfSize(1920, 1072);
    EXPECT_TRUE(ColoursClose(picture.Rgb(200, 200), kGreen, kColourTolerance)) << std::hex << picture.Rgb(200, 200);

    // A window moved from the primary onto the new monitor shows at the receiver with its colour.
    const Window moved = painter.Show(100, 100, 400, 300, kYellow);
    painter.Move(moved, 1920 + 600, 400);
    EXPECT_TRUE(WaitUntil([&] {
        picture = video.lastPicture();
        return picture.width == 1920 && ColoursClose(picture.Rgb(800, 550), kYellow, kColourTolerance) &&
               ColoursClose(picture.Rgb(200, 200), kGreen, kColourTolerance);
    })) << std::hex << picture.Rgb(800, 550);

    StopFromHost();
    ExpectStopped();
    EXPECT_EQ(ScreenNow(), std::make_pair(1920, 1080));
    EXPECT_TRUE(MonitorArea("VIRT-1").empty());
    EXPECT_EQ(MonitorCount(), 1);
}

TEST_F(ExtendedShareOnXorg, DriverKilledMidShareLeavesTheScreenAsItWas)
{
    ASSERT_EQ(ScreenNow(), std::make_pair(1920, 1080));
    StartOnTheVirtualMonitor();
    PictureOfSize(1920, 1072);
    const pid_t driver = RunningDriver();
    ASSERT_GT(driver, 0);
    ASSERT_EQ(kill(driver, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([] { return RunningDriver() == 0; }));
    // Nobody was left to undo it while the share lasts.
    EXPECT_EQ(ScreenNow(), std::make_pair(3840, 1080));

    // The stop finds the driver gone, and the next driver's start gives the screen back.
    StopFromHost();
    ExpectStopped();
    EXPECT_EQ(ScreenNow(), std::make_pair(1920, 1080));
    EXPECT_TRUE(MonitorArea("VIRT-1").empty());

    // And the next extended share plugs a monitor in afresh.
    StartOnTheVirtualMonitor();
    const DecodedPicture picture = PictureOfSize(1920, 1072, video.decodedCount());
    EXPECT_TRUE(ColoursClose(picture.Rgb(200, 200), kGreen, kColourTolerance)) << std::hex << picture.Rgb(200, 200);
    StopFromHost();
    ExpectStopped();
    EXPECT_EQ(MonitorCount(), 1);
}

TEST_F(ExtendedShareOnXorg, DriverRefusingSharesThePrimaryAndTheHostIsToldOnce)
{
    kestro::platform::DisplayDriver refusing(vdd::DevicePath(), vdd::SectionName());
    kestro::platform::DisplayDriver::Knobs knobs;
    knobs.refusePlugIn = true;
    refusing.SetKnobs(knobs);
    ASSERT_TRUE(refusing.Start());
    ExpectPrimaryWithOneFallbackLine();
    EXPECT_EQ(ScreenNow(), std::make_pair(1920, 1080));
}

} // namespace
} // namespace share_test
