// Mirror-back, BYOM, the annotation relay and reverse control through a real protocol session
// against the receiver emulator, into a window of the test's Xvfb.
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

constexpr auto kWait = 20s;
constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00;

// What the host's slots were told, one line each ("6 10.213.0.2 1 0").
struct HostEvents {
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
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
};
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
std::string S(const char* text) { return text ? text : "(null)"; }
std::string N(long long v) { return std::to_string(v); }
std::string F(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}
std::string Bytes(const unsigned char* data, int length)
{
    return std::string(reinterpret_cast<const char*>(data), length);
}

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

bool Near(uint32_t a, uint32_t b)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 48)
            return false;
    return true;
}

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
        control.setAnswer(130, ControlAnswer::respond(1));
        control.setAnswer(131, ControlAnswer::respond(1));
        control.setAnswer(56, ControlAnswer::respond(1));
        control.setAnswer(57, ControlAnswer::respond(1));
        g_events.Clear();
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kestro::test::kSandboxAddressB));
        ASSERT_TRUE(g_events.WaitFor("2 10.213.0.2 1 0"));
        ASSERT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
        ASSERT_TRUE(emulator.video().waitForConnections(1, kWait));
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
        EXPECT_FALSE(session->byomMode);
        EXPECT_EQ(session->mirrorbackView, 0u);
        EXPECT_FALSE(session->mirrorbackPlayer->Running());
        emulator.stop();
    }

    uint32_t Pixel(int x, int y)
    {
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
        return video && Eventually([&] {
                   video->send(kestro::emu::VideoFrameMessage(stream.encode(rgb), stamp++));
                   return Near(Pixel(320, 180), rgb);
               });
    }

    // Mirror-back started by the host and accepted by the receiver.
    void StartMirrorback()
    {
        const size_t before = control.requests(130).size();
        ::StartMirrorback(static_cast<HWND>(view));
        ASSERT_TRUE(control.waitForRequests(130, before + 1, kWait));
        control.sendCommand(136);
        ASSERT_TRUE(g_events.WaitFor("6 10.213.0.2 1 0"));
        ASSERT_TRUE(Eventually([&] { return session->IsMirrorbackRunning(); }));
    }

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

    ClientDealer* session = nullptr;
    TestPainter painter;
    Window view = 0;
    kestro::emu::ReceiverEmulator emulator;
    kestro::emu::ControlReceiver control { emulator.control() };
    kestro::emu::DiscoveryReceiver discovery;
    uint32_t stamp = 1;
};

