// The driver program on a real X server (Xorg with the dummy driver: one 1920x1080 output on a
// screen that may grow to 5760x2160), started by the library when it finds no device.
#include "Virtmon.h"
#include "display/VirtualDisplayProtocol.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vdd = kestro::platform::vdd;
using namespace std::chrono_literals;

namespace {

struct Area {
    std::string name;
    int x, y, width, height;
    bool operator==(const Area& o) const
    {
        return name == o.name && x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

std::ostream& operator<<(std::ostream& out, const Area& a)
{
    return out << a.name << ' ' << a.width << 'x' << a.height << '+' << a.x << '+' << a.y;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class XorgScreen {
public:
    XorgScreen() : display(XOpenDisplay(nullptr)) {}
    ~XorgScreen()
    {
        if (display)
            XCloseDisplay(display);
    }
    // The root window's size, from the server.
    std::pair<int, int> Size()
    {
        Window root;
        int x, y;
        unsigned w = 0, h = 0, border, depth;
        XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &w, &h, &border, &depth);
        return {static_cast<int>(w), static_cast<int>(h)};
    }
    std::vector<Area> Monitors()
    {
        std::vector<Area> areas;
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
        for (int i = 0; i < count; ++i) {
            char* name = XGetAtomName(display, monitors[i].name);
            areas.push_back({name, monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
            XFree(name);
        }
        XRRFreeMonitors(monitors);
        return areas;
    }
    Display* display;
};

// The driver holds this lock while it serves the display; its pid is written in it.
bool DriverRuns()
{
    const int fd = open((vdd::DevicePath() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

pid_t DriverPid()
{
    std::ifstream in(vdd::DevicePath() + ".lock");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

class VirtmonOnXorg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(screen.display, nullptr);
        // The section's name is system-wide: one of this test's own.
        setenv("VIRTMON_SECTION_NAME", ("/kestro-xorg-" + std::to_string(getpid())).c_str(), 1);
        ASSERT_EQ(screen.Size(), std::make_pair(1920, 1080));
        ASSERT_EQ(screen.Monitors().size(), 1u);
        primary = screen.Monitors().front();
    }
    void TearDown() override
    {
        if (handle)
            DestroyVirtmon(handle);
        EXPECT_TRUE(WaitUntil([] { return !DriverRuns(); })) << "the driver outlives its last client";
    }
    XorgScreen screen;
    Area primary;
    VirtmonHandle handle = nullptr;
};

} // namespace

TEST_F(VirtmonOnXorg, PlugInGrowsTheScreenRightOfTheOutputAndPlugOutGivesItBack)
{
    struct Case {
        int count;
        int grownWidth;
        std::vector<Area> added;
    };
    const Case cases[] = {
        {1, 3840, {{"VIRT-1", 1920, 0, 1920, 1080}}},
        {2, 5760, {{"VIRT-1", 1920, 0, 1920, 1080}, {"VIRT-2", 3840, 0, 1920, 1080}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_FALSE(DriverRuns());
        handle = CreateVirtmon();
        ASSERT_NE(handle, nullptr) << "the driver did not start";
        EXPECT_TRUE(DriverRuns());
        ASSERT_EQ(SetMonitorCount(handle, c.count), VirtmonOk);
        ASSERT_EQ(PlugInMonitor(handle), VirtmonOk);
        EXPECT_EQ(screen.Size(), std::make_pair(c.grownWidth, 1080));
        std::vector<Area> expected{primary};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(screen.Monitors(), expected);

        // The new monitor is part of the screen: its picture is what a window there shows.
        MonitorImage image {};
        ASSERT_EQ(WaitforMonitorImage(handle, &image), VirtmonOk);
        EXPECT_EQ(image.width, 1920);
        EXPECT_EQ(image.height, 1080);

        ASSERT_EQ(PlugOutMonitor(handle), VirtmonOk);
        EXPECT_EQ(screen.Size(), std::make_pair(1920, 1080));
        EXPECT_EQ(screen.Monitors(), std::vector<Area>{primary});
        DestroyVirtmon(handle);
        handle = nullptr;
        EXPECT_TRUE(WaitUntil([] { return !DriverRuns(); }));
    }
}

TEST_F(VirtmonOnXorg, OneDriverPerDisplay)
{
    handle = CreateVirtmon();
    ASSERT_NE(handle, nullptr);
    const pid_t first = DriverPid();
    // A second start finds the display served and leaves the first alone.
    const std::string program = std::string(VIRTMON_DRIVER_PROGRAM_FILE);
    EXPECT_EQ(std::system(program.c_str()), 3 << 8);
    EXPECT_EQ(DriverPid(), first);
    EXPECT_EQ(PlugInMonitor(handle), VirtmonOk);
}

TEST_F(VirtmonOnXorg, ScreenLeftGrownByAKilledDriverIsGivenBackByTheNext)
{
    handle = CreateVirtmon();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(PlugInMonitor(handle), VirtmonOk);
    ASSERT_EQ(screen.Size(), std::make_pair(3840, 1080));
    const pid_t driver = DriverPid();
    ASSERT_GT(driver, 0);
    ASSERT_EQ(kill(driver, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([] { return !DriverRuns(); }));
    EXPECT_EQ(screen.Size(), std::make_pair(3840, 1080));

    // The next start undoes what the killed one left, before anything is plugged in (the old
    // device is left as a program that died with its driver would).
    VirtmonHandle stale = handle;
    handle = CreateVirtmon();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(screen.Size(), std::make_pair(1920, 1080));
    EXPECT_EQ(screen.Monitors(), std::vector<Area>{primary});
    DestroyVirtmon(stale);
}

TEST_F(VirtmonOnXorg, DeviceThatLosesItsDriverHasTheScreenGivenBackWhenDestroyed)
{
    handle = CreateVirtmon();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(PlugInMonitor(handle), VirtmonOk);
    ASSERT_EQ(kill(DriverPid(), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([] { return !DriverRuns(); }));
    EXPECT_EQ(DestroyVirtmon(handle), VirtmonOk);
    handle = nullptr;
    EXPECT_EQ(screen.Size(), std::make_pair(1920, 1080));
    EXPECT_EQ(screen.Monitors(), std::vector<Area>{primary});
}

TEST_F(VirtmonOnXorg, ScreenThatCannotGrowRefusesThePlugIn)
{
    // A monitor at the far end of the largest screen the server allows leaves no room beside it.
    int minWidth, minHeight, maxWidth, maxHeight;
    ASSERT_TRUE(XRRGetScreenSizeRange(screen.display, DefaultRootWindow(screen.display), &minWidth, &minHeight,
                                      &maxWidth, &maxHeight));
    XRRMonitorInfo* far = XRRAllocateMonitor(screen.display, 0);
    far->name = XInternAtom(screen.display, "FAR-1", False);
    far->x = maxWidth - 1000;
    far->width = 1000;
    far->height = 1080;
    far->mwidth = 264;
    far->mheight = 286;
    XRRSetMonitor(screen.display, DefaultRootWindow(screen.display), far);
    XFree(far);
    XSync(screen.display, False);

    handle = CreateVirtmon();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(PlugInMonitor(handle), VirtmonFailed);
    EXPECT_EQ(screen.Size(), std::make_pair(1920, 1080));
    EXPECT_EQ(screen.Monitors().size(), 2u);
    XRRDeleteMonitor(screen.display, DefaultRootWindow(screen.display), XInternAtom(screen.display, "FAR-1", False));
    XSync(screen.display, False);
}
