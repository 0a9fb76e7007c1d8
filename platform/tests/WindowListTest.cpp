/*
 * Checks title conversion, icon parsing and the listing of shareable windows. The plain tests feed
 * fixed data to the conversion functions, while the two fixtures create real windows on an X
 * display and look them up, by id, in what ListShareableWindows returns. One fixture starts no
 * window manager and can check the list right after a change. The other starts one and has to
 * poll, because a manager updates its client list in its own time.
 */
#include <gtest/gtest.h>

#include "TestPainter.h"
#include "TestWindows.h"
#include "x11/Windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using kestro::platform::ListShareableWindows;
using kestro::platform::ShareableWindow;
using kestro::platform::WindowId;
using kestro::test::TestWindowManager;
using kestro::test::TestWindows;

// Keeps the order of the list, so an index into the result is also an index into the list;
// Positions depends on that.
std::vector<WindowId> Ids(const std::vector<ShareableWindow>& list)
{
    std::vector<WindowId> ids;
    for (const auto& w : list)
        ids.push_back(w.window);
    return ids;
}

// The result points into the given list and dies with it. Callers that pass a temporary list may
// only compare the pointer within the same expression; those that read fields keep the list in a
// variable.
const ShareableWindow* Find(const std::vector<ShareableWindow>& list, Window window)
{
    for (const auto& w : list)
        if (w.window == window)
            return &w;
    return nullptr;
}

// The position of each wanted window in the list, -1 when absent.
std::vector<int> Positions(const std::vector<ShareableWindow>& list, std::initializer_list<Window> wanted)
{
    const auto ids = Ids(list);
    std::vector<int> at;
    for (Window w : wanted) {
        const auto it = std::find(ids.begin(), ids.end(), static_cast<WindowId>(w));
        // For a list with ids 7, 3, 9 and wanted 9, 4 the result is 2, -1: one entry per wanted
        // window, in the order asked for.
        at.push_back(it == ids.end() ? -1 : static_cast<int>(it - ids.begin()));
    }
    return at;
}

