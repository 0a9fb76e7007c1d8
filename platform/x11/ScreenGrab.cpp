#include "x11/ScreenGrab.h"

#include "x11/X11Connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kestro::platform {

// Works in the drawable's own coordinates. An area at x = -10 with width 100 becomes 0 to 90 if
// the drawable is that wide. The output is written only when something is left.
bool ClipToDrawable(Display* display, Drawable drawable, const GrabArea& wanted, GrabArea* clipped)
{
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    X11ErrorTrap trap(display);
    const Status ok = XGetGeometry(display, drawable, &root, &x, &y, &width, &height, &border, &depth);
    if (trap.Check() != 0 || !ok)
        return false;
    long left = std::max(wanted.x, 0);
    long top = std::max(wanted.y, 0);
    // Added as long, so a large position plus a large width does not overflow an int.
    long right = std::min<long>(static_cast<long>(wanted.x) + wanted.width, width);
    long bottom = std::min<long>(static_cast<long>(wanted.y) + wanted.height, height);
    if (drawable != root) {
        // A window is read only where it lies on the screen: any part beyond fails the whole
        // request.
        int rootX = 0, rootY = 0;
        Window child;
        unsigned rootWidth, rootHeight;
        if (XGetGeometry(display, root, &root, &x, &y, &rootWidth, &rootHeight, &border, &depth) &&
            XTranslateCoordinates(display, drawable, root, 0, 0, &rootX, &rootY, &child)) {
            // The screen's edges, seen from the window: at rootX = -20 the first readable column
            // is 20, and at rootX = 1800 on a screen 1920 wide the columns end at 120.
            left = std::max<long>(left, -rootX);
            top = std::max<long>(top, -rootY);
            right = std::min<long>(right, static_cast<long>(rootWidth) - rootX);
            bottom = std::min<long>(bottom, static_cast<long>(rootHeight) - rootY);
        }
    }
    // Covers areas wholly outside as well as those of zero or negative size.
    if (right <= left || bottom <= top)
        return false;
    *clipped = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
    return true;
}

void CopyPixelsOpaque(uint8_t* dst, const uint8_t* src, size_t count)
{
    // Whole words, so the compiler can vectorise the loop.
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, src + i * 4, 4);
        // Sets the top byte, which on a little-endian machine is the fourth in memory: the alpha
        // of a BGRA pixel. The count is in pixels, not bytes.
        pixel |= 0xff000000u;
        std::memcpy(dst + i * 4, &pixel, 4);
    }
}

bool CopyImageToBgra(const XImage* image, std::vector<uint8_t>* pixels, int* width, int* height)
{
    if (!image || image->bits_per_pixel != 32 || image->width <= 0 || image->height <= 0 ||
        image->bytes_per_line < image->width * 4)
        return false;
    // Output rows are packed, while source rows may carry padding; the two strides are kept apart
    // for that reason.
    const size_t row = static_cast<size_t>(image->width) * 4;
    pixels->resize(row * image->height);
    // When the bytes already lie as B, G, R, X a row can be copied whole; other layouts are taken
    // apart pixel by pixel.
    const bool bgr = image->red_mask == 0xff0000 && image->blue_mask == 0xff &&
                     image->byte_order == LSBFirst;
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(image->data) +
                             static_cast<size_t>(y) * image->bytes_per_line;
        uint8_t* dst = pixels->data() + row * y;
        if (bgr) {
            CopyPixelsOpaque(dst, src, static_cast<size_t>(image->width));
        } else {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(const_cast<XImage*>(image), x, y);
                auto channel = [p](unsigned long mask) -> uint8_t {
                    // An empty mask has no set bit, so the search below would not end.
                    if (!mask)
                        return 0;
                    int shift = 0;
                    while (!((mask >> shift) & 1))
                        ++shift;
                    // With mask 0xff00 the shift is 8, and p = 0x123456 gives 0x34.
                    return static_cast<uint8_t>((p & mask) >> shift);
                };
                dst[x * 4 + 0] = channel(image->blue_mask);
                dst[x * 4 + 1] = channel(image->green_mask);
                dst[x * 4 + 2] = channel(image->red_mask);
                dst[x * 4 + 3] = 0xff;
            }
        }
    }
    *width = image->width;
    *height = image->height;
    return true;
}

bool GetImageBgra(Display* display, Drawable drawable, const GrabArea& area,
                  std::vector<uint8_t>* pixels, int* width, int* height)
{
    GrabArea clipped;
    return ClipToDrawable(display, drawable, area, &clipped) &&
           ReadImageBgra(display, drawable, clipped, pixels, width, height);
}

