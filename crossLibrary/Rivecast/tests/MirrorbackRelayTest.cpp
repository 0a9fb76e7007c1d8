// Mirror-back, BYOM and the annotation relay through the engine against the receiver
// emulator, into a window of the test's Xvfb.
#include "RelayFixture.h"

namespace {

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
    EXPECT_FALSE(session->MirrorbackPlayer().Running());

    // A new mirror-back shows the new picture, never the old one.
    painter.Fill(view, kGreen);
    StartMirrorback();
    EXPECT_TRUE(Near(Pixel(320, 180), kGreen));
    MirrorbackStream again(320, 240);
    EXPECT_TRUE(StreamUntilShown(again, kRed));
}

TEST_F(MirrorbackRelay, RepeatedReportsAndAnswersRaiseOneEvent)
{
    // The annotation start's answer comes after everything sent before it on the control
    // connection: once its slot came, the repeated packets before it were handled.
    const auto afterAll = [&](const std::function<void()>& send) {
        const size_t asked = control.requests(45).size();
        const size_t answered = g_events.Count("27 1");
        EnterAnnotationMode();
        ASSERT_TRUE(control.waitForRequests(45, asked + 1, kWait));
        send();
        ASSERT_TRUE(control.sendResponse(45, 1));
        ASSERT_TRUE(Eventually([&] { return g_events.Count("27 1") > answered; }));
    };
    StartMirrorback();
    afterAll([&] {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(control.sendCommand(136));
    });
    EXPECT_EQ(g_events.Count("6 10.213.0.2 1 0"), 1u);

    StopMirrorback();
    ASSERT_TRUE(g_events.WaitFor("7 10.213.0.2 1 0"));
    afterAll([&] {
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(control.sendResponse(131, 1));
    });
    EXPECT_EQ(g_events.Count("7 10.213.0.2 1 0"), 1u);
    EXPECT_FALSE(session->IsMirrorbackRunning());
}

TEST_F(MirrorbackRelay, AStreamOvertakingTheStartReportShowsWithoutWaitingForAKeyFrame)
{
    const size_t before = control.requests(130).size();
    ::StartMirrorback(static_cast<HWND>(view));
    ASSERT_TRUE(control.waitForRequests(130, before + 1, kWait));
    // The opening key frame goes out on the video connection before the start on the control
    // connection; after it come only predicted pictures (the next key frame is 600 away).
    MirrorbackStream stream(320, 240);
    auto video = emulator.video().connection(0);
    ASSERT_TRUE(video);
    video->send(kestro::emu::VideoFrameMessage(stream.encode(kRed), stamp++));
    control.sendCommand(136);
    ASSERT_TRUE(g_events.WaitFor("6 10.213.0.2 1 0"));
    // At the receiver's frame rate, stopping short of the next key frame.
    bool shown = false;
    for (int i = 0; i < 500 && !shown; ++i) {
        video->send(kestro::emu::VideoFrameMessage(stream.encode(kRed), stamp++));
        std::this_thread::sleep_for(30ms);
        shown = Near(Pixel(320, 180), kRed);
    }
    EXPECT_TRUE(shown);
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
    EXPECT_FALSE(session->MirrorbackPlayer().Running());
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
    const uint64_t presented = session->MirrorbackPlayer().PresentedFrames();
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
    EXPECT_EQ(session->MirrorbackPlayer().PresentedFrames(), presented);

    // The stop is only asked while the bit is set and no view is held.
    RequestStopByom();
    ASSERT_TRUE(control.waitForRequests(57, 1, kWait));
    EXPECT_TRUE(g_events.WaitFor("9 10.213.0.2 1 0"));
    EXPECT_TRUE(Eventually([&] { return !session->InByomMode() && !session->IsMirrorbackRunning(); }));

    // A refused BYOM start reaches slot 8 and ends BYOM mode.
    RequestStartByom(3, 2, 3, 1, 5, 6);
    ASSERT_TRUE(control.waitForRequests(56, 2, kWait));
    control.sendResponse(130, 0, { 4 });
    EXPECT_TRUE(g_events.WaitFor("8 10.213.0.2 0 255"));
    EXPECT_TRUE(Eventually([&] { return !session->InByomMode(); }));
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

TEST_F(MirrorbackRelay, DisconnectDuringMirrorbackEndsItAndTheNextConnectionStartsAgain)
{
    StartMirrorback();
    ASSERT_TRUE(emulator.annotation().waitForConnections(1, kWait));
    MirrorbackStream stream(320, 240);
    EXPECT_TRUE(StreamUntilShown(stream, kRed));
    DisconnectShareScreenReceiver();
    ASSERT_TRUE(g_events.WaitFor("0 10.213.0.2"));
    EXPECT_FALSE(session->MirrorbackPlayer().Running());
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