TEST_F(MirrorbackRelay, ReceiversScreenInTheViewAndTheHostsTouchesBack)
{
    StartMirrorback();
    // The annotation channel is connected with the start.
    ASSERT_TRUE(emulator.annotation().waitForConnections(1, kWait));
    EXPECT_TRUE(g_events.WaitFor("26 1 0"));

    MirrorbackStream small(320, 240), large(1280, 720);
    EXPECT_TRUE(StreamUntilShown(small, kRed));
    EXPECT_TRUE(StreamUntilShown(large, kBlue));

    // The mirror-back touch channel connects 2 s after the start; touches made before are dropped.
    ASSERT_TRUE(emulator.mirrorBackTouch().waitForConnections(1, kWait));
    ASSERT_TRUE(Eventually([&] {
        SendMirrorbackTouchData(1, 1, 640, 360, 1, 1);
        return !MirrorTouches(1).empty();
    }));
    SendMirrorbackTouchData(10, 10, 0, 360, 0, 1);     // no view size: not sent
    SendMirrorbackTouchData(320, 180, 640, 360, 0, 5); // one event whatever the count says
    SendMirrorbackTouchData(640, 360, 640, 360, 2, 1);
    std::vector<kestro::emu::ReceivedTouchPacket> packets;
    ASSERT_TRUE(Eventually([&] {
        packets = MirrorTouches(1);
        return !packets.empty() && packets.back().points.size() == 1 && packets.back().points[0].action == 4;
    }));
    // Markers first (X 12, Y 22), then exactly the down and the up.
    size_t markers = 0;
    while (markers < packets.size() && packets[markers].points[0].x == 12 && packets[markers].points[0].y == 22)
        ++markers;
    ASSERT_EQ(packets.size(), markers + 2);
    const auto& down = packets[markers];
    ASSERT_EQ(down.count, 1);
    EXPECT_EQ(down.points[0].action, 7);
    EXPECT_EQ(down.points[0].id, 1);
    EXPECT_EQ(down.points[0].x, 4096);
    EXPECT_EQ(down.points[0].y, 4096);
    const auto& up = packets[markers + 1];
    EXPECT_EQ(up.points[0].action, 4);
    EXPECT_EQ(up.points[0].x, 8191);
    EXPECT_EQ(up.points[0].y, 8191);

    // Stop: the player goes, the bit goes, the annotation channel closes.
    StopMirrorback();
    ASSERT_TRUE(control.waitForRequests(131, 1, kWait));
    EXPECT_TRUE(g_events.WaitFor("7 10.213.0.2 1 0"));
    EXPECT_TRUE(Eventually([&] { return !session->IsMirrorbackRunning(); }));
    EXPECT_TRUE(Eventually([&] { return emulator.annotation().connection(0)->closedByPeer(); }));
    EXPECT_FALSE(session->mirrorbackPlayer->Running());

    // A new mirror-back shows the new picture, never the old one.
    painter.Fill(view, kGreen);
    StartMirrorback();
    EXPECT_TRUE(Near(Pixel(320, 180), kGreen));
    MirrorbackStream again(320, 240);
    EXPECT_TRUE(StreamUntilShown(again, kRed));
}

TEST_F(MirrorbackRelay, RefusalsAndAReceiverStartWithoutAView)
{
    // The receiver starts mirror-back on its own: no view, nothing happens.
    control.sendCommand(136);
    ASSERT_TRUE(g_events.WaitFor("log [Mirrorback] No view to show the receiver in, start ignored."));
    // A refused start reaches slot 6 with the library's code.
    control.setAnswer(130, ControlAnswer::respondValue(0, 5));
    ::StartMirrorback(static_cast<HWND>(view));
    EXPECT_TRUE(g_events.WaitFor("6 10.213.0.2 0 255"));
    // The receiver's own start (before the refusal on the same channel) showed nothing.
    EXPECT_FALSE(g_events.Has("6 10.213.0.2 1"));
    EXPECT_FALSE(g_events.Has("26"));
    EXPECT_FALSE(session->IsMirrorbackRunning());

    // A refused stop still stops the player and clears the bit, so a new start is accepted.
    control.setAnswer(130, ControlAnswer::respond(1));
    StartMirrorback();
    control.setAnswer(131, ControlAnswer::respondValue(0, 3));
    StopMirrorback();
    EXPECT_TRUE(g_events.WaitFor("7 10.213.0.2 0 255"));
    EXPECT_TRUE(Eventually([&] { return !session->IsMirrorbackRunning(); }));
    EXPECT_FALSE(session->mirrorbackPlayer->Running());
    StartMirrorback();
    MirrorbackStream stream(320, 240);
    EXPECT_TRUE(StreamUntilShown(stream, kBlue));

    // Hostile streams do not end the process; the player still shows the next good picture.
    MirrorbackStream big(MirrorbackDealer::kMaxWidth + 16, 64);
    auto video = emulator.video().connection(0);
    for (int i = 0; i < 3; ++i)
        video->send(kestro::emu::VideoFrameMessage(big.encode(kRed), stamp++));
    video->send(kestro::emu::VideoFrameMessage(std::vector<uint8_t>(3000, 0x5a), stamp++));
    MirrorbackStream after(320, 240);
    EXPECT_TRUE(StreamUntilShown(after, kRed));
}

