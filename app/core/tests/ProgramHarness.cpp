/*
 * Runs the program as a child process with a home of its own and drives it as a person would:
 * windows are found by title on the X server, their pictures are read from the screen, and clicks
 * and keys go in through XTest. A test typically starts a ProgramRun, waits for a window, works
 * out points from its geometry, clicks, and waits for the colours or output that should follow.
 * Waits poll until a timeout and then give false or a window with id 0, which the caller must
 * check. A ProgramRun destroyed after a failure saves a screenshot before it stops the program,
 * then prints the program's output.
 */
#include "ProgramHarness.h"

#include "QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include "TestWindows.h"
#include "x11/ScreenGrab.h"
#include "x11/Windows.h"
#include "x11/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kestro::test {

namespace {

namespace xp = kestro::platform;

// The close prompt's Confirm button: its colour and its centre in the prompt.
const QColor kConfirmGrey(0xe5, 0xe7, 0xea);
// Measured from the prompt's top left corner. WaitForClosePrompt compares the drawn button with it
// and ClosePromptConfirm clicks it, so a changed layout needs a new value here.
const QPoint kConfirmInPrompt(180, 174);

// The id is filled in only after the rectangle could be read, so a window that is already gone
// comes back with id 0, which callers take as "no window".
ScreenWindow Describe(xp::WindowId id, const std::u16string& title)
{
    ScreenWindow window;
    xp::WindowRect rect;
    if (!xp::ReadWindowRect(id, &rect))
        return window;
    window.id = id;
    window.title = QString::fromStdU16String(title);
    window.geometry = QRect(rect.x, rect.y, rect.width, rect.height);
    window.viewable = xp::WindowViewable(id);
    window.minimised = xp::WindowMinimised(id);
    return window;
}

// One XTest connection for the pointer and the keyboard, so that a click and the keys after it
// arrive in order, with the spare keys bound so far (kept bound: a client reads the keymap when
// it handles the change, which may be after the key was pressed).
class Input {
public:
    // The connection is opened at the first use and kept for the whole process. A failed opening
    // is kept too: each later call then returns false without trying again.
    static Input& Get()
    {
        static Input input;
        return input;
    }

    bool Move(QPoint at)
    {
        if (!m_display)
            return false;
        // The last argument is a delay in milliseconds, and CurrentTime is 0, so the server acts
        // at once. The sync after it returns once the server has handled the move.
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x(), at.y(), CurrentTime);
        XSync(m_display, False);
        return true;
    }

    bool Button(int button, bool down)
    {
        if (!m_display)
            return false;
        XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

    // Presses and releases the key that carries the symbol, with Shift where needed, or a spare
    // key bound to it when the keymap has none.
    bool Type(KeySym symbol)
    {
        if (!m_display)
            return false;
        bool shift = false;
        KeyCode code = XKeysymToKeycode(m_display, symbol);
        // The key's plain level decides about Shift: "A" is found on the key whose plain symbol is
        // "a", so Shift is held, while "a" matches and goes without. A spare key carries its
        // symbol on both levels and needs no Shift.
        if (code != 0)
            shift = XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol;
        else
            code = BindSpare(symbol);
        // No key has the symbol and no spare is free; nothing has been pressed yet.
        if (code == 0)
            return false;
        const KeyCode shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        // Shift goes up last, so that it covers the whole key press, and it must go up: left down,
        // it would change the keys and clicks that follow.
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

private:
    Input()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        m_display = XOpenDisplay(nullptr);
        // Without the XTest extension the connection is useless, so it is closed and set to null;
        // the null check in each method then covers both failures.
        if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }

    // Searches the keycodes from the highest down for one with no plain symbol and binds the
    // wanted symbol to it. A symbol bound earlier gets its old key back, so repeated characters
    // use up one spare.
    KeyCode BindSpare(KeySym symbol)
    {
        auto known = m_spare.find(symbol);
        if (known != m_spare.end())
            return known->second;
        int low = 0, high = 0;
        XDisplayKeycodes(m_display, &low, &high);
        for (int code = high; code >= low; --code) {
            // The table is checked as well as the keymap, because this client's copy of the keymap
            // may not show a binding made a moment ago.
            bool used = false;
            for (const auto& bound : m_spare)
                used = used || bound.second == code;
            if (used || XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(code), 0, 0) != NoSymbol)
                continue;
            // The same symbol for the plain and the shifted level: two symbols for one keycode.
            KeySym both[2] = {symbol, symbol};
            XChangeKeyboardMapping(m_display, code, 2, both, 1);
            XSync(m_display, False);
            m_spare[symbol] = static_cast<KeyCode>(code);
            return static_cast<KeyCode>(code);
        }
        // Valid keycodes start at 8, so 0 can stand for "none free".
        return 0;
    }

