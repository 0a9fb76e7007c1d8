// The engine with a recording host, connected to the receiver emulator by its own connect
// steps, with a view window on the test's Xvfb: the fixture of the relay and reverse-control
// tests. Included by one test source per binary.
#pragma once
#include <gtest/gtest.h>

#include "session/ClientDealer.h"
#include "session/ClientDealerRegistry.h"

#include "AnnotationReceiver.h"
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "MediaReceiver.h"
#include "MirrorbackStream.h"
#include "ReceiverEmulator.h"
#include "Rivecast.h"
#include "TouchReceiver.h"
#include "mirror/MirrorWindowQuery.h"
#include "mirror/WindowsMirror.h"
#include "mirrorback/MirrorbackDealer.h"

// Xlib last: it defines Status.
#include "TestPainter.h"
#include "display/Monitors.h"
#include "x11/X11Connection.h"

#include <X11/Xutil.h>

#include <algorithm>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::AnnotationPoint;
using kestro::emu::ControlAnswer;
using kestro::emu::MirrorbackStream;
using kestro::emu::TouchPoint;
using kestro::test::TestPainter;

namespace {

// The upper limit of each wait, not a fixed delay: a wait ends as soon as its condition holds, so
// only a failing test takes this long.
constexpr auto kWait = 20s;
// Colours as 0xRRGGBB, the layout in which Pixel returns what it reads.
constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00;

// What the host's slots were told, one line each ("6 10.213.0.2 1 0").
struct HostEvents {
    // Guards lines, which the engine's callbacks fill while the test thread searches them.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;

    void Add(std::string line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(std::move(line));
        changed.notify_all();
    }
    bool WaitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> guard(lock);
        const bool seen = changed.wait_for(guard, kWait, [&] {
            for (const std::string& l : lines)
                if (l == line)
                    return true;
            return false;
        });
        if (!seen)
            for (const std::string& l : lines)
                ADD_FAILURE() << "host saw: " << l.substr(0, 80);
        return seen;
    }
    bool Has(const std::string& prefix)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    size_t Count(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
};
// Global because the callback slots are filled with lambdas that capture nothing and so have no
// other way to reach it.
HostEvents g_events;
// Touch packets the session has handled ("click:" log lines).
std::atomic<int> g_clicks { 0 };

std::string Join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : " ") + p;
    return out;
}
// Constructing a std::string from a null pointer is undefined, so null gets a visible text of its
// own.
std::string S(const char* text) { return text ? text : "(null)"; }
std::string N(long long v) { return std::to_string(v); }
// Two fixed decimals make floats comparable as text: 2.5 is written as "2.50".
std::string F(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}
// The explicit length keeps zero bytes inside the payload, which a C string conversion would cut
// off.
std::string Bytes(const unsigned char* data, int length)
{
    return std::string(reinterpret_cast<const char*>(data), length);
}

