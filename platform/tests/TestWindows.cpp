/*
 * Creates windows that a window manager may manage, sets the properties that window listing code
 * reads, and can run openbox as that manager. TestWindows does its work over one connection, which
 * must be open (see Ok()), and remembers its windows so that the destructor can destroy them.
 * Mapping and unmapping wait for the server's notify event, other changes for an XSync.
 * TestWindowManager starts a child process, waits until it manages a probe window, and ends it in
 * its destructor.
 */
#include "TestWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace kestro::test {

namespace {

Atom Intern(Display* display, const char* name)
{
    // False creates the atom if the server does not know the name yet.
    return XInternAtom(display, name, False);
}

} // namespace

TestWindows::TestWindows()
{
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
}

TestWindows::~TestWindows()
{
    if (!display_)
        return;
    for (Window window : windows_)
        XDestroyWindow(display_, window);
    XSync(display_, False);
    XCloseDisplay(display_);
}

// Polls for one event of this type and takes it off the queue, leaving other events there. The
// window must have selected the event, as Create does with StructureNotifyMask. Running out of
// time is not reported: the caller simply goes on.
void TestWindows::WaitFor(Window window, int type)
{
    XEvent event;
    // Bounded, so that a lost event cannot hang a test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (XCheckTypedWindowEvent(display_, window, type, &event))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Window TestWindows::Create(int x, int y, int width, int height, uint32_t rgb, const std::string& utf8Title, bool map)
{
    XSetWindowAttributes attributes{};
    // override_redirect stays unset, unlike in TestPainter, so a window manager gets to handle the
    // window.
    attributes.background_pixel = rgb;
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    const Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                                        &attributes);
    windows_.push_back(window);
    if (!utf8Title.empty()) {
        // Both names are set, so readers of either property find the title. The length is given in
        // bytes, not characters.
        XChangeProperty(display_, window, Intern(display_, "_NET_WM_NAME"), Intern(display_, "UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(utf8Title.data()),
                        static_cast<int>(utf8Title.size()));
        XChangeProperty(display_, window, XA_WM_NAME, Intern(display_, "UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8Title.data()), static_cast<int>(utf8Title.size()));
    }
    XClassHint hint{const_cast<char*>("kestro-test"), const_cast<char*>("KestroTest")};
    XSetClassHint(display_, window, &hint);
    // Ask the window manager to keep the position.
    XSizeHints size{};
    size.flags = USPosition | PPosition;
    size.x = x;
    size.y = y;
    XSetWMNormalHints(display_, window, &size);
    // Title, class and position are in place before mapping, because a window manager reads them
    // when it takes on the window.
    if (map)
        Map(window);
    else
        XSync(display_, False);
    return window;
}

// Expects an unmapped window: mapping a mapped one brings no MapNotify, and the wait then runs its
// full ten seconds.
void TestWindows::Map(Window window)
{
    XMapRaised(display_, window);
    XSync(display_, False);
    WaitFor(window, MapNotify);
    XSync(display_, False);
}

void TestWindows::Unmap(Window window)
{
    XUnmapWindow(display_, window);
    XSync(display_, False);
    WaitFor(window, UnmapNotify);
}

void TestWindows::Destroy(Window window)
{
    XDestroyWindow(display_, window);
    XSync(display_, False);
    // Forgetting the window keeps the destructor from destroying it twice, which would raise
    // BadWindow and, with Xlib's default handler, end the process.
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (*it == window) {
            windows_.erase(it);
            break;
        }
    }
}

void TestWindows::SetLatin1Name(Window window, const std::string& latin1)
{
    // A reader that prefers _NET_WM_NAME would otherwise still find the old title and never reach
    // WM_NAME.
    XDeleteProperty(display_, window, Intern(display_, "_NET_WM_NAME"));
    XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XSync(display_, False);
}

void TestWindows::SetIcon(Window window, int width, int height, uint32_t argb)
{
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so a uint32_t
    // array would be misread. The layout is width, height, then the pixels row by row: a 2 x 2
    // icon has 2 + 4 = 6 values.
    std::vector<long> values;
    values.push_back(width);
    values.push_back(height);
    values.insert(values.end(), static_cast<size_t>(width) * height, static_cast<long>(argb));
    XChangeProperty(display_, window, Intern(display_, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(display_, False);
}

void TestWindows::SetCardinal(Window window, const char* property, unsigned long value)
{
    long v = static_cast<long>(value);
    XChangeProperty(display_, window, Intern(display_, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&v), 1);
    XSync(display_, False);
}

void TestWindows::SetAtomProperty(Window window, const char* property, const char* atom)
{
    // The value of the property is itself an atom, passed as a long for format 32.
    long v = static_cast<long>(Intern(display_, atom));
    XChangeProperty(display_, window, Intern(display_, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&v), 1);
    XSync(display_, False);
}

void TestWindows::SetWmState(Window window, long state)
{
    // WM_STATE holds the state and an icon window, here 0 for none; the property's type is the
    // WM_STATE atom as well. This lets a test pose as the window manager.
    long values[2] = {state, 0};
    const Atom wmState = Intern(display_, "WM_STATE");
    XChangeProperty(display_, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 2);
    XSync(display_, False);
}

void TestWindows::Raise(Window window)
{
    XRaiseWindow(display_, window);
    XSync(display_, False);
}

void TestWindows::Move(Window window, int x, int y)
{
    XMoveWindow(display_, window, x, y);
    XSync(display_, False);
}

void TestWindows::Resize(Window window, int width, int height)
{
    XResizeWindow(display_, window, width, height);
    XSync(display_, False);
}

void TestWindows::Fill(Window window, uint32_t rgb)
{
    XSetWindowBackground(display_, window, rgb);
    // Clearing repaints the visible window with the new background; without it the old colour
    // would stay until the next exposure.
    XClearWindow(display_, window);
    XSync(display_, False);
}

TestWindowManager::TestWindowManager()
{
    const char* path = "/usr/bin/openbox";
    if (access(path, X_OK) != 0)
        return;
    char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
    // The child inherits environ and with it DISPLAY, so it manages the same screen as the tests.
    if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) {
        // Tells the destructor that there is no child to stop.
        pid_ = -1;
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    // ok_ stays false here, but pid_ is kept, so the destructor still ends the child.
    if (!display)
        return;
    // Ready once it manages a window: it then gives the window WM_STATE.
    XSetWindowAttributes attributes{};
    const Window probe = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, 0, &attributes);
    XStoreName(display, probe, "probe");
    XMapWindow(display, probe);
    XSync(display, False);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Asks every 20 ms for up to 60 seconds. While the property is missing, the call succeeds but
    // returns no items, hence the check of count as well as of the result.
    while (!ok_ && std::chrono::steady_clock::now() < deadline) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, probe, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                               &data) == Success && data && count >= 1)
            ok_ = true;
        if (data)
            XFree(data);
        if (!ok_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
}

TestWindowManager::~TestWindowManager()
{
    // The check matters, as kill with -1 would signal every process it may reach. waitpid then
    // reaps the child, so the manager is gone before another one is started.
    if (pid_ > 0) {
        int status = 0;
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
    }
}

} // namespace kestro::test
