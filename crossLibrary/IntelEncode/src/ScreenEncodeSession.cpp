/*
 * Runs one screen share on a thread of its own: at each frame time it checks for screen damage or
 * a pointer move, grabs the monitor, blends the cursor in, encodes the picture and pushes the
 * packets into the caller's queue. Start creates the thread and Stop ends it through an eventfd,
 * which both the wait for the next frame and the wait for a free queue slot watch. Failures go to
 * the error callback from the same thread, which then ends. Two atomic counters keep totals across
 * shares.
 */
#include "ScreenEncodeSession.h"

#include "PacketQueueWriter.h"
#include "display/Monitors.h"
#include "x11/CursorImage.h"
#include "x11/ScreenGrab.h"
#include "x11/X11Connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

std::atomic<int> capturedFrames{0};
std::atomic<int64_t> encodedBytes{0};

constexpr int kGrabFailuresBeforeReport = 5;

int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The screen of the share: the primary monitor, or for the extended screen the first monitor
// that is not the primary (the primary when there is none).
kestro::platform::DisplayArea ShareArea(bool extended)
{
    const auto monitors = kestro::platform::ListMonitors();
    for (const auto& monitor : monitors)
        if (extended && !monitor.primary)
            return monitor.rect;
    for (const auto& monitor : monitors)
        if (monitor.primary)
            return monitor.rect;
    return kestro::platform::ScreenSize();
}

// Straight-alpha blend of the cursor into a BGRX picture of the area.
void BlendCursor(uint8_t* pixels, int stride, const kestro::platform::DisplayArea& area,
                 const kestro::platform::CursorImage& cursor)
{
    if (!cursor.visible || cursor.color.empty())
        return;
    // Top-left corner of the cursor image within the area: x 1930 with hot spot 4 on a screen
    // starting at 1920 gives 6. The loops clip a cursor that hangs over an edge, so left -3 starts
    // at column 3.
    const int left = cursor.x - cursor.hotX - area.x;
    const int top = cursor.y - cursor.hotY - area.y;
    for (int row = std::max(0, -top); row < cursor.height && top + row < area.height; ++row) {
        uint8_t* line = pixels + static_cast<size_t>(top + row) * stride;
        for (int col = std::max(0, -left); col < cursor.width && left + col < area.width; ++col) {
            const uint32_t argb = cursor.color[static_cast<size_t>(row) * cursor.width + col];
            const uint32_t alpha = argb >> 24;
            if (alpha == 0)
                continue;
            uint8_t* px = line + static_cast<size_t>(left + col) * 4;
            // Blue, green, red, the byte order of BGRX. White at alpha 128 over black gives 255 *
            // 128 / 255 = 128.
            const uint32_t channels[3] = {argb & 0xff, (argb >> 8) & 0xff, (argb >> 16) & 0xff};
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<uint8_t>((channels[c] * alpha + px[c] * (255 - alpha)) / 255);
        }
    }
}

} // namespace

int CapturedFrames()
{
    return capturedFrames.load();
}

int64_t EncodedBytes()
{
    return encodedBytes.load();
}

ScreenEncodeSession::ScreenEncodeSession(const BackendChoice& backend, const ShareParameters& parameters,
                                         IntelEncodeErrorCallback onError, InjectedFault fault)
    : backend(backend), parameters(parameters), onError(onError), fault(fault)
{
}

// The thread holds a reference to the session, so this runs only after Run has returned or if it
// never began; stopFd therefore outlives its use there.
ScreenEncodeSession::~ScreenEncodeSession()
{
    if (stopFd >= 0)
        close(stopFd);
}

bool ScreenEncodeSession::Start()
{
    stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0)
        return false;
    // The thread keeps the session alive: a stop from inside the error callback leaves it to end.
    thread = std::thread([self = shared_from_this()] { self->Run(); });
    return true;
}

