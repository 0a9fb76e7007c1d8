#include "display/DisplayTopology.h"

#include "x11/X11Connection.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestro::platform {

std::vector<DisplayArea> DisplayTopology::SourceRects()
{
    std::vector<DisplayArea> rects;
    // Only identical rectangles merge; partial overlaps stay separate. Two clones at 0,0 1920x1080
    // plus one monitor at 1920,0 give two rectangles, while PathCount says three.
    for (const MonitorInfo& monitor : ListMonitors())
        if (std::find(rects.begin(), rects.end(), monitor.rect) == rects.end())
            rects.push_back(monitor.rect);
    return rects;
}

int DisplayTopology::PathCount()
{
    return static_cast<int>(ListMonitors().size());
}

bool DisplayTopology::IsExtended()
{
    return SourceRects().size() >= 2;
}

namespace {

// Runs f over the screen resources of a fresh connection.
template <typename F>
bool WithResources(F f)
{
    SharedX11Display connection;
    Display* display = connection.Get();
    int eventBase = 0, errorBase = 0;
    if (!display || !XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    const Window root = DefaultRootWindow(display);
    // The Current variant returns the configuration the server already holds and does not probe
    // the hardware again.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return false;
    X11ErrorTrap trap(display);
    // The resources are freed right after f returns, so f must not keep pointers into them. An X
    // error trapped during f makes the result false even when f returned true.
    const bool ok = f(display, root, resources);
    const bool clean = trap.Check() == 0;
    XRRFreeScreenResources(resources);
    return ok && clean;
}

// Outputs list their modes by id only; the sizes are in the resources table. The result points
// into that table and is valid only as long as it is.
const XRRModeInfo* FindMode(XRRScreenResources* resources, RRMode id)
{
    for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == id)
            return &resources->modes[i];
    return nullptr;
}

} // namespace

bool RandrDisplayTopology::ApplyExtend()
{
    std::lock_guard<std::mutex> guard(lock_);
    return WithResources([this](Display* display, Window, XRRScreenResources* res) {
        // Finds the right edge of all running CRTCs, where the next display goes. With 1920 wide
        // at x 0 and 1280 wide at x 1920, right becomes 3200.
        int right = 0;
        for (int c = 0; c < res->ncrtc; ++c) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, res->crtcs[c]);
            if (crtc && crtc->mode != None)
                right = std::max<int>(right, crtc->x + static_cast<int>(crtc->width));
            if (crtc)
                XRRFreeCrtcInfo(crtc);
        }
        bool any = false;
        for (int o = 0; o < res->noutput; ++o) {
            XRROutputInfo* output = XRRGetOutputInfo(display, res, res->outputs[o]);
            if (!output)
                continue;
            // An output that already has a CRTC is skipped and so never recorded, which keeps
            // ApplyInternal away from it.
            if (output->connection == RR_Connected && output->crtc == None && output->nmode > 0) {
                const RRMode modeId = output->modes[0]; // the preferred modes come first
                const XRRModeInfo* mode = FindMode(res, modeId);
                for (int c = 0; mode && c < output->ncrtc; ++c) {
                    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, output->crtcs[c]);
                    // The state is asked for again for each output, so a CRTC taken earlier in
                    // this loop counts as busy.
                    const bool free = crtc && crtc->noutput == 0 && crtc->mode == None;
                    if (crtc)
                        XRRFreeCrtcInfo(crtc);
                    if (!free)
                        continue;
                    RROutput id = res->outputs[o];
                    if (XRRSetCrtcConfig(display, res, output->crtcs[c], CurrentTime, right, 0, modeId,
                                         RR_Rotate_0, &id, 1) == RRSetConfigSuccess) {
                        // Only accepted outputs are recorded and move the edge: after a 1920 wide
                        // mode, 3200 becomes 5120. After a refusal the next output tries the same
                        // position.
                        enabledOutputs_.push_back(id);
                        right += static_cast<int>(mode->width);
                        any = true;
                    }
                    // One attempt per output: the first free CRTC ends the search whether or not
                    // the server accepted it.
                    break;
                }
            }
            XRRFreeOutputInfo(output);
        }
        return any;
    });
}