bool ReadImageBgra(Display* display, Drawable drawable, const GrabArea& clipped,
                   std::vector<uint8_t>* pixels, int* width, int* height)
{
    // An error answers the request in place of its reply, so no sync is needed to see it.
    X11ErrorTrap trap(display);
    XImage* image = XGetImage(display, drawable, clipped.x, clipped.y, clipped.width, clipped.height,
                              AllPlanes, ZPixmap);
    const bool copied = image && CopyImageToBgra(image, pixels, width, height);
    if (image)
        XDestroyImage(image);
    return copied;
}

ShmImage::~ShmImage()
{
    Destroy();
}

bool ShmImage::Create(Display* display, int width, int height, Visual* visual, int depth)
{
    // Lets one object be created again, for instance with a new size, without leaking the old
    // segment.
    Destroy();
    if (!display || width <= 0 || height <= 0 || !XShmQueryExtension(display))
        return false;
    // Set before there is anything to detach, because Destroy needs it for that.
    display_ = display;
    const int screen = DefaultScreen(display);
    // Makes only the header. Its row length determines the segment's size, so the memory is
    // allocated afterwards and hooked in through data.
    image_ = XShmCreateImage(display, visual ? visual : DefaultVisual(display, screen),
                             depth > 0 ? depth : DefaultDepth(display, screen), ZPixmap, nullptr, &segment_,
                             width, height);
    // The grabbers copy rows as they are: only B, G, R, X byte order is taken.
    if (!image_ || image_->bits_per_pixel != 32 || image_->red_mask != 0xff0000 ||
        image_->blue_mask != 0xff || image_->byte_order != LSBFirst) {
        Destroy();
        return false;
    }
    const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * image_->height;
    segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
        Destroy();
        return false;
    }
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    // shmat reports failure as -1, not null. It is replaced by null so that Destroy does not try
    // to detach it.
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
        segment_.shmaddr = nullptr;
        Destroy();
        return false;
    }
    image_->data = segment_.shmaddr;
    segment_.readOnly = False;
    X11ErrorTrap trap(display);
    // This only queues the request; a refusal by the server comes back as an X error, so the trap
    // has to be asked as well as the return value.
    const Bool attached = XShmAttach(display, &segment_);
    attached_ = trap.Check() == 0 && attached;
    // Marked for removal now: the segment goes away with the last detach, even after a crash.
    // Its id is forgotten, as it may name another segment once this one is gone.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    segment_.shmid = -1;
    if (!attached_) {
        Destroy();
        return false;
    }
    return true;
}

// Releases whatever Create managed to set up, so it serves every failure path there and may run
// twice. The server detaches first, then the header goes, then our own mapping.
void ShmImage::Destroy()
{
    if (attached_) {
        X11ErrorTrap trap(display_);
        XShmDetach(display_, &segment_);
        trap.Check();
        attached_ = false;
    }
    if (image_) {
        // The pixels belong to the segment, not to the header; shmdt below releases them.
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }
    if (segment_.shmaddr) {
        shmdt(segment_.shmaddr);
        segment_.shmaddr = nullptr;
    }
    // After shmget, Create leaves a valid id only if shmat fails; on later paths the segment is
    // already marked and the id is -1.
    if (segment_.shmid >= 0)
        shmctl(segment_.shmid, IPC_RMID, nullptr);
    segment_ = {0, -1, nullptr, False};
    display_ = nullptr;
}

bool ShmImage::Grab(int x, int y)
{
    return image_ && GrabFrom(DefaultRootWindow(display_), x, y);
}

// Reads an area of the image's full size at x, y. Nothing is clipped here, so an area reaching
// outside the drawable fails.
bool ShmImage::GrabFrom(Drawable drawable, int x, int y)
{
    if (!image_)
        return false;
    X11ErrorTrap trap(display_);
    const Bool ok = XShmGetImage(display_, drawable, image_, x, y, AllPlanes);
    return trap.Check() == 0 && ok;
}

bool ShmImage::GrabRows(int x, int y, int firstRow, int rows)
{
    // The band has to lie inside the image, as the server writes straight into the segment.
    if (!image_ || firstRow < 0 || rows <= 0 || firstRow + rows > image_->height)
        return false;
    if (firstRow == 0 && rows == image_->height)
        return Grab(x, y);
    // The request writes at the header's data offset into the segment: a header over the band.
    XImage band = *image_;
    band.data = image_->data + static_cast<size_t>(firstRow) * image_->bytes_per_line;
    band.height = rows;
    X11ErrorTrap trap(display_);
    // The band keeps its place: with firstRow = 100 and rows = 50, screen rows y + 100 to y + 149
    // land in image rows 100 to 149, where a full grab would put them.
    const Bool ok = XShmGetImage(display_, DefaultRootWindow(display_), &band, x, y + firstRow, AllPlanes);
    return trap.Check() == 0 && ok;
}

