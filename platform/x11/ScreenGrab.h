// Building blocks of the screen grabbers: clipping, image copies, one MIT-SHM segment and
// XDamage on the root.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <vector>

namespace kestro::platform {

struct GrabArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The part of the area that lies on the drawable (and, for a window, on the screen); false
// when nothing does.
bool ClipToDrawable(Display* display, Drawable drawable, const GrabArea& wanted, GrabArea* clipped);

// Copies count B, G, R, X pixels as B, G, R, A with alpha 255, in one pass.
void CopyPixelsOpaque(uint8_t* dst, const uint8_t* src, size_t count);

// Copies the image into packed BGRA rows (alpha 255) using the image's own size and bytes per
// line; false for formats other than 32 bits per pixel.
bool CopyImageToBgra(const XImage* image, std::vector<uint8_t>* pixels, int* width, int* height);

// XGetImage of the area of a drawable (clipped to it) into packed BGRA.
bool GetImageBgra(Display* display, Drawable drawable, const GrabArea& area,
                  std::vector<uint8_t>* pixels, int* width, int* height);
// The same for an area already clipped, in one round trip: a grabber that clips once.
bool ReadImageBgra(Display* display, Drawable drawable, const GrabArea& clipped,
                   std::vector<uint8_t>* pixels, int* width, int* height);

// One shared-memory image, allocated once for its size.
class ShmImage {
public:
    ShmImage() = default;
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    // visual and depth default to the screen's; a window's pixmap needs the window's own.
    bool Create(Display* display, int width, int height, Visual* visual = nullptr, int depth = 0);
    void Destroy();
    // Fills the image from (x, y) of the root; false on an X error.
    bool Grab(int x, int y);
    // Fills the image from (x, y) of a drawable of the image's depth; false on an X error.
    bool GrabFrom(Drawable drawable, int x, int y);
    // Fills only rows [firstRow, firstRow + rows) of the image, from (x, y + firstRow).
    bool GrabRows(int x, int y, int firstRow, int rows);
    const XImage* Image() const { return image_; }
    int Width() const { return image_ ? image_->width : 0; }
    int Height() const { return image_ ? image_->height : 0; }

private:
    Display* display_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{0, -1, nullptr, False}; // shmid -1: no segment id of ours
    bool attached_ = false;
};

enum class DamageWait { Damaged, TimedOut, ScreenChanged, Failed };

// Tells whether the root changed inside an area since the last wait.
class RootDamage {
public:
    RootDamage() = default;
    ~RootDamage();
    RootDamage(const RootDamage&) = delete;
    RootDamage& operator=(const RootDamage&) = delete;

    // False when XDamage is missing; RandR screen changes are watched when RandR exists.
    bool Create(Display* display);
    void Destroy();
    // Waits up to timeoutMs for damage that touches the area. On Damaged, changed (when
    // given) gets the bounding box of the damage inside the area, in screen coordinates.
    DamageWait Wait(const GrabArea& area, int timeoutMs, GrabArea* changed = nullptr);

private:
    Display* display_ = nullptr;
    Damage damage_ = 0;
    XserverRegion region_ = 0; // receives the damage at each subtract
    int damageEvent_ = 0;
    int randrEvent_ = -1;
};

// True when a compositing manager owns _NET_WM_CM_S<screen>.
bool CompositionEnabled(Display* display);

} // namespace kestro::platform