TEST(TitleText, Utf8ToUtf16)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // Undecodable input costs one U+FFFD per byte, not per sequence: the three bytes of the
    // surrogate give three, the two bytes left of a cut character give two. Valid text around them
    // survives, and a character beyond U+FFFF becomes two units.
    const Case cases[] = {
        {"Slides", u"Slides"},
        {"Pr\xc3\xa4sentation \xe4\xbc\x9a\xe8\xae\xae", u"Pr\u00e4sentation \u4f1a\u8bae"},
        {"\xf0\x9f\x98\x80!", u"\U0001F600!"},
        {"a\xffz", u"a\uFFFDz"},             // not UTF-8
        {"\xc0\xaf", u"\uFFFD\uFFFD"},       // overlong
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"end\xe4\xbc", u"end\uFFFD\uFFFD"}, // cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(kestro::platform::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(TitleText, CopyCutsTo255UnitsWithoutSplittingAPair)
{
    // One unit more than the limit of 255 passed below, which leaves room for the terminator in
    // out[255] when a title fills the limit.
    char16_t out[256];
    const std::u16string longTitle(300, u'x');
    EXPECT_EQ(kestro::platform::CopyTitleUnits(longTitle, out, 255), 255u);
    EXPECT_EQ(out[254], u'x');
    EXPECT_EQ(out[255], 0);
    // A pair that would straddle the cut is left out whole.
    std::u16string pair(254, u'y');
    // 254 units and a pair make 256, so a cut at 255 would fall between the two halves; the copy
    // has to stop at 254.
    pair += u"\U0001F600";
    EXPECT_EQ(kestro::platform::CopyTitleUnits(pair, out, 255), 254u);
    // The first copy left an x here, so a zero shows that this call ended its own text.
    EXPECT_EQ(out[254], 0);
    EXPECT_EQ(kestro::platform::CopyTitleUnits(u"", out, 255), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST(IconProperty, PicksThePictureAndChecksEveryLength)
{
    // Builds icon data as width, height, then width * height pixels, picture after picture; a 16
    // by 16 picture takes 258 values. Each pixel carries its picture's width in the low bits, so
    // one pixel tells which picture was chosen. A cut drops that many values from the end, which
    // leaves the last picture shorter than its header claims.
    auto property = [](std::initializer_list<std::pair<unsigned long, unsigned long>> sizes, long cut = 0) {
        std::vector<unsigned long> values;
        for (auto [w, h] : sizes) {
            values.push_back(w);
            values.push_back(h);
            values.insert(values.end(), w * h, 0xff000000ul | w);
        }
        values.resize(values.size() - static_cast<size_t>(cut));
        return values;
    };
    // The last three rows hold no usable picture: a zero width, a header claiming 5000 pixels with
    // one value behind it, and no data at all.
    struct Case {
        std::vector<unsigned long> values;
        int maxSide;
        bool found;
        int side;
    } cases[] = {
        {property({{16, 16}, {48, 48}}), 32, true, 16},  // the largest that fits
        {property({{16, 16}, {48, 48}}), 64, true, 48},
        {property({{48, 48}, {16, 16}}), 8, true, 16},   // none fits: the smallest
        {property({{16, 16}}, 1), 64, false, 0},          // a pixel short
        {property({{16, 16}, {32, 32}}, 1), 64, true, 16}, // the cut picture is left out
        {{0, 5}, 64, false, 0},
        {{5000, 1, 0}, 64, false, 0},
        {{}, 64, false, 0},
    };
    for (const Case& c : cases) {
        int width = 0, height = 0;
        std::vector<uint32_t> argb;
        EXPECT_EQ(kestro::platform::ParseIconProperty(c.values.data(), c.values.size(), c.maxSide, &width, &height,
                                                      &argb),
                  c.found);
        // The outputs are looked at only after success; a failed parse is judged by its return
        // value alone.
        if (c.found) {
            EXPECT_EQ(width, c.side);
            EXPECT_EQ(argb.size(), static_cast<size_t>(c.side * c.side));
            EXPECT_EQ(argb[0], 0xff000000u | static_cast<uint32_t>(c.side));
        }
    }
}

class WindowListWithoutManager : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the display
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(windows.Ok()) << "no X display"; }
    TestWindows windows;
    kestro::test::TestPainter painter;
};