bool RandrDisplayTopology::ApplyInternal()
{
    std::lock_guard<std::mutex> guard(lock_);
    // With nothing to undo this succeeds without opening a connection.
    if (enabledOutputs_.empty())
        return true;
    const bool ok = WithResources([this](Display* display, Window, XRRScreenResources* res) {
        for (unsigned long id : enabledOutputs_) {
            XRROutputInfo* output = XRRGetOutputInfo(display, res, id);
            if (!output)
                continue;
            // The CRTC is looked up now rather than remembered, since it may have changed since
            // ApplyExtend. Mode None with no outputs switches it off; an output already off is
            // skipped.
            if (output->crtc != None)
                XRRSetCrtcConfig(display, res, output->crtc, CurrentTime, 0, 0, None, RR_Rotate_0,
                                 nullptr, 0);
            XRRFreeOutputInfo(output);
        }
        return true;
    });
    enabledOutputs_.clear();
    return ok;
}

bool RandrDisplayTopology::SetExtendedSourceSize(int width, int height)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (enabledOutputs_.empty())
        return false; // only a display the engine turned on may change its mode
    return WithResources([&](Display* display, Window, XRRScreenResources* res) {
        XRROutputInfo* output = XRRGetOutputInfo(display, res, enabledOutputs_.front());
        if (!output)
            return false;
        bool done = false;
        // An output that has since been switched off leaves crtc null, so the loop below does not
        // run and the result is false.
        XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(display, res, output->crtc) : nullptr;
        for (int m = 0; crtc && m < output->nmode && !done; ++m) {
            const XRRModeInfo* mode = FindMode(res, output->modes[m]);
            // The size must match a listed mode exactly. Several modes may share a size, and when
            // one is refused the search goes on to the next. Position and rotation are kept.
            if (mode && static_cast<int>(mode->width) == width && static_cast<int>(mode->height) == height) {
                RROutput id = enabledOutputs_.front();
                done = XRRSetCrtcConfig(display, res, output->crtc, CurrentTime, crtc->x, crtc->y,
                                        mode->id, crtc->rotation, &id, 1) == RRSetConfigSuccess;
            }
        }
        if (crtc)
            XRRFreeCrtcInfo(crtc);
        XRRFreeOutputInfo(output);
        return done;
    });
}

FakeDisplayTopology::FakeDisplayTopology(bool hasSecondDisplay, DisplayArea second)
    : hasSecond_(hasSecondDisplay), second_(second)
{
}

FakeDisplayTopology::~FakeDisplayTopology()
{
    // The monitor lives in the server, not in this object, and would otherwise outlast it.
    if (shown_)
        DeleteMonitor("FAKE-EXT-1");
}

bool FakeDisplayTopology::ApplyExtend()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Logged before the refusal check, so Calls also shows refused attempts.
    calls_.push_back("extend");
    if (refuse_)
        return false;
    if (hasSecond_ && !shown_)
        shown_ = SetMonitor("FAKE-EXT-1", second_, 508, 286);
    return true;
}

bool FakeDisplayTopology::ApplyInternal()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("internal");
    if (refuse_)
        return false;
    // If the deletion fails shown_ stays true, so a later call or the destructor tries again.
    if (shown_)
        shown_ = !DeleteMonitor("FAKE-EXT-1");
    return true;
}

bool FakeDisplayTopology::SetExtendedSourceSize(int width, int height)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("source-size " + std::to_string(width) + "x" + std::to_string(height));
    if (refuse_ || !shown_)
        return false;
    // The new size is kept in second_, so a later extend shows the monitor at this size again.
    second_.width = width;
    second_.height = height;
    return SetMonitor("FAKE-EXT-1", second_, 508, 286);
}

void FakeDisplayTopology::SetRefuse(bool refuse)
{
    std::lock_guard<std::mutex> guard(lock_);
    refuse_ = refuse;
}

std::vector<std::string> FakeDisplayTopology::Calls()
{
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

namespace {
std::mutex g_topologyLock;
std::shared_ptr<DisplayTopology> g_topology;
} // namespace

std::shared_ptr<DisplayTopology> CurrentDisplayTopology()
{
    std::lock_guard<std::mutex> guard(g_topologyLock);
    if (!g_topology) {
        const char* choice = std::getenv("KESTRO_DISPLAY_TOPOLOGY");
        if (choice && std::strcmp(choice, "fake") == 0)
            g_topology = std::make_shared<FakeDisplayTopology>();
        else
            g_topology = std::make_shared<RandrDisplayTopology>();
    }
    return g_topology;
}

void SetDisplayTopology(std::shared_ptr<DisplayTopology> topology)
{
    std::lock_guard<std::mutex> guard(g_topologyLock);
    // Holders of the old back-end keep it alive. If this was the last reference, its destructor
    // runs here with g_topologyLock held, so it must not call CurrentDisplayTopology.
    g_topology = std::move(topology);
}

} // namespace kestro::platform
