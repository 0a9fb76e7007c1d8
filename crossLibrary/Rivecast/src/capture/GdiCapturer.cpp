/*
 * Grabs a rectangle of the root window or of one given window through X11 and copies it into the
 * caller's buffer. An Init method must succeed before Grab, which clips, fetches into a scratch
 * buffer, copies, adds the cursor and then sleeps to hold down the frame rate. Release returns the
 * object to its state before any Init.
 */
#include "capture/GdiCapturer.h"

#include "EngineLog.h"
#include "capture/DrawCursor.h"
#include "version/VersionCheck.h"
#include "x11/CursorImage.h"
#include "x11/ScreenGrab.h"
#include "x11/Windows.h"
#include "x11/X11Connection.h"

#include <chrono>
#include <cstring>
#include <thread>

using kestro::platform::GrabArea;

struct GdiCapturer::State {
    kestro::platform::X11Connection connection;
    Drawable source = 0;
    // Kept between grabs, because the fetched part can be smaller than the rectangle and has to be
    // placed into the output row by row.
    std::vector<uint8_t> scratch;
};

int GdiPaceMilliseconds(bool versionBelow62, bool composition)
{
    // Both conditions must hold for the longer pause: 25 ms then, otherwise 10 ms.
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
    // Built aside and moved in at the end, so a failed Init leaves an earlier state in place.
    auto fresh = std::make_unique<State>();
    if (!fresh->connection)
        return false;
    fresh->source = DefaultRootWindow(fresh->connection.Get());
    state = std::move(fresh);
    return true;
}

bool GdiCapturer::InitForWindow(uint32_t target, int width, int height)
{
    auto fresh = std::make_unique<State>();
    if (!fresh->connection || target == 0)
        return false;
    // The window's rectangle is read on the first call only. Later calls keep that value until
    // Reset clears windowMode. The width and height passed in are just logged.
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
    state = std::move(fresh);
    return true;
}

bool GdiCapturer::Grab(GrabBuffer* out, int* byteCount, const RECT& rect, bool cursor)
{
    const int width = RectWidth(rect);
    const int height = RectHeight(rect);
    if (!state || !out || width <= 0 || height <= 0) {
        WriteLogFormat(1, "[GDI] Capture Error : %d\n", -1);
        return false;
    }
    Display* display = state->connection.Get();
    int grabbedWidth = 0, grabbedHeight = 0;
    GrabArea clipped;
    const GrabArea wanted{rect.left, rect.top, width, height};
    if (!kestro::platform::ClipToDrawable(display, state->source, wanted, &clipped) ||
        !kestro::platform::GetImageBgra(display, state->source, clipped, &state->scratch,
                                        &grabbedWidth, &grabbedHeight)) {
        WriteLogFormat(1, "[GDI] Capture Error : %d\n", BadMatch);
        return false;
    }
    // Both the last grab's size and the buffer's own are compared, so a different buffer handed in
    // with another size is also resized and zeroed.
    if (width != lastWidth || height != lastHeight || out->width != width || out->height != height) {
        lastWidth = width;
        lastHeight = height;
        out->width = width;
        out->height = height;
        out->bytesPerRow = width * 4;
        out->pixels.assign(out->ByteCount(), 0);
    }
    // The buffer always has the rectangle's size; the part off the drawable stays black.
    const int offsetX = clipped.x - rect.left;
    // The offsets place the clipped part within the rectangle. With left -100, width 800 and
    // clipped.x 0, offsetX is 100: at most 700 columns are copied, starting 400 bytes into the
    // row.
    const int offsetY = clipped.y - rect.top;
    const int rows = std::min(grabbedHeight, height - offsetY);
    const int columns = std::min(grabbedWidth, width - offsetX);
    // The two sides have different strides: scratch rows are grabbedWidth pixels apart, output
    // rows bytesPerRow bytes.
    for (int y = 0; y < rows; ++y)
        std::memcpy(out->Data() + static_cast<size_t>(y + offsetY) * out->bytesPerRow + offsetX * 4,
                    state->scratch.data() + static_cast<size_t>(y) * grabbedWidth * 4,
                    static_cast<size_t>(columns) * 4);
    if (byteCount)
        *byteCount = static_cast<int>(out->ByteCount());

    if (cursor) {
        kestro::platform::CursorImage image;
        // A cursor that cannot be read does not fail the grab; the picture is delivered without
        // it.
        if (kestro::platform::ReadCursorImage(display, &image))
            DrawCursor(out->Data(), rect, width, height, &image);
    }
    using kestro::platform::IsWindowsVersionAtLeast;
    const bool composition = IsWindowsVersionAtLeast(6, 0, 0) && kestro::platform::CompositionEnabled(display);
    // The pause comes after a successful grab only. The error paths return at once, so a caller
    // that retries has to pace itself.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(GdiPaceMilliseconds(!IsWindowsVersionAtLeast(6, 2, 0), composition)));
    return true;
}

void GdiCapturer::Release()
{
    WriteLog("[g] release...\n", 1);
    Reset();
}

void GdiCapturer::Reset()
{
    state.reset();
    // Zero sizes match no valid grab, so the first one after a reset clears the buffer again.
    lastWidth = lastHeight = 0;
    windowRect = RECT{};
    windowMode = false;
}
