#include "x11/Windows.h"

#include "x11/ScreenGrab.h"
#include "x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace kestro::platform {

namespace {

// One property read; the caller frees data with XFree.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    // Frees data, which is why copies are deleted: two owners would free the same block twice.
    ~Property()
    {
        if (data)
            XFree(data);
    }
    // Xlib hands out format 32 items as an array of C longs, 8 bytes each on 64-bit Linux, so a
    // uint32_t pointer would read the wrong values. Call it only after checking that format is 32.
    const unsigned long* Longs() const { return reinterpret_cast<const unsigned long*>(data); }
};

// Reads up to maxLongs 32-bit units of a property, so 1 << 14 allows 65536 bytes of text, and a
// longer value is cut without notice. True can still come with zero items or an unexpected format,
// so test both before indexing the data.
bool ReadProperty(Display* display, Window window, const char* name, Atom type, long maxLongs, Property* out)
{
    // With only-if-exists True, None means nobody on this server has used the name, so no window
    // can carry it.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return false;
    unsigned long after = 0;
    X11ErrorTrap trap(display);
    const int result = XGetWindowProperty(display, window, atom, 0, maxLongs, False, type, &out->type, &out->format,
                                          &out->count, &after, &out->data);
    if (trap.Check() != 0 || result != Success || !out->data || out->type == None) {
        if (out->data)
            XFree(out->data);
        out->data = nullptr;
        out->count = 0;
        return false;
    }
    return true;
}

bool ReadWindowList(Display* display, Window root, const char* name, std::vector<Window>* windows)
{
    Property list;
    if (!ReadProperty(display, root, name, XA_WINDOW, 1 << 16, &list) || list.format != 32)
        return false;
    windows->assign(list.Longs(), list.Longs() + list.count);
    return true;
}

// True when a window manager that follows the EWMH runs: its check window names itself.
bool ManagerRuns(Display* display, Window root)
{
    Property check;
    if (!ReadProperty(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1, &check) || check.format != 32 ||
        check.count < 1)
        return false;
    const Window child = check.Longs()[0];
    // A manager that exited can leave the root property behind; its check window is then gone or
    // no longer names itself, and this second read fails.
    Property self;
    return ReadProperty(display, child, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1, &self) && self.format == 32 &&
           self.count >= 1 && self.Longs()[0] == child;
}

// Returns the ICCCM state from the first item, or -1 when the property is absent or malformed.
// FindClient and WindowHasParent take 0 or more as the mark of a client window.
long WmState(Display* display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    if (wmState == None)
        return -1;
    Property state;
    if (!ReadProperty(display, window, "WM_STATE", wmState, 2, &state) || state.format != 32 || state.count < 1)
        return -1;
    return static_cast<long>(state.Longs()[0]);
}

bool HasAtom(Display* display, Window window, const char* listName, const char* atomName)
{
    const Atom wanted = XInternAtom(display, atomName, True);
    Property list;
    if (wanted == None || !ReadProperty(display, window, listName, XA_ATOM, 64, &list) || list.format != 32)
        return false;
    return std::find(list.Longs(), list.Longs() + list.count, wanted) != list.Longs() + list.count;
}

bool ReadCardinal(Display* display, Window window, const char* name, unsigned long* value)
{
    Property p;
    if (!ReadProperty(display, window, name, XA_CARDINAL, 1, &p) || p.format != 32 || p.count < 1)
        return false;
    *value = p.Longs()[0];
    return true;
}

bool ReadAttributes(Display* display, Window window, XWindowAttributes* attributes)
{
    if (!display || window == 0)
        return false;
    X11ErrorTrap trap(display);
    const Status ok = XGetWindowAttributes(display, window, attributes);
    return trap.Check() == 0 && ok != 0;
}

// The first window at or below this one (depth first, a few levels) that carries WM_STATE.
Window FindClient(Display* display, Window window, int depth)
{
    if (WmState(display, window) >= 0)
        return window;
    if (depth == 0)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    X11ErrorTrap trap(display);
    const Status ok = XQueryTree(display, window, &root, &parent, &children, &count);
    const bool failed = trap.Check() != 0 || !ok;
    Window found = 0;
    // XQueryTree lists children bottom to top, so counting down tries the topmost first.
    for (unsigned i = count; !failed && i > 0 && !found; --i)
        found = FindClient(display, children[i - 1], depth - 1);
    if (children)
        XFree(children);
    return found;
}