TEST_F(MirrorbackRelay, ByomMediaAndResults)
{
    RequestStartByom(9, 2, 3, 9, 5, 6);
    ASSERT_TRUE(control.waitForRequests(56, 1, kWait));
    const auto request = control.requests(56)[0];
    EXPECT_EQ(std::vector<uint8_t>(request.payload(), request.payload() + 6), (std::vector<uint8_t> { 3, 2, 3, 1, 5, 6 }));
    // Mirror-back is not started while BYOM is asked for.
    ::StartMirrorback(static_cast<HWND>(view));
    control.sendCommand(136);
    EXPECT_TRUE(g_events.WaitFor("8 10.213.0.2 1 0"));
    EXPECT_TRUE(Eventually([&] { return session->IsMirrorbackRunning(); }));
    EXPECT_TRUE(control.requests(130).empty());

    auto video = emulator.video().connection(0);
    auto audio = emulator.audio().connection(0);
    ASSERT_TRUE(video && audio);
    const uint64_t presented = session->mirrorbackPlayer->PresentedFrames();
    const std::vector<uint8_t> frame { 'v', 'i', 'd', 'e', 'o' };
    video->send(kestro::emu::VideoFrameMessage(frame, 77));
    video->send(kestro::emu::VideoInfoMessage(1, 2, 3));
    std::vector<uint8_t> sound(30, 'a');
    audio->send(kestro::emu::AudioFrameMessage(sound, 88));
    audio->send(kestro::emu::AudioInfoMessage(1, 2, 4, 2));
    EXPECT_TRUE(g_events.WaitFor("19 10.213.0.2 video 77"));
    EXPECT_TRUE(g_events.WaitFor("20 10.213.0.2 1 2 3"));
    EXPECT_TRUE(g_events.WaitFor("21 10.213.0.2 " + std::string(30, 'a') + " 88"));
    EXPECT_TRUE(g_events.WaitFor("22 10.213.0.2 2 4 2"));
    EXPECT_EQ(session->mirrorbackPlayer->PresentedFrames(), presented);

    // The stop is only asked while the bit is set and no view is held.
    RequestStopByom();
    ASSERT_TRUE(control.waitForRequests(57, 1, kWait));
    EXPECT_TRUE(g_events.WaitFor("9 10.213.0.2 1 0"));
    EXPECT_TRUE(Eventually([&] { return !session->byomMode && !session->IsMirrorbackRunning(); }));

    // A refused BYOM start reaches slot 8 and ends BYOM mode.
    RequestStartByom(3, 2, 3, 1, 5, 6);
    ASSERT_TRUE(control.waitForRequests(56, 2, kWait));
    control.sendResponse(130, 0, { 4 });
    EXPECT_TRUE(g_events.WaitFor("8 10.213.0.2 0 255"));
    EXPECT_TRUE(Eventually([&] { return !session->byomMode; }));
}

