// What the sharing tests share: a host of the engine through its C interface, the emulated
// receiver with its video port decoding what arrives, painters for the sandbox's Xvfb and a
// virtual display driver run in the test process for the engine's extended screen.
#pragma once

#include <gtest/gtest.h>

#include "SessionHost.h"

#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"
#include "TestPainter.h"
#include "VideoReceiver.h"
#include "driver/DisplayDriver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace share_test {

using namespace std::chrono_literals;
using namespace kestro::emu;
using kestro::test::kSandboxAddressB;
using kestro::test::TestPainter;
using namespace session_test;

constexpr uint8_t kStartShare = 1;
constexpr uint8_t kStopShare = 2;
constexpr uint8_t kPing = 0;
constexpr uint8_t kDisplaySize = 13;
constexpr uint8_t kReceiverStartOrStop = 129; // command
constexpr uint8_t kReceiverStopRequest = 2;
constexpr uint8_t kUpdateRequest = 38;
constexpr uint8_t kAuthorizeResult = 96; // command

constexpr uint32_t kRed = 0xd02020;
constexpr uint32_t kBlue = 0x2040e0;
constexpr uint32_t kYellow = 0xe0e020;
constexpr uint32_t kGreen = 0x20c040;
constexpr int kColourTolerance = 24;
// For ten frames of a 1080p share: the thread sanitizer's build makes about three a second with a
// core of its own, far fewer on a loaded machine.
constexpr auto kTenFramesWait = 60s;

inline int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Monitors the X server shows now.
inline int MonitorCount()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 0;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    XRRFreeMonitors(monitors);
    XCloseDisplay(d);
    return count;
}

// Repaints a small corner of the screen all the time, so that a running share always sends.
class Ticker {
public:
    explicit Ticker(TestPainter& painter)
        : painter(painter)
    {
        window = painter.Show(1800, 1000, 64, 64, 0x000000);
        thread = std::thread([this] {
            uint32_t colour = 0;
            while (running) {
                colour ^= 0xffffff;
                this->painter.Fill(window, colour);
                std::this_thread::sleep_for(40ms);
            }
        });
    }
    ~Ticker()
    {
        running = false;
        thread.join();
    }

private:
    TestPainter& painter;
    Window window = 0;
    std::atomic<bool> running{true};
    std::thread thread;
};

