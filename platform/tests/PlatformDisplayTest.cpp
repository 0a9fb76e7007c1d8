#include <gtest/gtest.h>

#include "TestPainter.h"
#include "display/DisplayTopology.h"
#include "display/Monitors.h"
#include "x11/ScreenGrab.h"
#include "x11/X11Connection.h"

#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <thread>

using namespace kestro::platform;
using kestro::test::ResetMonitors;

namespace {

std::string PrimaryName()
{
    // Gives an empty string when no monitor is primary, so a failed comparison shows that case as
    // well.
    for (const MonitorInfo& m : ListMonitors())
        if (m.primary)
            return m.name;
    return "";
}

// Monitors are state of the X server, not of a test's objects. TearDown also runs after a failed
// ASSERT, so a monitor left behind does not change the counts of the next test.
class PlatformDisplay : public ::testing::Test {
protected:
    void SetUp() override { ResetMonitors(); }
    void TearDown() override { ResetMonitors(); }
};

} // namespace

TEST_F(PlatformDisplay, ErrorOnVanishedWindowIsRecordedNotFatal)
{
    X11Connection connection;
    ASSERT_TRUE(connection);
    // The trap must be set before the failing request: Xlib's default error handler ends the
    // process.
    X11ErrorTrap trap(connection.Get());
    XWindowAttributes attributes;
    XGetWindowAttributes(connection.Get(), 0x3ffffff, &attributes);
    EXPECT_EQ(trap.Check(), BadWindow);

    // A second trap around a valid request shows that the earlier BadWindow is not reported again.
    X11ErrorTrap clean(connection.Get());
    XGetWindowAttributes(connection.Get(), DefaultRootWindow(connection.Get()), &attributes);
    EXPECT_EQ(clean.Check(), 0);
}

TEST_F(PlatformDisplay, ConnectionsOnSeveralThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 5; ++n)
                ok += ListMonitors().size() == 1 ? 1 : 0;
        });
    for (auto& t : threads)
        t.join();
    // 4 threads with 5 lists each; a list counts only if it holds exactly one monitor.
    EXPECT_EQ(ok.load(), 20);
}

TEST_F(PlatformDisplay, WholeScreenIsTheOnePrimaryMonitor)
{
    const auto monitors = ListMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].rect, (DisplayArea{0, 0, 3840, 1080}));
    EXPECT_EQ(ScreenSize(), (DisplayArea{0, 0, 3840, 1080}));
}

TEST_F(PlatformDisplay, PrimaryIsFlaggedElseAtOriginElseFirst)
{
    // Outside monitors: at the origin beats the list order.
    ASSERT_EQ(std::system("xrandr --setmonitor LEFT-1 1920/508x1080/286+0+0 screen >/dev/null"), 0);
    // LEFT-1 covers x = 0 to 1919 and this one starts at x = 1920, so only LEFT-1 has its corner
    // at (0, 0).
    ASSERT_TRUE(SetMonitor("AAA-RIGHT", {1920, 0, 1920, 1080}, 508, 286));
    EXPECT_EQ(PrimaryName(), "LEFT-1");
    EXPECT_EQ(ListMonitors().size(), 2u);

    // Flagged beats the origin.
    {
        X11Connection connection;
        Display* d = connection.Get();
        XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
        m->name = XInternAtom(d, "AAA-RIGHT", False);
        m->x = 1920;
        m->width = 1920;
        m->height = 1080;
        m->mwidth = 508;
        m->mheight = 286;
        m->primary = True;
        // The plain monitor of this name is removed first, then the flagged one takes over the
        // same area.
        XRRDeleteMonitor(d, DefaultRootWindow(d), m->name);
        XRRSetMonitor(d, DefaultRootWindow(d), m);
        XRRFreeMonitors(m);
        // Waits until the server has handled both requests, since PrimaryName() asks over another
        // connection.
        XSync(d, False);
    }
    EXPECT_EQ(PrimaryName(), "AAA-RIGHT");

    // Nothing flagged and nothing at the origin: the first listed.
    ResetMonitors();
    ASSERT_EQ(std::system("xrandr --setmonitor MID-1 1000/254x1080/286+100+0 screen >/dev/null"), 0);
    // MID-1 starts at x = 100 and this one at x = 2000, so neither holds the origin.
    ASSERT_TRUE(SetMonitor("ZZZ-RIGHT", {2000, 0, 1000, 1080}, 254, 286));
    const auto monitors = ListMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_FALSE(monitors[1].primary);
}

TEST_F(PlatformDisplay, ClipsGrabAreasToTheRoot)
{
    X11Connection connection;
    const Window root = DefaultRootWindow(connection.Get());
    struct Case {
        GrabArea wanted;
        bool inside;
        GrabArea clipped;
    } cases[] = {
        {{0, 0, 100, 50}, true, {0, 0, 100, 50}},
        {{3800, 1000, 100, 100}, true, {3800, 1000, 40, 80}},
        {{-10, -20, 30, 40}, true, {0, 0, 20, 20}},
        {{3840, 0, 10, 10}, false, {}},
        {{0, 0, 0, 10}, false, {}},
    };
    // The second case keeps 3840 - 3800 = 40 columns and 1080 - 1000 = 80 rows. The third loses
    // the 10 columns and 20 rows before the origin, so 30 x 40 becomes 20 x 20 at (0, 0). In the
    // fourth, x = 3840 is one past the last column, 3839.
    for (const Case& c : cases) {
        GrabArea clipped;
        ASSERT_EQ(ClipToDrawable(connection.Get(), root, c.wanted, &clipped), c.inside) << c.wanted.x;
        if (c.inside) {
            EXPECT_EQ(clipped.x, c.clipped.x);
            EXPECT_EQ(clipped.y, c.clipped.y);
            EXPECT_EQ(clipped.width, c.clipped.width);
            EXPECT_EQ(clipped.height, c.clipped.height);
        }
    }
}