TEST_F(WindowListWithoutManager, ListsTitledVisibleWindowsTopmostFirst)
{
    const Window first = windows.Create(0, 0, 200, 100, 0xff0000, "First");
    const Window second = windows.Create(50, 50, 200, 100, 0x00ff00, "Second");
    const Window untitled = windows.Create(100, 100, 200, 100, 0x0000ff, "");
    const Window hidden = windows.Create(10, 10, 50, 50, 0xffffff, "Hidden", false);
    // Created unmapped so that the window type is already set when the window first appears.
    const Window desktop = windows.Create(0, 0, 300, 300, 0x000000, "Desktop", false);
    windows.SetAtomProperty(desktop, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
    windows.Map(desktop);
    const Window elsewhere = windows.Create(0, 0, 40, 40, 0x123456, "Other desktop", false);
    // The current desktop is 0 and the next window is put on 1, which must keep it out of the list
    // although it is mapped.
    windows.SetCardinal(DefaultRootWindow(windows.Get()), "_NET_CURRENT_DESKTOP", 0);
    windows.SetCardinal(elsewhere, "_NET_WM_DESKTOP", 1);
    windows.Map(elsewhere);
    const Window sticky = windows.Create(0, 0, 40, 40, 0x654321, "On every desktop", false);
    // 0xFFFFFFFF is the value that means all desktops, so this window counts as being on the
    // current one.
    windows.SetCardinal(sticky, "_NET_WM_DESKTOP", 0xFFFFFFFFul);
    windows.Map(sticky);
    // Unmapped like the hidden window, but its state says iconic. That alone must get it listed.
    const Window minimised = windows.Create(0, 0, 40, 40, 0x111111, "Minimised", false);
    windows.SetWmState(minimised, IconicState);
    // Untitled helper windows (menus, tooltips) never show.
    painter.Show(0, 0, 10, 10, 0x222222);

    auto list = ListShareableWindows();
    // Without a manager, newer windows lie on top, hence the reverse of the creation order.
    // Positions such as 0, 2, 3 pass too: other windows may stand in between, but none of the
    // three may be missing.
    const auto order = Positions(list, {sticky, second, first});
    EXPECT_TRUE(std::find(order.begin(), order.end(), -1) == order.end() && std::is_sorted(order.begin(), order.end()))
        << order[0] << " " << order[1] << " " << order[2];
    for (Window absent : {untitled, hidden, desktop, elsewhere})
        EXPECT_EQ(Find(list, absent), nullptr) << absent;
    EXPECT_NE(Find(list, minimised), nullptr);
    ASSERT_NE(Find(list, first), nullptr);
    EXPECT_EQ(Find(list, first)->title, u"First");
    EXPECT_EQ(Find(list, first)->className, "KestroTest");

    // The earlier list is a snapshot, so it has to be read again to see the new order.
    windows.Raise(first);
    list = ListShareableWindows();
    EXPECT_LT(Positions(list, {first})[0], Positions(list, {second})[0]);
}

TEST_F(WindowListWithoutManager, TitlesInEveryEncodingAndIcons)
{
    const Window utf8 = windows.Create(0, 0, 100, 100, 0x445566, "\xe4\xbc\x9a\xe8\xae\xae \xf0\x9f\x98\x80");
    const Window latin1 = windows.Create(0, 0, 100, 100, 0x445566, "placeholder");
    // The byte 0xe9 is a whole character in Latin-1 but only the start of a sequence in UTF-8.
    // Decoded as UTF-8, the title would end in U+FFFD.
    windows.SetLatin1Name(latin1, "Caf\xe9");
    const Window longTitle = windows.Create(0, 0, 100, 100, 0x445566, std::string(300, 'L'));
    const Window withIcon = windows.Create(0, 0, 100, 100, 0x445566, "Icon");
    windows.SetIcon(withIcon, 16, 16, 0xff00ff00u);

    const auto list = ListShareableWindows();
    ASSERT_NE(Find(list, utf8), nullptr);
    EXPECT_EQ(Find(list, utf8)->title, u"\u4f1a\u8bae \U0001F600");
    ASSERT_NE(Find(list, latin1), nullptr);
    EXPECT_EQ(Find(list, latin1)->title, u"Caf\u00e9");
    ASSERT_NE(Find(list, longTitle), nullptr);
    EXPECT_EQ(Find(list, longTitle)->title.size(), 300u); // cut only into a record
    ASSERT_NE(Find(list, withIcon), nullptr);
    EXPECT_TRUE(Find(list, withIcon)->hasIcon);
    EXPECT_FALSE(Find(list, utf8)->hasIcon);

    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    // The limit of 64 is an upper bound, not a wanted size: the 16 by 16 picture comes back as it
    // is, with 256 pixels.
    ASSERT_TRUE(kestro::platform::ReadWindowIcon(withIcon, 64, &width, &height, &argb));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    ASSERT_EQ(argb.size(), 256u);
    EXPECT_EQ(argb[0], 0xff00ff00u);
    EXPECT_FALSE(kestro::platform::ReadWindowIcon(utf8, 64, &width, &height, &argb));
}

TEST_F(WindowListWithoutManager, AWindowClosedAfterListingIsOrdinaryAbsence)
{
    const Window w = windows.Create(10, 20, 120, 80, 0x00aa00, "Soon gone");
    // With an icon set, the failed icon read further down can only come from the window being
    // gone.
    windows.SetIcon(w, 2, 2, 0xffffffffu);
    ASSERT_NE(Find(ListShareableWindows(), w), nullptr);
    kestro::platform::WindowRect rect;
    // Four different numbers, so that swapped fields would show. The success here also gives the
    // failure after the window's end its meaning.
    ASSERT_TRUE(kestro::platform::ReadWindowRect(w, &rect));
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 20);
    EXPECT_EQ(rect.width, 120);
    EXPECT_EQ(rect.height, 80);
    // From here on the id names no window. Xlib's default handler ends the process on such an
    // error, so each query below has to turn it into a plain false or empty answer.
    windows.Destroy(w);
    EXPECT_FALSE(kestro::platform::WindowExists(w));
    EXPECT_FALSE(kestro::platform::ReadWindowRect(w, &rect));
    EXPECT_FALSE(kestro::platform::WindowMinimised(w));
    EXPECT_FALSE(kestro::platform::WindowViewable(w));
    EXPECT_FALSE(kestro::platform::WindowHasParent(w));
    EXPECT_TRUE(kestro::platform::WindowTitle(w).empty());
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    EXPECT_FALSE(kestro::platform::ReadWindowIcon(w, 64, &width, &height, &argb));
    // It returns nothing to check; the test is that the process survives the call.
    kestro::platform::BringWindowForward(w);
    EXPECT_EQ(Find(ListShareableWindows(), w), nullptr);
}

