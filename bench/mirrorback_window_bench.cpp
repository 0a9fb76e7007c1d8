// The main program's mirror-back window over the real engine, against an emulated receiver on
// 10.213.0.2, inside the test sandbox with its Xvfb. Prints:
//   open to first picture   p50/p95 from the window's opening to the receiver's colour in the view
//   press to touch          p50/p95 from a mouse press on the view to the touch at the receiver
//                           (target: within one frame, 33 ms)
//
// Each round opens the window anew in the same process, as a user reopening it would.
//
//   tools/sandbox.sh --x11 build/default/bin/mirrorback_window_bench [--rounds N]  (default 10)
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "MainwindowPresenter.h"
#include "MediaReceiver.h"
#include "MirrorBackQTWindow.h"
#include "MirrorbackStream.h"
#include "ReceiverEmulator.h"
#include "SDKDealer.h"
#include "Sandbox.h"
#include "TouchReceiver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace kestro::emu;
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(500);
    }
    return true;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

void Print(const char* what, const std::vector<double>& values, const char* target)
{
    std::printf("%-22s p50 %8.1f ms   p95 %8.1f ms   (n=%zu)   %s\n", what, Percentile(values, 0.5),
                Percentile(values, 0.95), values.size(), target);
}

bool ShowsBlue(QWidget* view)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(view->winId(), 0, 0, 8, 8).toImage();
    if (shot.isNull())
        return false;
    const QColor c = shot.pixelColor(4, 4);
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

// Touches on the channel of the running mirror-back: each start connects a new one.
size_t TouchCount(ReceiverEmulator& emu)
{
    const size_t channels = emu.mirrorBackTouch().connectionCount();
    auto c = channels ? emu.mirrorBackTouch().connection(channels - 1) : nullptr;
    std::vector<ReceivedTouchPacket> packets;
    return c && ParseTouchPackets(c->received(), packets) ? packets.size() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    kestro::test::RequireSandbox();
    int rounds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    QApplication app(argc, argv);

    ReceiverEmulator emu;
    ControlReceiver control(emu.control());
    DiscoveryReceiver discovery;
    if (!emu.ok() || !discovery.ok()) {
        std::fprintf(stderr, "no emulated receiver on %s\n", kestro::test::kSandboxAddressB);
        return 1;
    }
    discovery.answer("Bench", "1.0");
    control.setAnswer(130, ControlAnswer::respond(1));
    control.setAnswer(131, ControlAnswer::respond(1));
    SDKDealer* dealer = SDKDealer::instance();
    bool connected = false;
    QObject::connect(dealer, &SDKDealer::ClientConnectStatusSignal, [&](QString, bool ok, int) { connected = ok; });
    dealer->ConnectByIp(kestro::test::kSandboxAddressB);
    if (!WaitUntil([&] { return connected; }, 30000) || !emu.video().waitForConnections(1, 30s)) {
        std::fprintf(stderr, "the engine did not connect to the emulated receiver\n");
        return 1;
    }

    MainwindowPresenter presenter;
    presenter.SetMirrorbackWindowFactory(&MirrorBackQTWindow::Create);
    MirrorbackStream stream(640, 360);
    if (!stream.ok()) {
        std::fprintf(stderr, "no H.264 encoder for the receiver's stream\n");
        return 1;
    }
    uint32_t stamp = 1;
    std::vector<double> opens;
    std::vector<double> touches;
    for (int round = 0; round < rounds; ++round) {
        const size_t before = control.requests(130).size();
        QElapsedTimer clock;
        clock.start();
        presenter.OpenMirrorbackWindow();
        auto* window = qobject_cast<MirrorBackQTWindow*>(presenter.mirrorbackWindow());
        // The start may wait in the event loop for the engine to let go of the previous view.
        if (!window || !WaitUntil([&] { return control.requests(130).size() > before; }, 30000)) {
            std::fprintf(stderr, "round %d: no mirror-back request\n", round);
            return 1;
        }
        control.sendCommand(136);
        auto video = emu.video().connection(0);
        stream.restart();
        // The receiver streams at its frame rate until the picture shows.
        QElapsedTimer frame;
        frame.start();
        video->send(VideoFrameMessage(stream.encode(0x0000ff), stamp++));
        const bool shown = WaitUntil([&] {
            if (frame.elapsed() >= 33) {
                frame.restart();
                video->send(VideoFrameMessage(stream.encode(0x0000ff), stamp++));
            }
            return ShowsBlue(window->view());
        }, 30000);
        if (!shown) {
            std::fprintf(stderr, "round %d: the picture did not show\n", round);
            return 1;
        }
        opens.push_back(clock.nsecsElapsed() / 1e6);
        std::fprintf(stderr, "round %d: first picture after %.1f ms\n", round, opens.back());

        // Touches once this start's channel is up (it connects shortly after the start).
        if (!emu.mirrorBackTouch().waitForConnections(round + 1, 30s)) {
            std::fprintf(stderr, "no mirror-back touch channel\n");
            return 1;
        }
        MirrorBackQWidget* view = window->view();
        for (int i = 0; i < 10; ++i) {
            const size_t count = TouchCount(emu);
            QElapsedTimer press;
            press.start();
            const QPointF at(20 + i, 30 + i);
            QMouseEvent down(QEvent::MouseButtonPress, at, view->mapToGlobal(at.toPoint()), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &down);
            if (WaitUntil([&] { return TouchCount(emu) > count; }, 5000))
                touches.push_back(press.nsecsElapsed() / 1e6);
            QMouseEvent up(QEvent::MouseButtonRelease, at, view->mapToGlobal(at.toPoint()), Qt::LeftButton,
                           Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view, &up);
            WaitUntil([&] { return TouchCount(emu) > count + 1; }, 5000);
        }
        bool stopped = false;
        auto stopReport = QObject::connect(dealer, &SDKDealer::ClientStopMirrorbackStatusSignal,
                                           [&](QString, bool) { stopped = true; });
        window->close();
        const bool stopReported = WaitUntil([&] { return stopped; }, 30000);
        QObject::disconnect(stopReport);
        if (!stopReported) {
            std::fprintf(stderr, "round %d: mirror-back did not stop\n", round);
            return 1;
        }
    }
    std::printf("Mirror-back window over the real engine, emulated receiver on %s, %d rounds\n",
                kestro::test::kSandboxAddressB, rounds);
    Print("open to first picture", opens, "the receiver's first 640x360 picture in the view");
    Print("press to touch", touches, "target: within one frame, 33 ms");
    std::fflush(stdout);
    presenter.CloseMirrorbackWindow();
    dealer->DisconnectShareScreenReceiver();
    WaitUntil([] { return GetClientStatus() == 0; }, 30000);
    return 0;
}
