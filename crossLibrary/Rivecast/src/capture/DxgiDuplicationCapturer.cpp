#include "capture/DxgiDuplicationCapturer.h"

#include "EngineLog.h"
#include "capture/DrawCursor.h"
#include "display/Monitors.h"
#include "x11/CursorImage.h"
#include "x11/ScreenGrab.h"
#include "x11/X11Connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using kestro::platform::DamageWait;
using kestro::platform::GrabArea;

struct DxgiDuplicationCapturer::State {
    kestro::platform::X11Connection connection;
    kestro::platform::ShmImage image; // holds the last picture between grabs
    kestro::platform::RootDamage damage;
    GrabArea area;
    RECT rect{};
    bool havePicture = false;
    bool pendingDamage = true; // the first grab delivers the current picture
    // The buffer the last picture went into: while the caller hands the same one back, only
    // what changed is written again. The image never holds the cursor, so the box where it was
    // drawn can be put back from it.
    const uint8_t* deliveredTo = nullptr;
    int deliveredWidth = 0;
    int deliveredHeight = 0;
    GrabArea cursorBox; // in picture coordinates; empty when no cursor was drawn
    // What the cursor covers in the image when a view drew it there: the rows it hid.
    GrabArea imageCursorBox; // in image coordinates; empty when the image holds no cursor
    std::vector<uint8_t> underCursor;

    // Puts back what a cursor drawn into the image hid, so the image holds the screen only.
    void RestoreUnderCursor()
    {
        const GrabArea box = imageCursorBox;
        imageCursorBox = {};
        if (box.width <= 0 || box.height <= 0 || !image.Image())
            return;
        const XImage* shm = image.Image();
        const size_t row = static_cast<size_t>(box.width) * 4;
        for (int y = 0; y < box.height; ++y)
            std::memcpy(shm->data + static_cast<size_t>(box.y + y) * shm->bytes_per_line + static_cast<size_t>(box.x) * 4,
                        underCursor.data() + row * y, row);
    }

    // Draws the cursor into the image, which must cover the rectangle whole, keeping the rows it
    // covers for RestoreUnderCursor.
    void DrawCursorIntoImage(const RECT& shown)
    {
        kestro::platform::CursorImage pointer;
        if (!kestro::platform::ReadCursorImage(connection.Get(), &pointer) || !pointer.visible ||
            pointer.x < shown.left)
            return;
        XImage* shm = const_cast<XImage*>(image.Image());
        const int width = shm->width, height = shm->height;
        const int x = pointer.x - shown.left - pointer.hotX;
        const int y = pointer.y - shown.top - pointer.hotY;
        const int left = std::clamp(x, 0, width), top = std::clamp(y, 0, height);
        const int right = std::clamp(x + pointer.width, 0, width);
        const int bottom = std::clamp(y + pointer.height, 0, height);
        if (right <= left || bottom <= top)
            return;
        const GrabArea box{left, top, right - left, bottom - top};
        const size_t row = static_cast<size_t>(box.width) * 4;
        underCursor.resize(row * box.height);
        for (int r = 0; r < box.height; ++r)
            std::memcpy(underCursor.data() + row * r,
                        shm->data + static_cast<size_t>(box.y + r) * shm->bytes_per_line + static_cast<size_t>(box.x) * 4,
                        row);
        imageCursorBox = box;
        DrawCursor(reinterpret_cast<uint8_t*>(shm->data), shm->bytes_per_line, shown, width, height, &pointer);
    }

    // Copies rows [firstRow, firstRow + rows) and columns [firstColumn, firstColumn + columns)
    // of the picture from the image; parts the image does not cover are left alone.
    void CopyFromImage(GrabBuffer* out, int firstRow, int rows, int firstColumn, int columns) const
    {
        const XImage* shm = image.Image();
        const int offsetX = area.x - rect.left;
        const int offsetY = area.y - rect.top;
        const int rowBegin = std::max(firstRow, offsetY);
        const int rowEnd = std::min({firstRow + rows, offsetY + shm->height, out->height});
        const int columnBegin = std::max(firstColumn, offsetX);
        const int columnEnd = std::min({firstColumn + columns, offsetX + shm->width, out->width});
        if (rowEnd <= rowBegin || columnEnd <= columnBegin)
            return;
        for (int y = rowBegin; y < rowEnd; ++y) {
            const uint8_t* src = reinterpret_cast<const uint8_t*>(shm->data) +
                                 static_cast<size_t>(y - offsetY) * shm->bytes_per_line +
                                 static_cast<size_t>(columnBegin - offsetX) * 4;
            uint8_t* dst = out->Data() + static_cast<size_t>(y) * out->bytesPerRow + static_cast<size_t>(columnBegin) * 4;
            kestro::platform::CopyPixelsOpaque(dst, src, static_cast<size_t>(columnEnd - columnBegin));
        }
    }

    // The image covers the rectangle whole.
    bool Whole(const RECT& shown) const
    {
        return area.x == shown.left && area.y == shown.top && area.width == RectWidth(shown) &&
               area.height == RectHeight(shown);
    }