// Each filled slot writes its number and then its arguments, with booleans as 1 or 0. Slots not
// set here stay null through the empty initialiser.
EngineCallbackTable HostTable()
{
    EngineCallbackTable t {};
    t.OnClientDisconnect = [](const char* ip) { g_events.Add(Join({ "0", S(ip) })); };
    t.OnClientConnectStatus = [](const char* ip, bool ok, int code) { g_events.Add(Join({ "2", S(ip), N(ok), N(code) })); };
    t.OnClientStartShareScreenStatus = [](const char* ip, bool ok, int code) { g_events.Add(Join({ "3", S(ip), N(ok), N(code) })); };
    t.OnClientStopShareScreenStatus = [](const char* ip, bool ok) { g_events.Add(Join({ "4", S(ip), N(ok) })); };
    t.OnClientStartMirrorbackStatus = [](const char* ip, bool ok, int code) { g_events.Add(Join({ "6", S(ip), N(ok), N(code) })); };
    t.OnClientStopMirrorbackStatus = [](const char* ip, bool ok, int code) { g_events.Add(Join({ "7", S(ip), N(ok), N(code) })); };
    t.OnClientStartByomStatus = [](const char* ip, bool ok, int code) { g_events.Add(Join({ "8", S(ip), N(ok), N(code) })); };
    t.OnClientStopByomStatus = [](const char* ip, bool ok, int code) { g_events.Add(Join({ "9", S(ip), N(ok), N(code) })); };
    t.OnByomVideoFrame = [](const char* ip, const unsigned char* d, int n, int ts) { g_events.Add(Join({ "19", S(ip), Bytes(d, n), N(ts) })); };
    t.OnByomVideoInfo = [](const char* ip, int a, int b, int c) { g_events.Add(Join({ "20", S(ip), N(a), N(b), N(c) })); };
    t.OnByomAudioFrame = [](const char* ip, const unsigned char* d, int n, int ts) { g_events.Add(Join({ "21", S(ip), Bytes(d, n), N(ts) })); };
    t.OnByomAudioInfo = [](const char* ip, int f, int r, int c) { g_events.Add(Join({ "22", S(ip), N(f), N(r), N(c) })); };
    t.OnAnnotationConnectResult = [](bool ok, int code) { g_events.Add(Join({ "26", N(ok), N(code) })); };
    t.OnAnnotationStartResult = [](bool ok) { g_events.Add(Join({ "27", N(ok) })); };
    t.OnAnnotationTouchBeginResult = [](bool ok, int code) { g_events.Add(Join({ "28", N(ok), N(code) })); };
    t.OnAnnotationPenWrite = [](long color, float width, int count, int kind) { g_events.Add(Join({ "29", N(color), F(width), N(count), N(kind) })); };
    t.OnAnnotationPenEraser = [](float width, int count) { g_events.Add(Join({ "30", F(width), N(count) })); };
    return t;
}

// Compares each 8-bit channel with a tolerance of 48, because video coding shifts colours
// slightly. 0xe01010 still counts as red, while the three test colours are 255 apart in two
// channels.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 48)
            return false;
    return true;
}

