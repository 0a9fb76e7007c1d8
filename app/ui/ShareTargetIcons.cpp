/*
 * Reads a window's icon from its _NET_WM_ICON property over a separate X connection, opened on
 * first use and then kept. LargestIcon picks the biggest image in the property; when a step fails
 * or finds nothing, WindowIcon returns the fallback picture.
 */
#include "ShareTargetIcons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The largest image of the property: width, height, then ARGB pixels, repeated.
QImage LargestIcon(const unsigned long* data, unsigned long items)
{
    QImage best;
    unsigned long at = 0;
    while (at + 2 <= items) {
        const unsigned long width = data[at];
        const unsigned long height = data[at + 1];
        at += 2;
        // Stops at a damaged or cut-off entry and keeps the best so far. The limits keep the
        // product small, and comparing with items - at prevents reading past the end. A 16 by 16
        // image takes 2 + 256 items, so the next starts at 258.
        if (width == 0 || height == 0 || width > 1024 || height > 1024 || width * height > items - at)
            break;
        if (int(width * height) > best.width() * best.height()) {
            QImage image(int(width), int(height), QImage::Format_ARGB32);
            for (unsigned long y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
                for (unsigned long x = 0; x < width; ++x)
                    line[x] = QRgb(data[at + y * width + x] & 0xffffffffu);
            }
            best = image;
        }
        at += width * height;
    }
    return best;
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0; // a window closed since it was listed
}

Display* IconDisplay()
{
    static Display* display = [] {
        Display* opened = XOpenDisplay(nullptr);
        // Xlib's default handler ends the program on an error such as a vanished window. The
        // replacement applies to the whole process.
        if (opened)
            XSetErrorHandler(IgnoreXErrors);
        return opened;
    }();
    return display;
}

} // namespace

QIcon WindowIcon(unsigned long long handle, bool hasIcon)
{
    const QIcon fallback(QStringLiteral("://Resource/image/otherIcon.png"));
    if (!hasIcon || handle == 0)
        return fallback;
    Display* display = IconDisplay();
    if (!display)
        return fallback;
    const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4 MiB is read. Format 32 data arrives as an array
    // of unsigned long, whatever its width.
    const int status = XGetWindowProperty(display, Window(handle), property, 0, 1 << 20, False, XA_CARDINAL, &type,
                                          &format, &items, &remaining, &data);
    QImage image;
    if (status == Success && data && format == 32)
        image = LargestIcon(reinterpret_cast<const unsigned long*>(data), items);
    if (data)
        XFree(data);
    return image.isNull() ? fallback : QIcon(QPixmap::fromImage(image));
}