TEST_F(MirrorbackRelay, AnnotationEventsReachTheirSlotsWithPenKinds)
{
    StartMirrorback();
    ASSERT_TRUE(emulator.annotation().waitForConnections(1, kWait));
    auto annotation = emulator.annotation().connection(0);
    ASSERT_TRUE(g_events.WaitFor("26 1 0"));
    struct Case {
        uint8_t firstType;
        int kind;
    };
    for (const Case c : { Case { 2, 1 }, Case { 3, 2 }, Case { 1, 0 }, Case { 0, 0 } }) {
        annotation->send(kestro::emu::PenWriteFrame(0x11223344, 12.5f, { { 1, c.firstType, 10, 20 }, { 1, 2, 30, 40 } }));
        EXPECT_TRUE(g_events.WaitFor("29 " + N(0x11223344) + " 12.50 2 " + N(c.kind))) << int(c.firstType);
    }
    annotation->send(kestro::emu::PenWriteFrame(-1, 3.0f, {}));
    EXPECT_TRUE(g_events.WaitFor("29 -1 3.00 0 0"));
    annotation->send(kestro::emu::EraserFrame(40.0f, { { 1, 1, 5, 5 }, { 1, 2, 6, 6 }, { 1, 3, 7, 7 } }));
    EXPECT_TRUE(g_events.WaitFor("30 40.00 3"));
    annotation->send(kestro::emu::TouchBeginResultFrame(std::nullopt));
    EXPECT_TRUE(g_events.WaitFor("28 1 0"));
    annotation->send(kestro::emu::TouchBeginResultFrame(1));
    EXPECT_TRUE(g_events.WaitFor("28 0 -1"));

    // Annotation start is answered on the control channel.
    control.setAnswer(45, ControlAnswer::respond(1));
    EnterAnnotationMode();
    EXPECT_TRUE(g_events.WaitFor("27 1"));
    control.setAnswer(45, ControlAnswer::respondValue(0, 2));
    EnterAnnotationMode();
    EXPECT_TRUE(g_events.WaitFor("27 0"));

    // One painted point: touch type mapped, id 1, the engine's colour, scaled by the library.
    PaintAnnotation(1920, 1080, 4, 9, 960, 540, 0);
    PaintAnnotation(0, 1080, 4, 1, 960, 540, 0); // no screen width: not sent
    StartAnnotation();
    std::vector<kestro::emu::SentAnnotation> sent;
    ASSERT_TRUE(Eventually([&] {
        sent.clear();
        return kestro::emu::ParseSentAnnotations(annotation->received(), sent) && sent.size() >= 2;
    }));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].dataType, 1);
    EXPECT_EQ(sent[0].color, -12888321);
    EXPECT_NEAR(sent[0].width, 4 * 8192.0f / 1920, 0.001);
    ASSERT_EQ(sent[0].points.size(), 1u);
    EXPECT_EQ(sent[0].points[0].id, 1);
    EXPECT_EQ(sent[0].points[0].type, 1);
    EXPECT_FLOAT_EQ(sent[0].points[0].x, 4096);
    EXPECT_FLOAT_EQ(sent[0].points[0].y, 4096);
    EXPECT_EQ(sent[1].dataType, 3);
}

// The receiver's touches drive the pointer only while this PC shares a screen.
TEST_F(MirrorbackRelay, ReverseControlOnlyDuringAScreenShare)
{
    auto touch = emulator.touchBack().connection(0);
    ASSERT_TRUE(touch);
    Display* d = painter.Get();
    auto pointer = [&] {
        Window root = 0, child = 0;
        int x = -1, y = -1, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::pair { x, y };
    };
    // Each tap is two packets; the next state change waits until the session has handled them.
    auto tap = [&](uint16_t x, uint16_t y) {
        const int before = g_clicks;
        touch->send(kestro::emu::TouchPacketBytes({ { 1, 0, x, y } }));
        touch->send(kestro::emu::TouchPacketBytes({ { 4, 0, x, y } }));
        EXPECT_TRUE(Eventually([&] { return g_clicks >= before + 2; }));
    };
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 7, 7);
    XSync(d, False);

    // Connected, not sharing; bad packets on the way: a count larger than the points, none.
    tap(4096, 4096);
    kestro::emu::TouchPacketOptions lying;
    lying.count = 8;
    touch->send(kestro::emu::TouchPacketBytes({ { 1, 0, 100, 100 } }, lying));
    kestro::emu::TouchPacketOptions none;
    none.count = 0;
    touch->send(kestro::emu::TouchPacketBytes({}, none));
    tap(4096, 4096);
    EXPECT_EQ(pointer(), (std::pair { 7, 7 }));

    // Sharing the primary screen: taps land.
    control.setAnswer(1, ControlAnswer::respond(1, { 30, 5, 60, 0 }));
    control.setAnswer(2, ControlAnswer::respond(1));
    StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, 60, -1, -1);
    ASSERT_TRUE(g_events.WaitFor("3 10.213.0.2 1 0"));
    RECT primary;
    ScreenRectViaVirtualScreen(0, &primary);
    tap(0, 0);
    const std::pair origin { static_cast<int>(primary.left), static_cast<int>(primary.top) };
    EXPECT_TRUE(Eventually([&] { return pointer() == origin; }));
    tap(4096, 4096);
    const std::pair centre { static_cast<int>(primary.left + RectWidth(primary) / 2),
                             static_cast<int>(primary.top + RectHeight(primary) / 2) };
    EXPECT_TRUE(Eventually([&] { return pointer() == centre; }));

    // Stopped: nothing moves any more.
    StopShareScreen();
    ASSERT_TRUE(g_events.WaitFor("4 10.213.0.2 1"));
    ASSERT_TRUE(Eventually([&] { return !(GetClientStatus() & RIVECAST_STATUS_SHARING); }));
    tap(8191, 8191);
    tap(0, 0);
    XSync(d, False);
    EXPECT_EQ(pointer(), centre);

    // A window share never lets the receiver drive the pointer.
    WindowsMirror* mirror = session->EnsureMirror();
    mirror->SetShareType(RIVECAST_SHARE_WINDOW);
    session->ModifyStatus(RIVECAST_STATUS_SHARING, true);
    tap(0, 0);
    session->ModifyStatus(RIVECAST_STATUS_SHARING, false);
    mirror->SetShareType(RIVECAST_SHARE_PRIMARY);
    XSync(d, False);
    EXPECT_EQ(pointer(), centre);
}

