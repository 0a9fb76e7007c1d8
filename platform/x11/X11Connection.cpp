#include "x11/X11Connection.h"

#include <mutex>
#include <vector>

namespace kestro::platform {

namespace {

struct RecordedError {
    Display* display;
    unsigned long serial;
    int code;
};

std::mutex g_errorLock;
std::vector<RecordedError> g_errors; // only for displays with a trap open
std::vector<Display*> g_trapped;
// A recording handler of another library that carries this layer too (Xlib keeps one
// handler per process): it is called as well, so that its traps see their errors.
XErrorHandler g_previous = nullptr;

int RecordError(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard<std::mutex> guard(g_errorLock);
        for (Display* trapped : g_trapped) {
            if (trapped == display) {
                g_errors.push_back({display, event->serial, event->error_code});
                break;
            }
        }
    }
    // Errors on connections without a trap (a window gone between two calls) are dropped.
    return g_previous ? g_previous(display, event) : 0;
}

} // namespace

void InitializeX11()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        // Setting the default twice tells the default apart from a handler installed before.
        const XErrorHandler current = XSetErrorHandler(nullptr);
        const XErrorHandler standard = XSetErrorHandler(nullptr);
        g_previous = current == standard ? nullptr : current;
        XSetErrorHandler(RecordError);
    });
}

X11Connection::X11Connection()
{
    InitializeX11();
    display_ = XOpenDisplay(nullptr);
}

X11Connection::~X11Connection()
{
    if (display_)
        XCloseDisplay(display_);
}

namespace {
std::recursive_mutex g_sharedLock;
Display* g_shared = nullptr;
} // namespace

SharedX11Display::SharedX11Display() : lock_(g_sharedLock)
{
    InitializeX11();
    if (!g_shared)
        g_shared = XOpenDisplay(nullptr);
    display_ = g_shared;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display)
{
    InitializeX11();
    firstSerial_ = NextRequest(display);
    std::lock_guard<std::mutex> guard(g_errorLock);
    g_trapped.push_back(display);
}

X11ErrorTrap::~X11ErrorTrap()
{
    std::lock_guard<std::mutex> guard(g_errorLock);
    for (auto it = g_trapped.begin(); it != g_trapped.end(); ++it) {
        if (*it == display_) {
            g_trapped.erase(it);
            break;
        }
    }
    bool stillTrapped = false;
    for (Display* d : g_trapped)
        stillTrapped = stillTrapped || d == display_;
    if (!stillTrapped) {
        for (auto it = g_errors.begin(); it != g_errors.end();)
            it = it->display == display_ ? g_errors.erase(it) : it + 1;
    }
}

int X11ErrorTrap::Check()
{
    XSync(display_, False);
    std::lock_guard<std::mutex> guard(g_errorLock);
    for (const RecordedError& e : g_errors)
        if (e.display == display_ && e.serial >= firstSerial_)
            return e.code;
    return 0;
}

} // namespace kestro::platform