RootDamage::~RootDamage()
{
    Destroy();
}

bool RootDamage::Create(Display* display)
{
    Destroy();
    int errorBase = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent_, &errorBase))
        return false;
    display_ = display;
    const Window root = DefaultRootWindow(display);
    X11ErrorTrap trap(display);
    // One event when the damage turns non-empty, not one per drawn rectangle (thousands per
    // frame of busy content); the rectangles are fetched once per wait.
    damage_ = XDamageCreate(display, root, XDamageReportNonEmpty);
    region_ = XFixesCreateRegion(display, nullptr, 0);
    int randrError = 0;
    if (XRRQueryExtension(display, &randrEvent_, &randrError))
        XRRSelectInput(display, root, RRScreenChangeNotifyMask);
    else
        randrEvent_ = -1;
    if (trap.Check() != 0 || !region_) {
        // After an error the ids may name nothing on the server; zeroing them keeps Destroy from
        // sending requests for them.
        damage_ = 0;
        region_ = 0;
        Destroy();
        return false;
    }
    return true;
}

void RootDamage::Destroy()
{
    if (display_ && damage_) {
        X11ErrorTrap trap(display_);
        XDamageDestroy(display_, damage_);
        if (region_)
            XFixesDestroyRegion(display_, region_);
        trap.Check();
    }
    damage_ = 0;
    region_ = 0;
    display_ = nullptr;
}

DamageWait RootDamage::Wait(const GrabArea& area, int timeoutMs, GrabArea* changedArea)
{
    if (!display_ || !damage_)
        return DamageWait::Failed;
    // Fixed once, so wake-ups for drawing elsewhere do not restart the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool changed = false;
    const long areaRight = static_cast<long>(area.x) + area.width;
    const long areaBottom = static_cast<long>(area.y) + area.height;
    for (;;) {
        bool notified = false;
        // Empties the queue and drops other kinds of events, so the connection cannot also serve
        // code that waits for those.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == damageEvent_ + XDamageNotify)
                notified = true;
            else if (randrEvent_ >= 0 && event.type == randrEvent_ + RRScreenChangeNotify) {
                // Xlib caches the screen size and refreshes it only through this call.
                XRRUpdateConfiguration(&event);
                changed = true;
            }
        }
        if (changed)
            return DamageWait::ScreenChanged;
        if (notified) {
            // Taking the damage out empties it, so the next drawing notifies again.
            XDamageSubtract(display_, damage_, None, region_);
            int count = 0;
            XRectangle* rects = XFixesFetchRegion(display_, region_, &count);
            bool damaged = false;
            // Starts as an inside-out box, so the first overlap sets all four edges. For an area
            // of 100 by 100 at 0, 0, damage of 20 by 20 at 10, 10 and of 30 by 10 at 90, 50 gives
            // 10, 10 with size 90 by 50.
            long left = areaRight, top = areaBottom, right = area.x, bottom = area.y;
            for (int i = 0; i < count; ++i) {
                const XRectangle& r = rects[i];
                const long rRight = static_cast<long>(r.x) + r.width;
                const long rBottom = static_cast<long>(r.y) + r.height;
                // Edges that merely touch do not count as overlap.
                if (r.x < areaRight && area.x < rRight && r.y < areaBottom && area.y < rBottom) {
                    damaged = true;
                    left = std::min<long>(left, std::max<long>(r.x, area.x));
                    top = std::min<long>(top, std::max<long>(r.y, area.y));
                    right = std::max(right, std::min(rRight, areaRight));
                    bottom = std::max(bottom, std::min(rBottom, areaBottom));
                }
            }
            if (rects)
                XFree(rects);
            if (damaged) {
                if (changedArea)
                    *changedArea = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                                    static_cast<int>(bottom - top)};
                return DamageWait::Damaged;
            }
            continue;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        // Checked after the queue, so a timeout of 0 still reports what has already arrived.
        if (remaining <= 0)
            return DamageWait::TimedOut;
        // Queued requests have to reach the server before the sleep, as poll only watches the
        // socket.
        XFlush(display_);
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // A signal, a timeout and new data all lead back to the top, where the queue and the
        // deadline decide.
        if (poll(&fd, 1, static_cast<int>(remaining)) < 0 && errno != EINTR)
            return DamageWait::Failed;
    }
}

bool CompositionEnabled(Display* display)
{
    if (!display)
        return false;
    char name[32];
    // A compositing manager owns the selection named after its screen, _NET_WM_CM_S0 for screen 0;
    // no owner means no composition.
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(display));
    const Atom atom = XInternAtom(display, name, False);
    return XGetSelectionOwner(display, atom) != None;
}

} // namespace kestro::platform
