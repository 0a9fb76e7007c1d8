/*
 * Grabs a rectangle of the root window or of one window over an X11 connection of its own and
 * packs it into a GrabBuffer. Either init builds a new State and installs it only once it has
 * succeeded. Both Grab overloads go through GrabInto, which drains the configure events, clips the
 * rectangle, reads it into a scratch buffer, copies it row by row and draws the cursor last. A
 * size change seen in the events ends GrabInto before it reads; the view overload passes that on,
 * the buffer overload tries once more.
 */
#include "capture/GdiCapturer.h"

#include "EngineLog.h"
#include "capture/DrawCursor.h"
#include "version/VersionCheck.h"
#include "x11/CursorImage.h"
#include "x11/ScreenGrab.h"
#include "x11/Windows.h"
#include "x11/X11Connection.h"

#include <algorithm>
#include <cstring>

using kestro::platform::GrabArea;

struct GdiCapturer::State {
    kestro::platform::X11Connection connection;
    Drawable source = 0;
    std::vector<uint8_t> scratch;
    int paceMs = 10;
    // The clip of the last rectangle, read again only after the source was configured.
    bool clipKnown = false;
    bool clipOk = false;
    RECT clipFor{};
    GrabArea clip;
    // The source's size as its configure events tell it; 0 until the first one.
    int sourceWidth = 0;
    int sourceHeight = 0;

    // Configure events arrive with the grabs' replies, so watching costs no request.
    void Watch()
    {
        Display* display = connection.Get();
        // Selected before the size is read, so a resize that falls in between still arrives as an
        // event.
        XSelectInput(display, source, StructureNotifyMask);
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        kestro::platform::X11ErrorTrap trap(display);
        // A failed read leaves both sizes at 0, and TakeEvents then takes the first event as the
        // starting size, not as a resize.
        if (XGetGeometry(display, source, &root, &x, &y, &width, &height, &border, &depth) && trap.Check() == 0) {
            sourceWidth = static_cast<int>(width);
            sourceHeight = static_cast<int>(height);
        }
        using kestro::platform::IsWindowsVersionAtLeast;
        const bool composition = IsWindowsVersionAtLeast(6, 0, 0) && kestro::platform::CompositionEnabled(display);
        paceMs = GdiPaceMilliseconds(!IsWindowsVersionAtLeast(6, 2, 0), composition);
    }

    // Takes the events queued so far; true when the source changed size.
    bool TakeEvents()
    {
        Display* display = connection.Get();
        bool resized = false;
        // Picks up what has already arrived without blocking; XNextEvent has no need to wait, as
        // at least one event is queued.
        while (XEventsQueued(display, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ConfigureNotify || event.xconfigure.window != source)
                continue;
            // A plain move drops the clip too, though only a new size counts as a resize.
            clipKnown = false;
            const XConfigureEvent& c = event.xconfigure;
            // The flag sticks: from 800x600, events for 1024x768 and then 800x600 again still
            // report a resize.
            resized = resized || (sourceWidth && (c.width != sourceWidth || c.height != sourceHeight));
            sourceWidth = c.width;
            sourceHeight = c.height;
        }
        return resized;
    }

    const GrabArea* Clip(const RECT& rect)
    {
        // A failed clip is cached as well. It is tried again after a configure event, for another
        // rectangle, or once GrabInto has cleared clipKnown.
        if (!clipKnown || rect != clipFor) {
            const GrabArea wanted{rect.left, rect.top, RectWidth(rect), RectHeight(rect)};
            clipOk = kestro::platform::ClipToDrawable(connection.Get(), source, wanted, &clip);
            clipFor = rect;
            clipKnown = true;
        }
        return clipOk ? &clip : nullptr;
    }
};

int GdiPaceMilliseconds(bool versionBelow62, bool composition)
{
    // Below 6.2 with composition on this gives 10 + 15 = 25 ms, otherwise 10.
    return 10 + (versionBelow62 && composition ? 15 : 0);
}

GdiCapturer::GdiCapturer() = default;

GdiCapturer::~GdiCapturer()
{
    Release();
}

bool GdiCapturer::InitForScreen(const RECT& rect)
{
    WriteLogFormat(1, "[g] [init] size is : (%d,%d) -> %d * %d.\n", rect.left, rect.top,
                   RectWidth(rect), RectHeight(rect));
    auto fresh = std::make_unique<State>();
    if (!fresh->connection)
        return false;
    fresh->source = DefaultRootWindow(fresh->connection.Get());
    fresh->Watch();
    state = std::move(fresh);
    return true;
}