TEST_F(WindowListWithoutManager, ChildWindowsHaveAParent)
{
    const Window top = windows.Create(0, 0, 200, 200, 0x333333, "Top");
    XSetWindowAttributes attributes{};
    const Window child = XCreateWindow(windows.Get(), top, 10, 10, 50, 50, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, 0, &attributes);
    XMapWindow(windows.Get(), child);
    // Waits until the server has handled the creation and mapping, since the calls below are not
    // given this connection and could otherwise ask too early.
    XSync(windows.Get(), False);
    // The root window is the parent of a top-level window, but it does not count as one here.
    EXPECT_FALSE(kestro::platform::WindowHasParent(top));
    EXPECT_TRUE(kestro::platform::WindowHasParent(child));
    EXPECT_EQ(Find(ListShareableWindows(), child), nullptr);
}

// With a window manager: its client list, in its stacking order; clients sit in frames.
class WindowListWithManager : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(windows.Ok()) << "no X display";
        manager = std::make_unique<TestWindowManager>();
        // A machine without the manager skips these tests, whereas a missing display fails them.
        if (!manager->Ok())
            GTEST_SKIP() << "no window manager (openbox) to run";
    }
    // Ends the manager while the test's windows still exist. The pointer is null when SetUp
    // stopped early, and resetting it then does nothing.
    void TearDown() override { manager.reset(); }

    // Waits until the manager lists the windows in the wanted order (positions ascending).
    bool WaitForOrder(std::initializer_list<Window> wanted)
    {
        // The limit only bounds a failing run; a passing one returns at the first list that fits.
        // The steady clock keeps changes of the system time out of it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto at = Positions(ListShareableWindows(), wanted);
            if (std::find(at.begin(), at.end(), -1) == at.end() && std::is_sorted(at.begin(), at.end()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TestWindows windows;
    std::unique_ptr<TestWindowManager> manager;
};

TEST_F(WindowListWithManager, FollowsTheManagersStackingOrder)
{
    const Window a = windows.Create(0, 0, 300, 200, 0xaa0000, "Managed A");
    const Window b = windows.Create(100, 100, 300, 200, 0x00aa00, "Managed B");
    const Window untitled = windows.Create(100, 100, 300, 200, 0x0000aa, "");
    ASSERT_TRUE(WaitForOrder({b, a}));
    // Comes after the wait because the server rejects focus on a window that is not viewable, and
    // mapping is up to the manager.
    XSetInputFocus(windows.Get(), a, RevertToParent, CurrentTime);
    windows.Raise(a);
    ASSERT_TRUE(WaitForOrder({a, b}));
    EXPECT_EQ(Find(ListShareableWindows(), untitled), nullptr);
    // Reparented into a frame, a client still counts as top-level.
    EXPECT_FALSE(kestro::platform::WindowHasParent(a));
    kestro::platform::WindowRect rect;
    ASSERT_TRUE(kestro::platform::ReadWindowRect(a, &rect));
    // The client's own size is expected, without the frame around it. The position is not checked,
    // as the manager may choose it.
    EXPECT_EQ(rect.width, 300);
    EXPECT_EQ(rect.height, 200);
    windows.Destroy(b);
    // The manager needs time to notice the closed window. The loop ends on success or timeout
    // alike, and the check after it gives the verdict.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Find(ListShareableWindows(), b) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Find(ListShareableWindows(), b), nullptr);
}

} // namespace