std::u16string Latin1ToUtf16(const unsigned char* text, size_t length)
{
    std::u16string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char16_t>(text[i]));
    return out;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME when it is absent or empty, decoding
// that one by the type it declares.
std::u16string TitleOf(Display* display, Window window)
{
    // Created if missing, because None has the same value as AnyPropertyType and would let
    // _NET_WM_NAME match with any type.
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    {
        Property name;
        if (ReadProperty(display, window, "_NET_WM_NAME", utf8, 1 << 14, &name) && name.format == 8 && name.count > 0)
            return Utf8ToUtf16(std::string(reinterpret_cast<const char*>(name.data), name.count));
    }
    Property name;
    if (!ReadProperty(display, window, "WM_NAME", AnyPropertyType, 1 << 14, &name) || name.format != 8 ||
        name.count == 0)
        return {};
    if (name.type == XA_STRING)
        return Latin1ToUtf16(name.data, name.count);
    if (name.type == utf8)
        return Utf8ToUtf16(std::string(reinterpret_cast<const char*>(name.data), name.count));
    // COMPOUND_TEXT and other encodings: let Xlib convert.
    XTextProperty property{name.data, name.type, name.format, name.count};
    char** list = nullptr;
    int count = 0;
    std::u16string title;
    // A negative result is an error; a positive one counts characters that could not be converted,
    // and the text is still used. Only the first string becomes the title.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
        if (count > 0 && list[0])
            title = Utf8ToUtf16(list[0]);
        XFreeStringList(list);
    }
    return title;
}

std::string ClassOf(Display* display, Window window)
{
    XClassHint hint{nullptr, nullptr};
    X11ErrorTrap trap(display);
    const Status ok = XGetClassHint(display, window, &hint);
    trap.Check();
    std::string name = ok && hint.res_class ? hint.res_class : "";
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return name;
}

bool HasIcon(Display* display, Window window)
{
    Property icon;
    // Width and height, then at least one pixel.
    return ReadProperty(display, window, "_NET_WM_ICON", XA_CARDINAL, 3, &icon) && icon.format == 32 &&
           icon.count >= 3 && icon.Longs()[0] > 0 && icon.Longs()[1] > 0;
}

// Hidden on another virtual desktop: what the shell's cloaking is on the other system.
bool OnAnotherDesktop(Display* display, Window root, Window window)
{
    // 0xFFFFFFFF means the window shows on every desktop. Either property missing counts as being
    // on the current desktop, so a manager without desktops hides nothing here.
    unsigned long desktop = 0, current = 0;
    // 32-bit values, whatever width Xlib hands them out in.
    if (!ReadCardinal(display, window, "_NET_WM_DESKTOP", &desktop) || (desktop & 0xFFFFFFFFul) == 0xFFFFFFFFul)
        return false;
    return ReadCardinal(display, root, "_NET_CURRENT_DESKTOP", &current) &&
           (desktop & 0xFFFFFFFFul) != (current & 0xFFFFFFFFul);
}