// Polls every 10 ms on the calling thread and looks once more after the deadline. The predicate
// may run many times, so any side effect in it is repeated.
bool Eventually(const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

class MirrorbackRelay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kestro::platform::InitializeX11();
        av_log_set_level(AV_LOG_QUIET);
        DesignerCallbackTable designer {};
        // Two kinds of log line serve as signals: a missing view becomes a host event, and each
        // line starting with "click:(" raises the touch counter.
        designer.OnLogText = [](const char* line) {
            if (std::strstr(line, "[Mirrorback] No view"))
                g_events.Add(std::string("log ") + line);
            if (std::strncmp(line, "click:(", 7) == 0)
                ++g_clicks;
        };
        SetDesignerCallback(designer);
        SetLogLevel(nullptr, 3);
        InitShareScreen(HostTable(), nullptr, 0, "Relay tester");
    }

    void SetUp() override
    {
        session = ClientDealerRegistry::Current();
        ASSERT_TRUE(session && session->Handle());
        ASSERT_TRUE(painter.Ok() && emulator.ok() && discovery.ok());
        discovery.answer("Room 7", "2.0.1");
        view = painter.Show(0, 0, 640, 360, kGreen);
        // The answers are in place before the connection is made, so no request can arrive ahead
        // of its answer.
        control.setAnswer(130, ControlAnswer::respond(1));
        control.setAnswer(131, ControlAnswer::respond(1));
        control.setAnswer(56, ControlAnswer::respond(1));
        control.setAnswer(57, ControlAnswer::respond(1));
        // Every test connects with the same event text, so a line left by an earlier test would
        // satisfy the wait below at once.
        g_events.Clear();
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kestro::test::kSandboxAddressB));
        ASSERT_TRUE(g_events.WaitFor("2 10.213.0.2 1 0"));
        ASSERT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
        // The host's success event does not prove that the emulator has accepted the media and
        // touch connections. Helpers such as StreamUntilShown use connection 0 and need it to
        // exist.
        ASSERT_TRUE(emulator.video().waitForConnections(1, kWait));
        ASSERT_TRUE(emulator.audio().waitForConnections(1, kWait));
        ASSERT_TRUE(emulator.touchBack().waitForConnections(1, kWait));
        g_events.Clear();
    }

    void TearDown() override
    {
        if (GetClientStatus() & RIVECAST_STATUS_CONNECTED) {
            DisconnectShareScreenReceiver();
            EXPECT_TRUE(g_events.WaitFor("0 10.213.0.2"));
        }
        // A connection's end leaves no mirror-back or BYOM state behind.
        EXPECT_EQ(GetClientStatus(), 0u);
        EXPECT_FALSE(session->InByomMode());
        EXPECT_EQ(session->MirrorbackView(), 0u);
        EXPECT_FALSE(session->MirrorbackPlayer().Running());
        emulator.stop();
    }

    uint32_t Pixel(int x, int y)
    {
        // XGetImage fails with an X error when the view is not viewable, and Xlib's default
        // handler would end the process. The value returned then, 0xdeadbe, is not Near any of the
        // three test colours.
        kestro::platform::X11ErrorTrap trap(painter.Get());
        XImage* image = XGetImage(painter.Get(), view, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xdeadbe;
        const uint32_t pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return pixel;
    }

    // The receiver streams its screen until the view shows the colour.
    bool StreamUntilShown(MirrorbackStream& stream, uint32_t rgb)
    {
        auto video = emulator.video().connection(0);
        // Each round sends a newly encoded frame and then reads the centre of the 640 x 360 view.
        // The picture may appear some rounds after its frame was sent.
        return video && Eventually([&] {
                   video->send(kestro::emu::VideoFrameMessage(stream.encode(rgb), stamp++));
                   return Near(Pixel(320, 180), rgb);
               });
    }

    // Mirror-back started by the host and accepted by the receiver.
    void StartMirrorback()
    {
        // Requests from earlier starts remain in the list, so the wait is for one more than there
        // were before.
        const size_t before = control.requests(130).size();
        ::StartMirrorback(static_cast<HWND>(view));
        ASSERT_TRUE(control.waitForRequests(130, before + 1, kWait));
        // The test plays the receiver's part: command 136 goes out only once request 130 has been
        // seen, and the host's success event is awaited after it. The running state is polled
        // separately, as it may follow the event.
        control.sendCommand(136);
        ASSERT_TRUE(g_events.WaitFor("6 10.213.0.2 1 0"));
        ASSERT_TRUE(Eventually([&] { return session->IsMirrorbackRunning(); }));
    }

    // Parses everything received so far on each round, which is why the list is cleared first. It
    // may return more than count packets, or fewer after a timeout, so callers must check the
    // size.
    std::vector<kestro::emu::ReceivedTouchPacket> MirrorTouches(size_t count)
    {
        std::vector<kestro::emu::ReceivedTouchPacket> packets;
        Eventually([&] {
            auto c = emulator.mirrorBackTouch().connection(0);
            packets.clear();
            return c && kestro::emu::ParseTouchPackets(c->received(), packets) && packets.size() >= count;
        });
        return packets;
    }

    // Borrowed from the registry and not deleted here; the same session may serve several tests.
    ClientDealer* session = nullptr;
    TestPainter painter;
    Window view = 0;
    kestro::emu::ReceiverEmulator emulator;
    // Built from the emulator's control channel, so it must stay declared after emulator: members
    // are constructed in this order and destroyed in reverse.
    kestro::emu::ControlReceiver control { emulator.control() };
    kestro::emu::DiscoveryReceiver discovery;
    // Goes up by one with each frame sent, across all StreamUntilShown calls of a test, so stamps
    // do not repeat within a connection.
    uint32_t stamp = 1;
};

} // namespace