    Display* m_display = nullptr;
    std::map<KeySym, KeyCode> m_spare;
};

// "é" (0xe9) lies within Latin-1 and stays 0xe9; the Cyrillic "Ж" (0x416) becomes 0x1000416. Line
// feed and tab are turned into the keys a person would press.
KeySym SymbolOf(QChar c)
{
    if (c == QLatin1Char('\n'))
        return XK_Return;
    if (c == QLatin1Char('\t'))
        return XK_Tab;
    const unsigned code = c.unicode();
    // Latin-1 keysyms are the characters' own codes; the rest are Unicode keysyms.
    return code >= 0x20 && code <= 0xff ? code : 0x1000000 | code;
}

} // namespace

// The title must match in full, and several windows may share it. One that closes between the
// listing and the reading of its rectangle is left out.
std::vector<ScreenWindow> TopLevelWindows(const QString& title)
{
    std::vector<ScreenWindow> found;
    for (const xp::ShareableWindow& window : xp::ListShareableWindows()) {
        if (QString::fromStdU16String(window.title) != title)
            continue;
        ScreenWindow described = Describe(window.window, window.title);
        if (described.id != 0)
            found.push_back(described);
    }
    return found;
}

// A count of this moment, without waiting: 0 does not rule out a window that appears a little
// later.
int ViewableWindows(const QString& title)
{
    int count = 0;
    for (const ScreenWindow& window : TopLevelWindows(title))
        count += window.viewable ? 1 : 0;
    return count;
}

// Returns the first viewable match as it was when seen. The window may still be moved or drawn
// afterwards, so callers that need its final place have to look again.
ScreenWindow WaitForWindow(const QString& title, int timeoutMs)
{
    ScreenWindow shown;
    WaitUntil([&] {
        for (const ScreenWindow& window : TopLevelWindows(title)) {
            if (window.viewable) {
                shown = window;
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return shown;
}

// Reads the window afresh, for a caller whose earlier copy may be out of date; id 0 means it no
// longer exists.
ScreenWindow WindowNow(uint32_t id)
{
    if (!xp::WindowExists(id))
        return {};
    return Describe(id, xp::WindowTitle(id));
}

// Sends the message a window manager sends for its close button, so the program may ask first or
// stay open. True says that the request went out without an X error, not that the window closed.
bool AskWindowToClose(uint32_t id)
{
    xp::SharedX11Display shared;
    Display* display = shared.Get();
    if (!display)
        return false;
    // The window may vanish at any time, and Xlib's default handler ends the process on an error
    // such as BadWindow; the trap turns that into a return value.
    xp::X11ErrorTrap trap(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, id, False, NoEventMask, &event);
    return trap.Check() == 0;
}

void BringForward(uint32_t id)
{
    xp::BringWindowForward(id);
}

// A depth of 0 tells the caller that the window could not be read.
int WindowDepth(uint32_t id)
{
    xp::SharedX11Display shared;
    Display* display = shared.Get();
    if (!display)
        return 0;
    xp::X11ErrorTrap trap(display);
    XWindowAttributes attributes{};
    const bool ok = XGetWindowAttributes(display, id, &attributes) != 0;
    return trap.Check() == 0 && ok ? attributes.depth : 0;
}

QStringList WindowStates(uint32_t id)
{
    QStringList states;
    xp::SharedX11Display shared;
    Display* display = shared.Get();
    if (!display)
        return states;
    xp::X11ErrorTrap trap(display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for at most 64 atoms. A window without the property is no error: the list just stays
    // empty.
    const int result = XGetWindowProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                                          XA_ATOM, &type, &format, &count, &after, &data);
    if (trap.Check() == 0 && result == Success && data && format == 32) {
        // Xlib hands out 32-bit items as longs, 8 bytes each on 64-bit Linux, so they must be read
        // as Atom and not as uint32_t.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(display, atoms[i])) {
                states << QString::fromLatin1(name);
                XFree(name);
            }
        }
    }
    // Outside the check above, since Xlib may have allocated a buffer that did not pass it.
    if (data)
        XFree(data);
    return states;
}

// The pixels are read and dropped. Without an icon the result is the invalid QSize of -1 by -1,
// not 0 by 0.
QSize WindowIconSize(uint32_t id)
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    if (!xp::ReadWindowIcon(id, 64, &width, &height, &argb))
        return {};
    return QSize(width, height);
}

QImage GrabScreen(const QRect& area)
{
    xp::SharedX11Display shared;
    Display* display = shared.Get();
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display);
    xp::GrabArea wanted;
    // A null rectangle means the whole screen. Its size is asked from the server at each call, so
    // a screen that has grown or shrunk since the connection was opened is grabbed at its present
    // size.
    if (area.isNull()) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, root, &attributes))
            return {};
        wanted = {0, 0, attributes.width, attributes.height};
    } else {
        wanted = {area.x(), area.y(), area.width(), area.height()};
    }
    // The QImage built at the end only borrows this buffer, which dies on return; the copy gives
    // the caller pixels of its own.
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (!xp::GetImageBgra(display, root, wanted, &pixels, &width, &height))
        return {};
    // Packed B, G, R, A bytes are QImage's 32-bit pixels on a little-endian machine.
    return QImage(pixels.data(), width, height, width * 4, QImage::Format_RGB32).copy();
}

