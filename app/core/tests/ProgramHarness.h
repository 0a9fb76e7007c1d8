// The built program as a person meets it: the test copy of Kestro started as a child with folders
// of its own, its windows found on the screen, the screen read back as pixels, and the mouse and
// keyboard driven through XTest. The test process must have a QApplication (kestro_qt_test_main):
// the waits run its event loop, which also collects the child's output.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestro::test {

// A top-level window as the screen shows it.
struct ScreenWindow {
    uint32_t id = 0; // 0: no such window
    QString title;
    QRect geometry; // root coordinates
    bool viewable = false;
    bool minimised = false;
};

// Titled top-level windows, viewable or minimised (with or without a window manager).
std::vector<ScreenWindow> TopLevelWindows(const QString& title);
int ViewableWindows(const QString& title);
// The first viewable window with this title, once there is one; id 0 when the time is up.
ScreenWindow WaitForWindow(const QString& title, int timeoutMs = 30000);
// The window as it is now (id 0 once it is gone).
ScreenWindow WindowNow(uint32_t id);
// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool AskWindowToClose(uint32_t id);
// Maps, raises and activates the window, as a task bar does.
void BringForward(uint32_t id);
// The depth of the window's visual: 32 for a translucent (ARGB) window, 24 for an opaque one;
// 0 when it is gone.
int WindowDepth(uint32_t id);
// The atoms in the window's _NET_WM_STATE ("_NET_WM_STATE_MODAL", ...).
QStringList WindowStates(uint32_t id);
// The size of the window's _NET_WM_ICON picture nearest 64 pixels; empty without one.
QSize WindowIconSize(uint32_t id);

// The root window's pixels in an area (the whole screen by default); null without a display.
QImage GrabScreen(const QRect& area = QRect());
// Saves the picture as <name>.png in the folder named by KESTRO_TEST_SCREENSHOTS (else
// ./screenshots); its path.
QString SaveScreenshot(const QString& name, const QImage& picture);
// Pixels within tolerance of the colour (each channel), and their bounding box.
struct ColourArea {
    int pixels = 0;
    QRect bounds; // in the picture's coordinates; null when no pixel matches
};
ColourArea FindColour(const QImage& picture, const QColor& colour, int tolerance = 8);
// The bounding boxes of the connected areas of the colour (a button, a box) of at least minPixels,
// top to bottom, then left to right.
std::vector<QRect> FindColourAreas(const QImage& picture, const QColor& colour, int minPixels, int tolerance = 8);
// Waits until at least minPixels of the colour are on the screen inside the area.
bool WaitForColourOnScreen(const QRect& area, const QColor& colour, int minPixels, int timeoutMs = 30000,
                           int tolerance = 8);

// The program's own windows as they draw themselves (the places hold in the sandbox's 96 dpi).
// The main window ("Kestro") once its white card is drawn; id 0 when the time is up.
ScreenWindow WaitForMainWindow(int timeoutMs = 30000);
// The close button in the main window's lane.
QPoint MainWindowCloseButton(const ScreenWindow& main);
// The close prompt ("Tips") once its grey Confirm button is drawn where the window stands (a
// window manager may place it after mapping it); id 0 when the time is up.
ScreenWindow WaitForClosePrompt(int timeoutMs = 30000);
QPoint ClosePromptConfirm(const ScreenWindow& prompt);

// XTest input at root coordinates; false without a display or XTest.
bool MovePointer(QPoint at);
bool Click(QPoint at, int button = 1);
// The text key by key as a person types it (Shift where the keymap needs it); a character the
// keymap lacks is bound to a spare key first.
bool TypeText(const QString& text);
// One key by its keysym name ("Return", "Escape", "BackSpace", "Tab").
bool PressKey(const char* keysymName);

// Owns _NET_WM_CM_S<screen> while it lives, as a running compositing manager does.
class CompositorSelection {
public:
    CompositorSelection();
    ~CompositorSelection();
    CompositorSelection(const CompositorSelection&) = delete;
    CompositorSelection& operator=(const CompositorSelection&) = delete;
    bool ok() const { return m_window != 0; }

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    unsigned long m_window = 0;
};

class TestWindowManager;
// A window manager (openbox: no compositing) on the display while it lives.
class WindowManagerRun {
public:
    WindowManagerRun();
    ~WindowManagerRun();
    bool ok() const;

private:
    std::unique_ptr<TestWindowManager> m_manager;
};

// The test copy of the program as a child: a HOME and XDG folders of its own (so every run is a
// first start), the chosen locale, and its debug output collected. Stopped when it goes; a
// sanitizer's report in its output fails the test, and when the test has failed by then, a
// screenshot is saved and the output printed.
class ProgramRun {
public:
    explicit ProgramRun(const QString& locale = QStringLiteral("en_US.UTF-8"), const QString& program = QString());
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Change before Start.
    QProcessEnvironment& environment() { return m_environment; }
    QString home() const { return m_home.path(); }
    bool Start(const QStringList& arguments = {});
    QProcess& process() { return m_process; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Everything the child wrote so far, standard error and output together.
    QString output();
    bool WaitForOutput(const QString& fragment, int timeoutMs = 30000);
    bool WaitForExit(int timeoutMs = 30000);
    // Ends the child (SIGTERM, then SIGKILL) and answers its output.
    QString Stop();

private:
    QTemporaryDir m_home;
    QString m_program;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace kestro::test
