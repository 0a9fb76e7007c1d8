#include "capture/DxgiDuplicationCapturer.h"

#include "EngineLog.h"
#include "capture/DrawCursor.h"
#include "display/Monitors.h"
#include "x11/CursorImage.h"
#include "x11/ScreenGrab.h"
#include "x11/X11Connection.h"

#include <chrono>
#include <cstring>
#include <thread>

using kestro::platform::DamageWait;
using kestro::platform::GrabArea;

struct DxgiDuplicationCapturer::State {
    kestro::platform::X11Connection connection;
    kestro::platform::ShmImage image; // holds the last picture between grabs
    kestro::platform::RootDamage damage;
    GrabArea area;
    RECT rect;
    bool havePicture = false;
    bool pendingDamage = true; // the first grab delivers the current picture

    bool Duplicate()
    {
        Display* display = connection.Get();
        GrabArea clipped;
        const GrabArea wanted{rect.left, rect.top, RectWidth(rect), RectHeight(rect)};
        if (!kestro::platform::ClipToDrawable(display, DefaultRootWindow(display), wanted, &clipped))
            return false;
        area = clipped;
        havePicture = false;
        pendingDamage = true;
        return image.Create(display, clipped.width, clipped.height);
    }
};

DxgiDuplicationCapturer::DxgiDuplicationCapturer() = default;

DxgiDuplicationCapturer::~DxgiDuplicationCapturer()
{
    Release();
}

bool DxgiDuplicationCapturer::Ready() const
{
    return state != nullptr;
}

void DxgiDuplicationCapturer::Init(const RECT& rect)
{
    WriteLogFormat(2, "[DXGI] %d,%d,%d,%d\n", rect.left, rect.top, rect.right, rect.bottom);
    Release();
    auto fresh = std::make_unique<State>();
    if (!fresh->connection) {
        WriteLog("[DXGI] Device Create Fail.\n", 2);
        return;
    }
    // Like an output of the desktop, the rectangle must start where a monitor starts.
    bool found = false;
    for (const auto& monitor : kestro::platform::ListMonitors()) {
        WriteLogFormat(1, "dxgi %d, %d, %d, %d\n", monitor.rect.x, monitor.rect.y,
                       monitor.rect.x + monitor.rect.width, monitor.rect.y + monitor.rect.height);
        found = found || (monitor.rect.x == rect.left && monitor.rect.y == rect.top);
    }
    if (!found)
        return;
    fresh->rect = rect;
    if (!fresh->damage.Create(fresh->connection.Get()) || !fresh->Duplicate()) {
        WriteLog("[DXGI] D3d11 Device Create Fail.\n", 2);
        return;
    }
    state = std::move(fresh);
}

GrabResult DxgiDuplicationCapturer::Capture(GrabBuffer* out, const RECT& rect, bool cursor)
{
    if (!state || !out) {
        WriteLog("[DXGI] m_dxgiDeskDupl is NULL.", 1);
        return GrabResult::Error;
    }
    if (rect != state->rect) {
        state->rect = rect;
        if (!state->Duplicate()) {
            WriteLog("[DXGI] ReleaseFrame.\n", 1);
            return GrabResult::Error;
        }
    }
    GrabResult result = GrabResult::NewFrame;
    DamageWait wait;
    if (state->pendingDamage) {
        // Damage from before this first picture is in it already: drop it.
        wait = state->damage.Wait(state->area, 0) == DamageWait::ScreenChanged ? DamageWait::ScreenChanged
                                                                                : DamageWait::Damaged;
    } else {
        wait = state->damage.Wait(state->area, 100);
    }
    switch (wait) {
    case DamageWait::Damaged:
        if (!state->image.Grab(state->area.x, state->area.y)) {
            WriteLog("[DXGI] ReleaseFrame.\n", 1);
            state->havePicture = false;
            return GrabResult::Error;
        }
        state->pendingDamage = false;
        state->havePicture = true;
        break;
    case DamageWait::TimedOut:
        WriteLog("[DXGI] Timeout...\n", 1);
        result = GrabResult::TimedOut;
        break;
    case DamageWait::ScreenChanged:
        WriteLog("[DXGI] m_dxgiDeskDupl Release.", 2);
        WriteLog(state->Duplicate() ? "Create m_dx11Device Succ.\n" : "Create m_dx11Device Fail.\n", 2);
        WriteLog("[DXGI] Return CAPTURE_FINISHED_NO_FRAME.\n", 2);
        return GrabResult::AccessLost;
    case DamageWait::Failed:
        WriteLog("[DXGI] ReleaseFrame.\n", 1);
        return GrabResult::Error;
    }
    if (!state->havePicture) {
        WriteLog("[DXGI] Return False For Desc.\n", 1);
        return GrabResult::Error;
    }

    const int width = RectWidth(rect);
    const int height = RectHeight(rect);
    if (out->width != width || out->height != height || out->pixels.size() != static_cast<size_t>(width) * height * 4) {
        out->width = width;
        out->height = height;
        out->bytesPerRow = width * 4;
        out->pixels.assign(out->ByteCount(), 0);
    }
    // Copy what the image holds, at its own bytes per line, never more than the buffer takes.
    const XImage* image = state->image.Image();
    const int offsetX = state->area.x - rect.left;
    const int offsetY = state->area.y - rect.top;
    const int rows = std::min(image->height, height - offsetY);
    const int columns = std::min(image->width, width - offsetX);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(image->data) +
                             static_cast<size_t>(y) * image->bytes_per_line;
        uint8_t* dst = out->Data() + static_cast<size_t>(y + offsetY) * out->bytesPerRow + offsetX * 4;
        std::memcpy(dst, src, static_cast<size_t>(columns) * 4);
        for (int x = 0; x < columns; ++x)
            dst[x * 4 + 3] = 0xff;
    }
    if (cursor) {
        kestro::platform::CursorImage pointer;
        if (kestro::platform::ReadCursorImage(state->connection.Get(), &pointer))
            DrawCursor(out->Data(), rect, width, height, &pointer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return result;
}

bool DxgiDuplicationCapturer::Grab(GrabBuffer* out, const RECT& rect, int* byteCount, bool cursor)
{
    const GrabResult result = Capture(out, rect, cursor);
    const bool ok = result == GrabResult::NewFrame || result == GrabResult::TimedOut;
    if (byteCount)
        *byteCount = ok ? static_cast<int>(out->ByteCount()) : 0;
    return ok;
}

void DxgiDuplicationCapturer::Release()
{
    state.reset();
}