// An extended share maps the receiver's touches onto the extended screen, beside the primary.
TEST_F(MirrorbackRelay, ExtendedShareTouchesLandOnTheExtendedScreen)
{
    auto touch = emulator.touchBack().connection(0);
    ASSERT_TRUE(touch);
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    ASSERT_TRUE(kestro::platform::SetMonitor("KESTRO-EXTENDED", { 1920, 0, 1280, 720 }, 340, 190));
    Display* d = painter.Get();
    auto pointer = [&] {
        Window root = 0, child = 0;
        int x = -1, y = -1, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::pair { x, y };
    };
    auto tap = [&](uint16_t x, uint16_t y) {
        const int before = g_clicks;
        touch->send(kestro::emu::TouchPacketBytes({ { 1, 0, x, y } }));
        touch->send(kestro::emu::TouchPacketBytes({ { 4, 0, x, y } }));
        EXPECT_TRUE(Eventually([&] { return g_clicks >= before + 2; }));
    };
    // The sharing state of an extended share, without its virtual monitor.
    WindowsMirror* mirror = session->EnsureMirror();
    mirror->SetShareType(RIVECAST_SHARE_EXTENDED);
    session->ModifyStatus(RIVECAST_STATUS_SHARING, true);
    tap(0, 0);
    EXPECT_TRUE(Eventually([&] { return pointer() == std::pair { 1920, 0 }; })) << pointer().first;
    tap(4096, 4096);
    EXPECT_TRUE(Eventually([&] { return pointer() == std::pair { 1920 + 640, 360 }; })) << pointer().first;
    session->ModifyStatus(RIVECAST_STATUS_SHARING, false);
    mirror->SetShareType(RIVECAST_SHARE_PRIMARY);
    kestro::platform::DeleteMonitor("KESTRO-EXTENDED");
    painter.RestoreMonitors();
}

TEST_F(MirrorbackRelay, DisconnectDuringMirrorbackEndsItAndTheNextConnectionStartsAgain)
{
    StartMirrorback();
    ASSERT_TRUE(emulator.annotation().waitForConnections(1, kWait));
    MirrorbackStream stream(320, 240);
    EXPECT_TRUE(StreamUntilShown(stream, kRed));
    DisconnectShareScreenReceiver();
    ASSERT_TRUE(g_events.WaitFor("0 10.213.0.2"));
    EXPECT_FALSE(session->mirrorbackPlayer->Running());
    EXPECT_TRUE(Eventually([&] { return emulator.annotation().connection(0)->closedByPeer(); }));

    // Connected again: mirror-back is not blocked by the old one.
    g_events.Clear();
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kestro::test::kSandboxAddressB));
    ASSERT_TRUE(g_events.WaitFor("2 10.213.0.2 1 0"));
    ASSERT_TRUE(emulator.video().waitForConnections(2, kWait));
    painter.Fill(view, kGreen);
    StartMirrorback();
    auto video = emulator.video().connection(1);
    MirrorbackStream next(320, 240);
    EXPECT_TRUE(Eventually([&] {
        video->send(kestro::emu::VideoFrameMessage(next.encode(kBlue), stamp++));
        return Near(Pixel(320, 180), kBlue);
    }));
}

} // namespace