// Other characters than letters, digits, "_", "." and "-" become "_", so "Suite.Case/0" is saved
// as "Suite.Case_0.png". A name used before overwrites its picture, and an empty path says that
// nothing was saved.
QString SaveScreenshot(const QString& name, const QImage& picture)
{
    QString folder = qEnvironmentVariable("KESTRO_TEST_SCREENSHOTS");
    if (folder.isEmpty())
        folder = QDir::current().absoluteFilePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    QString safe = name;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString path = QDir(folder).absoluteFilePath(safe + QStringLiteral(".png"));
    return picture.save(path) ? path : QString();
}

// Gives one box around all matching pixels: two buttons of the same colour come back as a single
// area spanning both, where FindColourAreas would tell them apart.
ColourArea FindColour(const QImage& picture, const QColor& colour, int tolerance)
{
    ColourArea area;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // The edges start inside out, so the first match sets all four. A single match at (5, 7) gives
    // a box of 1 by 1, as both corners of the QRect belong to it.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Each channel is compared by itself: with a tolerance of 24, a red of 22 accepts 0 to
            // 46.
            if (std::abs(qRed(row[x]) - colour.red()) > tolerance || std::abs(qGreen(row[x]) - colour.green()) > tolerance ||
                std::abs(qBlue(row[x]) - colour.blue()) > tolerance)
                continue;
            ++area.pixels;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (area.pixels > 0)
        area.bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    return area;
}

// The areas come in the order in which a scan by rows meets their first pixel, topmost first, and
// the boxes of two areas may overlap.
std::vector<QRect> FindColourAreas(const QImage& picture, const QColor& colour, int minPixels, int tolerance)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    auto matches = [&](int x, int y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
               std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
    };
    std::vector<char> seen(static_cast<size_t>(width) * height, 0);
    std::vector<QRect> areas;
    // A stack of its own instead of recursion, as an area can hold hundreds of thousands of
    // pixels.
    std::vector<QPoint> pending;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (seen[static_cast<size_t>(y) * width + x] || !matches(x, y))
                continue;
            // One area: a flood fill over the four neighbours.
            int pixels = 0;
            QRect bounds(x, y, 1, 1);
            pending.assign(1, QPoint(x, y));
            seen[static_cast<size_t>(y) * width + x] = 1;
            while (!pending.empty()) {
                const QPoint at = pending.back();
                pending.pop_back();
                ++pixels;
                bounds |= QRect(at, QSize(1, 1));
                // Pixels that touch only at a corner belong to different areas.
                for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint next = at + step;
                    // Has to come before the mark is looked up, which would otherwise index
                    // outside the picture or into the neighbouring row.
                    if (next.x() < 0 || next.y() < 0 || next.x() >= width || next.y() >= height)
                        continue;
                    char& mark = seen[static_cast<size_t>(next.y()) * width + next.x()];
                    if (!mark && matches(next.x(), next.y())) {
                        // Marked when pushed, not when taken out, so that a pixel reached from two
                        // sides is counted once.
                        mark = 1;
                        pending.push_back(next);
                    }
                }
            }
            // Smaller patches are dropped, but their pixels stay marked and are not filled again.
            if (pixels >= minPixels)
                areas.push_back(bounds);
        }
    }
    return areas;
}

