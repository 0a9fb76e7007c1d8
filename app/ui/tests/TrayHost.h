// A minimal system tray for tests: owns the X tray selection, docks the icons that ask (XEmbed's
// dock request) into a window of its own, and clicks them with XTest. Kept apart from the
// tests' own includes: Xlib's macros clash with GoogleTest and Qt.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

struct _XDisplay;

namespace kestro::test {

class TrayHost {
public:
    // The host window at (x, y) on the root, 64 x 64.
    TrayHost(int x, int y);
    ~TrayHost();
    bool ok() const { return m_ok; }
    // The X id of the docked icon, 0 until one asked to dock.
    unsigned long dockedIcon() const { return m_docked; }
    // A press and release of the button with XTest at root coordinates.
    bool Click(int x, int y, int button);

private:
    void Serve();

    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    std::atomic<bool> m_ok{false};
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_docked{0};
    std::thread m_thread;
};

} // namespace kestro::test