// Fills out only after the tests have passed, so a false return leaves it untouched. InputOutput
// is required because an InputOnly window has no pixels to share.
bool Shareable(Display* display, Window root, Window window, ShareableWindow* out)
{
    XWindowAttributes attributes;
    if (!ReadAttributes(display, window, &attributes) || attributes.c_class != InputOutput)
        return false;
    if (HasAtom(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"))
        return false;
    // A minimised window is unmapped here but still counts as visible.
    if (attributes.map_state != IsViewable && WmState(display, window) != IconicState)
        return false;
    if (OnAnotherDesktop(display, root, window))
        return false;
    std::u16string title = TitleOf(display, window);
    if (title.empty())
        return false;
    out->window = static_cast<WindowId>(window);
    out->title = std::move(title);
    out->className = ClassOf(display, window);
    out->hasIcon = HasIcon(display, window);
    return true;
}

} // namespace

// Decodes UTF-8 strictly: a malformed sequence gives one U+FFFD and decoding resumes at the very
// next byte, so E2 82 at the end of the text yields two.
std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t code = 0;
        size_t extra = 0;
        if (c < 0x80) {
            code = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            code = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            code = c & 0x07;
            extra = 3;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // i + extra is the index of the last byte needed; testing it first keeps the loop from
        // reading past the end.
        bool valid = i + extra < n;
        for (size_t k = 1; valid && k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        if (valid && ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                      (extra == 3 && (code < 0x10000 || code > 0x10FFFF))))
            valid = false;
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 becomes 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits
            // 0x200 give 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}

// out needs room for maxUnits + 1 units, since the terminator comes on top; the return value does
// not count it.
size_t CopyTitleUnits(const std::u16string& title, char16_t* out, size_t maxUnits)
{
    size_t units = std::min(title.size(), maxUnits);
    // A cut between the halves of a surrogate pair drops the first half too: 'a', D83D, DE00 with
    // maxUnits 2 gives just 'a'.
    if (units > 0 && units < title.size() && title[units - 1] >= 0xD800 && title[units - 1] <= 0xDBFF)
        --units;
    std::copy(title.begin(), title.begin() + static_cast<std::ptrdiff_t>(units), out);
    out[units] = 0;
    return units;
}

std::vector<ShareableWindow> ListShareableWindows()
{
    std::vector<ShareableWindow> result;
    SharedX11Display shared;
    Display* display = shared.Get();
    if (!display)
        return result;
    const Window root = DefaultRootWindow(display);
    std::vector<Window> candidates;
    bool managed = false;
    // The client lists are read only while a manager maintains them; otherwise, or when neither
    // can be read, the root's children are walked instead.
    if (ManagerRuns(display, root)) {
        managed = ReadWindowList(display, root, "_NET_CLIENT_LIST_STACKING", &candidates) ||
                  ReadWindowList(display, root, "_NET_CLIENT_LIST", &candidates);
    }
    if (!managed) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        X11ErrorTrap trap(display);
        const Status ok = XQueryTree(display, root, &rootReturn, &parent, &children, &count);
        if (trap.Check() == 0 && ok && children) {
            for (unsigned i = 0; i < count; ++i) {
                // A root child may be a manager's frame, so the client inside it is preferred;
                // with none found, the child itself is the candidate.
                const Window client = FindClient(display, children[i], 3);
                candidates.push_back(client ? client : children[i]);
            }
        }
        if (children)
            XFree(children);
    }
    // Both lists run bottom to top; the share menu lists the topmost window first.
    std::reverse(candidates.begin(), candidates.end());
    for (Window window : candidates) {
        ShareableWindow entry;
        if (Shareable(display, root, window, &entry))
            result.push_back(std::move(entry));
    }
    return result;
}

std::u16string WindowTitle(WindowId window)
{
    SharedX11Display shared;
    if (!shared || window == 0)
        return {};
    return TitleOf(shared.Get(), window);
}

// The property holds images back to back, each as width, height and width * height pixels. Picks
// the largest whose longer side fits maxSide, else the smallest there is: from squares of 16, 32
// and 48 pixels, maxSide 40 picks 32 and maxSide 8 picks 16. False when no complete image is
// found.
bool ParseIconProperty(const unsigned long* values, size_t count, int maxSide, int* width, int* height,
                       std::vector<uint32_t>* argb)
{
    size_t best = SIZE_MAX, bestArea = 0, smallest = SIZE_MAX, smallestArea = SIZE_MAX;
    for (size_t at = 0; values && at + 2 <= count;) {
        // 32-bit values, whatever width Xlib hands them out in.
        const unsigned long w = values[at] & 0xFFFFFFFFul, h = values[at + 1] & 0xFFFFFFFFul;
        // The side limit keeps w * h at or below 2^24, and at + 2 <= count keeps the subtraction
        // from wrapping. An empty, oversized or truncated image ends the scan, and those found
        // before it still count.
        if (w == 0 || h == 0 || w > 4096 || h > 4096 || w * h > count - at - 2)
            break;
        const size_t area = w * h;
        if (static_cast<long>(std::max(w, h)) <= maxSide && area > bestArea) {
            best = at;
            bestArea = area;
        }
        if (area < smallestArea) {
            smallest = at;
            smallestArea = area;
        }
        at += 2 + area;
    }
    const size_t chosen = best != SIZE_MAX ? best : smallest;
    if (chosen == SIZE_MAX)
        return false;
    *width = static_cast<int>(values[chosen] & 0xFFFFFFFFul);
    *height = static_cast<int>(values[chosen + 1] & 0xFFFFFFFFul);
    const size_t area = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    argb->resize(area);
    for (size_t i = 0; i < area; ++i)
        (*argb)[i] = static_cast<uint32_t>(values[chosen + 2 + i]);
    return true;
}

bool ReadWindowIcon(WindowId window, int maxSide, int* width, int* height, std::vector<uint32_t>* argb)
{
    SharedX11Display shared;
    Display* display = shared.Get();
    Property icon;
    // The 1 << 22 cap allows 16 MiB of icon data; an image cut off by it fails the size check in
    // ParseIconProperty.
    if (!display || window == 0 || !ReadProperty(display, window, "_NET_WM_ICON", XA_CARDINAL, 1 << 22, &icon) ||
        icon.format != 32)
        return false;
    return ParseIconProperty(icon.Longs(), icon.count, maxSide, width, height, argb);
}

WindowId RootWindowId()
{
    SharedX11Display shared;
    return shared ? static_cast<WindowId>(DefaultRootWindow(shared.Get())) : 0;
}

bool WindowExists(WindowId window)
{
    SharedX11Display shared;
    XWindowAttributes attributes;
    return ReadAttributes(shared.Get(), window, &attributes);
}

bool ReadWindowRect(WindowId window, WindowRect* rect)
{
    SharedX11Display shared;
    Display* display = shared.Get();
    XWindowAttributes attributes;
    if (!rect || !ReadAttributes(display, window, &attributes))
        return false;
    int x = 0, y = 0;
    Window child = 0;
    X11ErrorTrap trap(display);
    // attributes.x and y are relative to the parent, often a manager's frame, so the window's own
    // origin is translated to the root: without borders, a client at (4, 28) in a frame at (100,
    // 200) gives (104, 228).
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    if (trap.Check() != 0)
        return false;
    *rect = {x, y, attributes.width, attributes.height};
    return true;
}

bool WindowMinimised(WindowId window)
{
    SharedX11Display shared;
    Display* display = shared.Get();
    if (!display || window == 0)
        return false;
    return WmState(display, window) == IconicState ||
           HasAtom(display, window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
}

bool WindowViewable(WindowId window)
{
    SharedX11Display shared;
    XWindowAttributes attributes;
    // IsViewable also requires the ancestors to be mapped, so a mapped window inside an unmapped
    // frame gives false.
    return ReadAttributes(shared.Get(), window, &attributes) && attributes.map_state == IsViewable;
}

bool WindowHasParent(WindowId window)
{
    SharedX11Display shared;
    Display* display = shared.Get();
    if (!display || window == 0)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    X11ErrorTrap trap(display);
    const Status ok = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    if (trap.Check() != 0 || !ok)
        return false;
    // Under a reparenting window manager a top-level client sits in a frame but carries WM_STATE.
    return parent != root && WmState(display, window) < 0;
}

void BringWindowForward(WindowId window)
{
    SharedX11Display shared;
    Display* display = shared.Get();
    if (!display || window == 0)
        return;
    X11ErrorTrap trap(display);
    // Mapping restores a minimised window; the message below then asks the manager to activate it.
    XMapRaised(display, window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks because that is where a window manager listens
    // for such requests.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    trap.Check();
}

bool ReadPointerPosition(int* x, int* y)
{
    SharedX11Display shared;
    Display* display = shared.Get();
    if (!display)
        return false;
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned mask = 0;
    // Writes root coordinates; a zero result, hence false, means the pointer is on another screen.
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &windowX, &windowY, &mask) != 0;
}

bool CompositingManagerRunning()
{
    SharedX11Display shared;
    return CompositionEnabled(shared.Get());
}

} // namespace kestro::platform