// Takes a new picture at every poll. A failed grab has no pixels and simply counts as "not yet"
// for a positive minimum.
bool WaitForColourOnScreen(const QRect& area, const QColor& colour, int minPixels, int timeoutMs, int tolerance)
{
    return WaitUntil([&] { return FindColour(GrabScreen(area), colour, tolerance).pixels >= minPixels; }, timeoutMs);
}

ScreenWindow WaitForMainWindow(int timeoutMs)
{
    const ScreenWindow main = WaitForWindow(QStringLiteral("Kestro"), timeoutMs);
    const int half = main.geometry.width() * main.geometry.height() / 2;
    // A window is on the screen before it is painted, so half of it must be white first. The id is
    // tested before that because the null geometry of a missing window would mean the whole
    // screen. Both waits get the full timeout, so the call may take twice as long.
    return main.id != 0 && WaitForColourOnScreen(main.geometry, Qt::white, half, timeoutMs) ? main : ScreenWindow();
}

// A fixed offset from the corner, so the description passed in must be current if the window has
// moved.
QPoint MainWindowCloseButton(const ScreenWindow& main)
{
    return main.geometry.topLeft() + QPoint(798, 53);
}

// Waits until the prompt stands still and is painted, so that a click on its Confirm button lands.
ScreenWindow WaitForClosePrompt(int timeoutMs)
{
    const uint32_t id = WaitForWindow(QStringLiteral("Tips"), timeoutMs).id;
    ScreenWindow prompt;
    const bool drawn = id != 0 && WaitUntil([&] {
        // The place is read before and after the grab; if the two differ, the window moved in
        // between and the picture proves nothing.
        prompt = WindowNow(id);
        const std::vector<QRect> grey = FindColourAreas(GrabScreen(prompt.geometry), kConfirmGrey, 6000);
        // The grab starts at the prompt's corner, so picture and prompt coordinates agree. An
        // offset of (3, 4) adds up to 7 and passes, (4, 4) makes 8 and does not.
        return !grey.empty() && (grey.front().center() - kConfirmInPrompt).manhattanLength() < 8 &&
               WindowNow(id).geometry == prompt.geometry;
    }, timeoutMs);
    return drawn ? prompt : ScreenWindow();
}

QPoint ClosePromptConfirm(const ScreenWindow& prompt)
{
    return prompt.geometry.topLeft() + kConfirmInPrompt;
}

bool MovePointer(QPoint at)
{
    return Input::Get().Move(at);
}

// The pointer moves first, since a press goes to whatever lies beneath it. True means that the
// events were sent; the program's reaction has to be waited for.
bool Click(QPoint at, int button)
{
    return Input::Get().Move(at) && Input::Get().Button(button, true) && Input::Get().Button(button, false);
}

// The keys go to the window that has the keyboard focus. On false, the characters before the
// failing one have already been typed.
bool TypeText(const QString& text)
{
    for (const QChar c : text) {
        if (!Input::Get().Type(SymbolOf(c)))
            return false;
    }
    return true;
}

// Takes X's own key names, such as "Return" or "Escape"; an unknown name gives false and presses
// nothing.
bool PressKey(const char* keysymName)
{
    const KeySym symbol = XStringToKeysym(keysymName);
    return symbol != NoSymbol && Input::Get().Type(symbol);
}