// Nothing reads the eventfd back, so once written it stays readable and ends later waits too, in
// WaitUntil as well as in PushEncodePacket.
void ScreenEncodeSession::Stop()
{
    const uint64_t one = 1;
    while (write(stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // it is inside the error callback and touches nothing after it
    else
        thread.join();
}

// True once the time has come, false on a stop. The wait is rounded up to whole milliseconds, 1500
// microseconds to 2, so that poll does not spin on the remainder. A time already past still polls
// once, so a stop is noticed even when encoding runs late.
bool ScreenEncodeSession::WaitUntil(int64_t dueMicroseconds)
{
    for (;;) {
        const int64_t left = dueMicroseconds - NowMicroseconds();
        pollfd p{stopFd, POLLIN, 0};
        const int ready = poll(&p, 1, left > 0 ? static_cast<int>((left + 999) / 1000) : 0);
        if (ready > 0)
            return false;
        if (ready == 0 && NowMicroseconds() >= dueMicroseconds)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Runs on the share's thread, where the callback may itself call Stop; Run must return right after
// it.
void ScreenEncodeSession::Fail(int status)
{
    if (onError)
        onError(status);
}

void ScreenEncodeSession::Run()
{
    EncodeSettings settings;
    settings.width = parameters.width;
    settings.height = parameters.height;
    settings.frameRate = parameters.frameRate;
    settings.bitRate = static_cast<int64_t>(parameters.kilobytesPerSecond) * 8000;
    settings.mode = parameters.mode;
    H264Encoder encoder;
    if (!encoder.Open(backend, settings)) {
        Fail(EncoderFailed);
        return;
    }
    // Declared ahead of image and damage, so that it is destroyed after them on every return.
    kestro::platform::X11Connection connection;
    kestro::platform::DisplayArea area = ShareArea(parameters.extended);
    kestro::platform::ShmImage image;
    if (!connection || area.width <= 0 || area.height <= 0 || !image.Create(connection.Get(), area.width, area.height)) {
        Fail(CaptureFailed);
        return;
    }
    // Without XDamage every turn counts as a change.
    kestro::platform::RootDamage damage;
    const bool damageKnown = damage.Create(connection.Get());
    const int64_t interval = 1000000 / parameters.frameRate;
    int64_t due = NowMicroseconds();
    int64_t lastSent = 0;
    int grabFailures = 0;
    int pushed = 0;
    // In frames since the start; skipped turns leave gaps, which the rate control sees.
    const int64_t start = NowMicroseconds();
    // -1 until the first picture, which lets that one through even when the screen is still.
    int64_t pts = -1;
    std::vector<AVPacket*> packets;
    kestro::platform::CursorImage cursor;
    int pointerX = -1, pointerY = -1;
    while (WaitUntil(due)) {
        const int64_t now = NowMicroseconds();
        // Behind by more than a frame (a slow sink): take the next frame now, not a burst.
        due = now - due > interval ? now + interval : due + interval;
        bool changed = !damageKnown;
        if (damageKnown) {
            const auto seen = damage.Wait({area.x, area.y, area.width, area.height}, 0);
            if (seen == kestro::platform::DamageWait::ScreenChanged) {
                // The monitor may have moved or changed size, so area and image are made anew. The
                // encode size stays the same, as the encoder scales each picture to it.
                area = ShareArea(parameters.extended);
                image.Destroy();
                if (area.width <= 0 || area.height <= 0 || !image.Create(connection.Get(), area.width, area.height)) {
                    Fail(CaptureFailed);
                    return;
                }
            }
            changed = seen != kestro::platform::DamageWait::TimedOut;
        }
        const bool cursorRead = parameters.cursor && kestro::platform::ReadCursorImage(connection.Get(), &cursor);
        if (cursorRead && (cursor.x != pointerX || cursor.y != pointerY)) {
            changed = true;
            pointerX = cursor.x;
            pointerY = cursor.y;
        }
        // A still screen is encoded again once a second, not at every turn.
        if (!changed && pts >= 0 && now - lastSent < 1000000)
            continue;
        if (!image.Grab(area.x, area.y)) {
            // Only failures in a row count: the fifth is reported, and a good grab starts the
            // count again.
            if (++grabFailures >= kGrabFailuresBeforeReport) {
                Fail(CaptureFailed);
                return;
            }
            continue;
        }
        grabFailures = 0;
        lastSent = now;
        capturedFrames.fetch_add(1);
        const XImage* picture = image.Image();
        auto* pixels = reinterpret_cast<uint8_t*>(picture->data);
        if (cursorRead)
            BlendCursor(pixels, picture->bytes_per_line, area, cursor);
        // The frame number by the clock, but always above the last one, as the encoder needs
        // rising time stamps. At 30 frames a second, one second after the start and with a last
        // pts of 10, it is max(11, 30) = 30.
        pts = std::max(pts + 1, (now - start) * parameters.frameRate / 1000000);
        if (!encoder.Encode(pixels, picture->bytes_per_line, picture->width, picture->height, pts, &packets)) {
            for (AVPacket*& packet : packets)
                av_packet_free(&packet);
            Fail(EncoderFailed);
            return;
        }
        // Each packet passes to the queue through its wrapper, and a push that fails has already
        // destroyed it. On an early return only the packets from i + 1 on are still owned here and
        // must be freed.
        for (size_t i = 0; i < packets.size(); ++i) {
            encodedBytes.fetch_add(packets[i]->size);
            if (!PushEncodePacket(parameters.queue, NewEncodePacket(packets[i]), stopFd)) {
                for (size_t j = i + 1; j < packets.size(); ++j)
                    av_packet_free(&packets[j]);
                return;
            }
            // pushed is at least 1 here, so a fault count of 0 never matches.
            if (++pushed == fault.packets) {
                for (size_t j = i + 1; j < packets.size(); ++j)
                    av_packet_free(&packets[j]);
                Fail(fault.status);
                return;
            }
        }
        // Drops the pointers only; the queue owns the packets by now.
        packets.clear();
    }
}
