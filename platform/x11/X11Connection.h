// One Xlib connection per owner. Opening the first one initialises Xlib for threads and installs
// the process-wide error handler, which records errors instead of ending the process.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

namespace kestro::platform {

// XInitThreads and the recording error handler; safe to call more than once.
void InitializeX11();

class X11Connection {
public:
    // Opens $DISPLAY; Get() is null when there is no display.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* Get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
};

// A connection shared by short queries, opened once and never closed: opening and closing
// connections on many threads races inside the extension libraries. Null without a display.
class SharedX11Display {
public:
    SharedX11Display();
    Display* Get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    std::unique_lock<std::recursive_mutex> lock_;
    Display* display_;
};

// Collects the errors of the requests made on one display while it lives.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer every request so far; the first error code, or 0.
    int Check();

private:
    Display* display_;
    unsigned long firstSerial_;
};

} // namespace kestro::platform