bool GdiCapturer::InitForWindow(uint32_t target, int width, int height)
{
    auto fresh = std::make_unique<State>();
    if (!fresh->connection || target == 0)
        return false;
    // A repeated init without a Reset keeps the rectangle read first. When the read fails, the
    // previous state is still in place.
    if (!windowMode) {
        kestro::platform::WindowRect rect;
        if (!kestro::platform::ReadWindowRect(target, &rect))
            return false;
        windowRect = RECT{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
        windowMode = true;
    }
    WriteLogFormat(1, "[GDI] Init Size:%d * %d\n", width, height);
    WriteLogFormat(1, "[GDI] Input window:%d,%d,%d,%d\n", windowRect.left, windowRect.top,
                   windowRect.right, windowRect.bottom);
    fresh->source = target;
    fresh->Watch();
    state = std::move(fresh);
    return true;
}

bool GdiCapturer::Init(const CaptureTarget& target)
{
    targetRect = target.rect;
    // Both branches drop the old state first, so after a failed init there is none and grabs
    // answer Error.
    if (target.window == 0) {
        Reset();
        return InitForScreen(target.rect);
    }
    Release();
    return InitForWindow(target.window, RectWidth(target.rect), RectHeight(target.rect));
}

GrabResult GdiCapturer::Grab(GrabView* view, bool cursor)
{
    *view = {};
    // The view points into picture, so the next grab may overwrite what it shows; any result but
    // NewFrame leaves the view empty.
    const GrabResult result = GrabInto(&picture, targetRect, cursor);
    if (result == GrabResult::NewFrame)
        *view = {picture.Data(), picture.width, picture.height, picture.bytesPerRow};
    return result;
}

std::chrono::milliseconds GdiCapturer::RestAfterGrab() const
{
    return std::chrono::milliseconds(state ? state->paceMs : 0);
}

bool GdiCapturer::Grab(GrabBuffer* out, int* byteCount, const RECT& rect, bool cursor)
{
    // A size change leaves the rectangle as it is: this caller grabs what it asks for.
    GrabResult result = GrabInto(out, rect, cursor);
    // TakeEvents has already stored the new size, so the second try goes on to read unless yet
    // another resize has arrived.
    if (result == GrabResult::AccessLost)
        result = GrabInto(out, rect, cursor);
    if (result != GrabResult::NewFrame)
        return false;
    if (byteCount)
        *byteCount = static_cast<int>(out->ByteCount());
    return true;
}

GrabResult GdiCapturer::GrabInto(GrabBuffer* out, const RECT& rect, bool cursor)
{
    const int width = RectWidth(rect);
    const int height = RectHeight(rect);
    if (!state || !out || width <= 0 || height <= 0) {
        WriteLogFormat(1, "[GDI] Capture Error : %d\n", -1);
        return GrabResult::Error;
    }
    Display* display = state->connection.Get();
    // Has to run before Clip, which relies on these events to drop an outdated clip.
    if (state->TakeEvents())
        return GrabResult::AccessLost;
    int grabbedWidth = 0, grabbedHeight = 0;
    const GrabArea* clipped = state->Clip(rect);
    if (!clipped || !kestro::platform::ReadImageBgra(display, state->source, *clipped, &state->scratch,
                                                     &grabbedWidth, &grabbedHeight)) {
        WriteLogFormat(1, "[GDI] Capture Error : %d\n", BadMatch);
        // Read the geometry again next time: the window may have moved or gone.
        state->clipKnown = false;
        return GrabResult::TemporaryError;
    }
    // The caller may hand over a different buffer than last time, so the buffer's own size is
    // checked along with the last one.
    if (width != lastWidth || height != lastHeight || out->width != width || out->height != height) {
        lastWidth = width;
        lastHeight = height;
        out->width = width;
        out->height = height;
        out->bytesPerRow = width * 4;
        out->pixels.assign(out->ByteCount(), 0);
    }
    // The buffer always has the rectangle's size; the part off the drawable stays black.
    const int offsetX = clipped->x - rect.left;
    const int offsetY = clipped->y - rect.top;
    // With rect.left -100, a width of 800 and a clip starting at x 0, offsetX is 100: at most 700
    // columns are copied, starting at byte 400 of each row. The two minimums keep the copy inside
    // out.
    const int rows = std::min(grabbedHeight, height - offsetY);
    const int columns = std::min(grabbedWidth, width - offsetX);
    for (int y = 0; y < rows; ++y)
        std::memcpy(out->Data() + static_cast<size_t>(y + offsetY) * out->bytesPerRow + offsetX * 4,
                    state->scratch.data() + static_cast<size_t>(y) * grabbedWidth * 4,
                    static_cast<size_t>(columns) * 4);
    if (cursor) {
        // A cursor that cannot be read does not fail the grab; the picture goes out without it.
        kestro::platform::CursorImage image;
        if (kestro::platform::ReadCursorImage(display, &image))
            DrawCursor(out->Data(), rect, width, height, &image);
    }
    return GrabResult::NewFrame;
}

void GdiCapturer::Release()
{
    WriteLog("[g] release...\n", 1);
    Reset();
}

void GdiCapturer::Reset()
{
    // targetRect is left alone, because Init sets it before it gets here. The zeroed sizes make
    // the next grab fill its buffer anew, and clearing windowMode makes the next window init read
    // the window's rectangle again.
    state.reset();
    lastWidth = lastHeight = 0;
    windowRect = RECT{};
    windowMode = false;
}