struct CompositorSelection::Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Owning _NET_WM_CM_S0, for screen 0, is how a compositor announces itself, so programs behave as
// if one were running. The owner is a tiny window that is never shown.
CompositorSelection::CompositorSelection() : m_connection(std::make_unique<Connection>())
{
    Display* display = m_connection->display;
    if (!display)
        return;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    char name[32];
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(display));
    const Atom selection = XInternAtom(display, name, False);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    // Setting the owner reports no result, so it is read back; on failure the window goes and
    // m_window stays unset.
    if (XGetSelectionOwner(display, selection) == window)
        m_window = window;
    else
        XDestroyWindow(display, window);
    XSync(display, False);
}

// The server releases the selection when its owner window is destroyed. The connection is a member
// and closes after this body, so it can still be used here.
CompositorSelection::~CompositorSelection()
{
    if (m_window) {
        XDestroyWindow(m_connection->display, m_window);
        XSync(m_connection->display, False);
    }
}

WindowManagerRun::WindowManagerRun() : m_manager(std::make_unique<TestWindowManager>()) {}
// Defaulted here, where TestWindowManager is a complete type, as the unique_ptr needs for deleting
// it.
WindowManagerRun::~WindowManagerRun() = default;
bool WindowManagerRun::ok() const
{
    return m_manager->Ok();
}

ProgramRun::ProgramRun(const QString& locale, const QString& program)
    : m_program(program.isEmpty() ? QStringLiteral(KESTRO_TEST_COPY) : program)
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    const QString home = m_home.path();
    for (const char* sub : {"data", "config", "cache", "run"})
        QDir(home).mkpath(QLatin1String(sub));
    // The XDG rules want the runtime directory open to its owner alone, and Qt complains about
    // wider permissions.
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    // Forces X11 even in a Wayland session, where XTest and the grabs would not reach the windows.
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_environment.insert(QStringLiteral("LANG"), locale);
    // These take precedence over LANG, so a value inherited from the tester's shell would override
    // the locale asked for.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        m_environment.remove(QLatin1String(name));
    // Its own libraries, also for a copy of the program placed elsewhere.
    m_environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(QStringLiteral(KESTRO_TEST_COPY)).absolutePath());
    // Standard error joins standard output, so one text holds the logs and any sanitizer report.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramRun::~ProgramRun()
{
    // The screen as the failure left it, while the program's windows are still there.
    if (testing::Test::HasFailure()) {
        // Null when the object is destroyed outside a running test.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        const QString name = test ? QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))
                                  : QStringLiteral("failure");
        const QString path = SaveScreenshot(name, GrabScreen());
        std::fprintf(stderr, "screenshot of the failure: %s\n", qUtf8Printable(path));
    }
    // A sanitizer's report in the child fails the test that ran it.
    const QString text = Stop();
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:"})
        EXPECT_FALSE(text.contains(QLatin1String(report))) << "the program's sanitizer reported: " << report;
    // Asked again because a sanitizer report found just above may be the first failure.
    if (testing::Test::HasFailure())
        std::fprintf(stderr, "the program's output:\n%s\n", qUtf8Printable(text));
}

// The environment is handed over here, so changes must be made before the start. True means that
// the process runs, not that its window is up.
bool ProgramRun::Start(const QStringList& arguments)
{
    m_process.setProcessEnvironment(m_environment);
    m_process.start(m_program, arguments);
    return m_process.waitForStarted(20000);
}

QString ProgramRun::output()
{
    // Reading drains the process, so the bytes are collected. The whole text is decoded anew each
    // time, which keeps a UTF-8 character intact when it arrives in two reads.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

// Searches everything printed so far, so a fragment from before the call counts at once.
bool ProgramRun::WaitForOutput(const QString& fragment, int timeoutMs)
{
    return WaitUntil([&] { return output().contains(fragment); }, timeoutMs);
}

bool ProgramRun::WaitForExit(int timeoutMs)
{
    const bool ended = WaitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    // Called to collect what the program wrote last.
    output();
    return ended;
}

// SIGTERM first, so the program can end by itself, and SIGKILL if it has not done so within 20
// seconds. On a process that has ended or never started it just returns the output, so a test may
// call it before the destructor does.
QString ProgramRun::Stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }
    return output();
}

} // namespace kestro::test