    bool Duplicate()
    {
        Display* display = connection.Get();
        GrabArea clipped;
        const GrabArea wanted{rect.left, rect.top, RectWidth(rect), RectHeight(rect)};
        havePicture = false;
        deliveredTo = nullptr;
        pendingDamage = true;
        imageCursorBox = {};
        // Nothing of an earlier rectangle may be delivered for this one.
        image.Destroy();
        if (!kestro::platform::ClipToDrawable(display, DefaultRootWindow(display), wanted, &clipped))
            return false;
        area = clipped;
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

GrabResult DxgiDuplicationCapturer::Refresh(const RECT& rect, GrabArea* changedArea)
{
    // The image holds the screen only before anything is fetched into it or copied from it.
    state->RestoreUnderCursor();
    if (!state->image.Image() && rect == state->rect) {
        // Preparing again after a screen change failed: nothing to grab into.
        WriteLog("[DXGI] ReleaseFrame.\n", 1);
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
    GrabArea& changed = *changedArea;
    changed = state->area;
    if (state->pendingDamage) {
        // Damage from before this first picture is in it already: drop it.
        wait = state->damage.Wait(state->area, 0) == DamageWait::ScreenChanged ? DamageWait::ScreenChanged
                                                                                : DamageWait::Damaged;
    } else {
        wait = state->damage.Wait(state->area, 100, &changed);
    }
    switch (wait) {
    case DamageWait::Damaged:
        // Only the rows that changed are fetched into the image; after a failed grab the image
        // missed damage that is gone, so all of it is fetched.
        if (!state->havePicture)
            changed = state->area;
        if (!state->image.GrabRows(state->area.x, state->area.y, changed.y - state->area.y, changed.height)) {
            WriteLog("[DXGI] ReleaseFrame.\n", 1);
            state->havePicture = false;
            state->deliveredTo = nullptr;
            return GrabResult::TemporaryError;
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
        return GrabResult::TemporaryError;
    }
    return result;
}

GrabResult DxgiDuplicationCapturer::Capture(GrabBuffer* out, const RECT& rect, bool cursor)
{
    if (!state || !out) {
        WriteLog("[DXGI] m_dxgiDeskDupl is NULL.", 1);
        return GrabResult::Error;
    }
    GrabArea changed;
    const GrabResult result = Refresh(rect, &changed);
    if (result != GrabResult::NewFrame && result != GrabResult::TimedOut)
        return result;

    const int width = RectWidth(rect);
    const int height = RectHeight(rect);
    bool holdsLastPicture = out->Data() == state->deliveredTo && width == state->deliveredWidth &&
                            height == state->deliveredHeight;
    if (out->width != width || out->height != height || out->pixels.size() != static_cast<size_t>(width) * height * 4) {
        out->width = width;
        out->height = height;
        out->bytesPerRow = width * 4;
        out->pixels.assign(out->ByteCount(), 0);
        holdsLastPicture = false;
    }
    if (!holdsLastPicture) {
        state->CopyFromImage(out, 0, height, 0, width);
    } else {
        // The buffer still holds the last picture: take the cursor out, then the changed rows.
        const GrabArea& box = state->cursorBox;
        state->CopyFromImage(out, box.y, box.height, box.x, box.width);
        if (result == GrabResult::NewFrame)
            state->CopyFromImage(out, changed.y - rect.top, changed.height, changed.x - rect.left, changed.width);
    }
    state->cursorBox = {};
    state->deliveredTo = out->Data();
    state->deliveredWidth = width;
    state->deliveredHeight = height;
    if (cursor) {
        kestro::platform::CursorImage pointer;
        if (kestro::platform::ReadCursorImage(state->connection.Get(), &pointer) &&
            DrawCursor(out->Data(), rect, width, height, &pointer) && pointer.visible && pointer.x >= rect.left) {
            const int x = pointer.x - rect.left - pointer.hotX;
            const int y = pointer.y - rect.top - pointer.hotY;
            const int left = std::clamp(x, 0, width), top = std::clamp(y, 0, height);
            const int right = std::clamp(x + pointer.width, 0, width);
            const int bottom = std::clamp(y + pointer.height, 0, height);
            state->cursorBox = {left, top, right - left, bottom - top};
        }
    }
    return result;
}

GrabResult DxgiDuplicationCapturer::CaptureView(GrabView* out, const RECT& rect, bool cursor, GrabBuffer* fallback)
{
    if (!state || !out || !fallback) {
        WriteLog("[DXGI] m_dxgiDeskDupl is NULL.", 1);
        return GrabResult::Error;
    }
    if (!state->Whole(rect) || rect != state->rect) {
        // Part of the rectangle is off the screen (or it is new): the copying grab fills the rest.
        const GrabResult result = Capture(fallback, rect, cursor);
        *out = {fallback->Data(), fallback->width, fallback->height, fallback->bytesPerRow};
        return result;
    }
    GrabArea changed;
    const GrabResult result = Refresh(rect, &changed);
    if (result != GrabResult::NewFrame && result != GrabResult::TimedOut)
        return result;
    // The copying grab's buffer no longer follows the image.
    state->deliveredTo = nullptr;
    if (cursor)
        state->DrawCursorIntoImage(rect);
    const XImage* shm = state->image.Image();
    *out = {reinterpret_cast<const uint8_t*>(shm->data), shm->width, shm->height, shm->bytes_per_line};
    return result;
}

void DxgiDuplicationCapturer::Release()
{
    state.reset();
    lastGrabCopied = false;
}

bool DxgiDuplicationCapturer::Init(const CaptureTarget& target)
{
    Init(target.rect);
    return Ready();
}

GrabResult DxgiDuplicationCapturer::Grab(GrabView* view, bool cursor)
{
    *view = {};
    if (!state) {
        WriteLog("[DXGI] m_dxgiDeskDupl is NULL.", 1);
        return GrabResult::Error;
    }
    const RECT rect = state->rect;
    lastGrabCopied = !state->Whole(rect);
    const GrabResult result = CaptureView(view, rect, cursor, &fallback);
    if (result != GrabResult::NewFrame && result != GrabResult::TimedOut)
        *view = {};
    return result;
}

std::chrono::milliseconds DxgiDuplicationCapturer::RestAfterGrab() const
{
    return std::chrono::milliseconds(lastGrabCopied ? 5 : 0);
}