// Fills a screen area with fresh noise as fast as the server takes it: full motion that no
// encoder can squeeze.
class NoisePainter {
public:
    NoisePainter(int x, int y, int width, int height)
        : width(width), height(height)
    {
        display = XOpenDisplay(nullptr);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect, &a);
        XMapRaised(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        pixels.resize(static_cast<size_t>(width) * height);
        image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                             reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
        thread = std::thread([this] {
            std::mt19937 random(7);
            while (running) {
                for (auto& p : pixels)
                    p = random();
                XPutImage(display, window, gc, image, 0, 0, 0, 0, this->width, this->height);
                XSync(display, False);
            }
        });
    }
    ~NoisePainter()
    {
        running = false;
        thread.join();
        image->data = nullptr;
        XDestroyImage(image);
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

private:
    int width, height;
    Display* display = nullptr;
    Window window = 0;
    GC gc{};
    XImage* image = nullptr;
    std::vector<uint32_t> pixels;
    std::atomic<bool> running{true};
    std::thread thread;
};

// Caps how far TCP send buffers grow in the sandbox's network namespace while it lives.
class SendBufferLimit {
public:
    explicit SendBufferLimit(const std::string& value)
    {
        std::ifstream in(kPath);
        std::getline(in, saved);
        std::ofstream(kPath) << value;
    }
    ~SendBufferLimit()
    {
        if (!saved.empty())
            std::ofstream(kPath) << saved;
    }

private:
    static constexpr const char* kPath = "/proc/sys/net/ipv4/tcp_wmem";
    std::string saved;
};

class ShareEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The virtual display driver the engine's extended screen plugs a monitor into.
        const std::string id = std::to_string(getpid());
        const std::string device = "/tmp/kestro-share-vdd-" + id + ".sock";
        const std::string section = "/kestro-share-vdd-" + id;
        setenv("VIRTMON_DEVICE_PATH", device.c_str(), 1);
        setenv("VIRTMON_SECTION_NAME", section.c_str(), 1);
        driver = new kestro::platform::DisplayDriver(device, section);
        ASSERT_TRUE(driver->Start());
        session_test::StartEngine(nullptr, 0, "Share Test PC");
    }
    static void TearDownTestSuite()
    {
        delete driver;
        driver = nullptr;
    }
    static inline kestro::platform::DisplayDriver* driver = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        ASSERT_TRUE(painter.Ok());
        discovery.answer("Room 9", "3.2.1");
        ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
        // Left half red, right half blue; green right of the primary, where a virtual monitor shows.
        painter.Show(0, 0, 960, 1080, kRed);
        painter.Show(960, 0, 960, 1080, kBlue);
        painter.Show(1920, 0, 1920, 1080, kGreen);
        AcceptWith(30, 5, 60, 0);
        receiver.setAnswer(kStopShare, ControlAnswer::respond(1));
        Host().clear();
        const size_t before = Host().count(kConnectSlot);
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
        ASSERT_TRUE(Host().waitCount(kConnectSlot, before + 1));
        ASSERT_EQ(Host().of(kConnectSlot).back().ints, (std::vector<int>{1, 0}));
        ASSERT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    }

    void TearDown() override
    {
        video.setReading(true);
        if (GetClientStatus() & RIVECAST_STATUS_SHARING)
            StopFromHost();
        if (GetClientStatus() & RIVECAST_STATUS_CONNECTED) {
            const size_t disconnects = Host().count(kDisconnectSlot);
            DisconnectShareScreenReceiver();
            EXPECT_TRUE(Host().waitCount(kDisconnectSlot, disconnects + 1));
        }
        EXPECT_EQ(GetClientStatus(), 0u);
        EXPECT_EQ(Host().count(kLostSlot), 0u) << "a false loss of the connection";
    }

    void AcceptWith(int frameRate, int resolutionCode, int gop, int bitRate)
    {
        receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {uint8_t(frameRate), uint8_t(resolutionCode),
                                                                  uint8_t(gop), uint8_t(bitRate)}));
    }

    // Starts a share and waits for the engine's answer; the answer's event.
    HostEvent Start(int type = RIVECAST_SHARE_PRIMARY, HWND window = 0, int gop = 60, int bitRate = -1)
    {
        const size_t before = Host().count(kStartSlot);
        StartShareScreen(type, window, -1, bitRate, gop, -1, -1);
        EXPECT_TRUE(Host().waitCount(kStartSlot, before + 1));
        const auto events = Host().of(kStartSlot);
        return events.size() > before ? events[before] : HostEvent{};
    }

    void ExpectSharing(const HostEvent& started)
    {
        EXPECT_EQ(started.ip, std::optional<std::string>(kSandboxAddressB));
        EXPECT_EQ(started.ints, (std::vector<int>{1, 0}));
        EXPECT_NE(started.thread, std::this_thread::get_id());
        EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
    }

    // Waits for pictures of this size and answers the newest.
    DecodedPicture PictureOfSize(int width, int height, size_t after = 0)
    {
        DecodedPicture picture;
        EXPECT_TRUE(WaitUntil([&] {
            if (video.decodedCount() <= after)
                return false;
            picture = video.lastPicture();
            return picture.width == width && picture.height == height;
        })) << "last picture " << picture.width << "x" << picture.height;
        return picture;
    }

    void StopFromHost()
    {
        const size_t before = Host().count(kStopSlot);
        StopShareScreen();
        ASSERT_TRUE(Host().waitCount(kStopSlot, before + 1));
    }

    // After a stop: status back to connected and no more video.
    void ExpectStopped()
    {
        EXPECT_EQ(Host().of(kStopSlot).back().ints, (std::vector<int>{1}));
        EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
        EXPECT_TRUE(video.waitForQuiet(700ms, 10s)) << "video goes on after the stop";
    }

    // An extended share that can have no second display: the primary screen (red left, blue
    // right in the fixture's painting) reaches the receiver, and the host's log says so once.
    void ExpectPrimaryWithOneFallbackLine()
    {
        const size_t told = Host().logCount(RIVECAST_EXTENDED_FALLBACK_LOG);
        const size_t decoded = video.decodedCount();
        ExpectSharing(Start(RIVECAST_SHARE_EXTENDED));
        const DecodedPicture picture = PictureOfSize(1920, 1072, decoded);
        EXPECT_TRUE(ColoursClose(picture.Rgb(200, 200), kRed, kColourTolerance)) << std::hex << picture.Rgb(200, 200);
        EXPECT_TRUE(ColoursClose(picture.Rgb(1500, 200), kBlue, kColourTolerance)) << std::hex << picture.Rgb(1500, 200);
        EXPECT_EQ(Host().logCount(RIVECAST_EXTENDED_FALLBACK_LOG), told + 1);
        StopFromHost();
        ExpectStopped();
        EXPECT_EQ(Host().logCount(RIVECAST_EXTENDED_FALLBACK_LOG), told + 1) << "said once";
        EXPECT_EQ(MonitorCount(), 1);
    }

    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    TestPainter painter;
    // A receiver's modest buffer: a stalled one holds the sender back soon.
    VideoReceiver video{emu.video(), 128 * 1024};
};

} // namespace share_test