TEST_F(PlatformDisplay, ShmAndGetImageSeeTheSamePaintedColour)
{
    kestro::test::TestPainter painter;
    ASSERT_TRUE(painter.Ok());
    // The window covers exactly the area grabbed below and is painted when Show returns, so both
    // ways of grabbing must see one plain colour.
    painter.Show(200, 100, 64, 32, 0x123456);
    X11Connection connection;
    ShmImage shm;
    ASSERT_TRUE(shm.Create(connection.Get(), 64, 32));
    ASSERT_TRUE(shm.Grab(200, 100));
    std::vector<uint8_t> fromShm, fromGet;
    int w = 0, h = 0;
    ASSERT_TRUE(CopyImageToBgra(shm.Image(), &fromShm, &w, &h));
    EXPECT_EQ(kestro::test::PixelAt(fromShm.data(), w * 4, 10, 10), 0x123456u);
    ASSERT_TRUE(GetImageBgra(connection.Get(), DefaultRootWindow(connection.Get()), {200, 100, 64, 32}, &fromGet, &w, &h));
    EXPECT_EQ(fromGet, fromShm);
    EXPECT_EQ(fromGet[3], 0xff); // alpha is opaque
}

TEST_F(PlatformDisplay, TopologyIsRandrUnlessTheFakeIsAskedFor)
{
    // The test wiring asks for the fake; the program never does, wherever it runs.
    EXPECT_NE(dynamic_cast<FakeDisplayTopology*>(CurrentDisplayTopology().get()), nullptr);
    const struct {
        const char* choice; // null: unset
        bool fake;
    } cases[] = {{nullptr, false}, {"randr", false}, {"", false}, {"fake", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice ? c.choice : "(unset)");
        if (c.choice)
            setenv("KESTRO_DISPLAY_TOPOLOGY", c.choice, 1);
        else
            unsetenv("KESTRO_DISPLAY_TOPOLOGY");
        SetDisplayTopology(nullptr);
        const auto topology = CurrentDisplayTopology();
        EXPECT_EQ(dynamic_cast<FakeDisplayTopology*>(topology.get()) != nullptr, c.fake);
        EXPECT_EQ(dynamic_cast<RandrDisplayTopology*>(topology.get()) != nullptr, !c.fake);
    }
    setenv("KESTRO_DISPLAY_TOPOLOGY", "fake", 1);
    SetDisplayTopology(nullptr);
}

TEST_F(PlatformDisplay, FakeTopologyShowsAndRemovesItsSecondDisplay)
{
    auto fake = std::make_shared<FakeDisplayTopology>(true, DisplayArea{1920, 0, 1920, 1080});
    ASSERT_EQ(std::system("xrandr --setmonitor PRIMARY-1 1920/508x1080/286+0+0 screen >/dev/null"), 0);
    EXPECT_FALSE(fake->IsExtended());
    EXPECT_TRUE(fake->ApplyExtend());
    EXPECT_TRUE(fake->IsExtended());
    EXPECT_EQ(fake->SourceRects().size(), 2u);
    // Only the size of the second display changes; its corner stays at (1920, 0).
    EXPECT_TRUE(fake->SetExtendedSourceSize(1366, 768));
    EXPECT_EQ(fake->SourceRects()[1], (DisplayArea{1920, 0, 1366, 768}));
    EXPECT_TRUE(fake->ApplyInternal());
    EXPECT_FALSE(fake->IsExtended());
    // With nothing shown there is no display whose mode could change.
    EXPECT_FALSE(fake->SetExtendedSourceSize(1366, 768));
    // The refused second size change is logged too, while the queries IsExtended and SourceRects
    // leave no entry.
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"extend", "source-size 1366x768", "internal",
                                                       "source-size 1366x768"}));
}

TEST_F(PlatformDisplay, ClonesShareOneSource)
{
    ASSERT_EQ(std::system("xrandr --setmonitor PRIMARY-1 1920/508x1080/286+0+0 screen >/dev/null"), 0);
    ASSERT_TRUE(SetMonitor("CLONE-1", {0, 0, 1920, 1080}, 508, 286));
    FakeDisplayTopology fake;
    // Both monitors cover the same 1920 x 1080 area: two paths but one source rectangle, which
    // does not count as extended.
    EXPECT_EQ(fake.PathCount(), 2);
    EXPECT_EQ(fake.SourceRects().size(), 1u);
    EXPECT_FALSE(fake.IsExtended());
}

TEST_F(PlatformDisplay, RandrExtendWithNothingToTurnOnChangesNothing)
{
    RandrDisplayTopology randr;
    EXPECT_FALSE(randr.ApplyExtend()); // Xvfb's one output is already on
    EXPECT_FALSE(randr.SetExtendedSourceSize(1366, 768));
    EXPECT_TRUE(randr.ApplyInternal());
    EXPECT_EQ(ListMonitors().size(), 1u);
}
