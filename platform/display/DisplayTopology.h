// Display topology changes go through one back-end: RandR for real screens, a recording fake
// for tests. Queries always read the X server's monitors.
#pragma once

#include "display/Monitors.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestro::platform {

class DisplayTopology {
public:
    virtual ~DisplayTopology() = default;
    // One rectangle per distinct source (clones share one).
    virtual std::vector<DisplayArea> SourceRects();
    // The number of active paths (monitors).
    virtual int PathCount();
    // Two or more active monitors showing different areas.
    virtual bool IsExtended();
    // Extend to the displays that are connected but off; true when accepted.
    virtual bool ApplyExtend() = 0;
    // Undo what ApplyExtend turned on; displays the user set up stay.
    virtual bool ApplyInternal() = 0;
    // Sets the size of a display that ApplyExtend turned on; never touches the user's modes.
    virtual bool SetExtendedSourceSize(int width, int height) = 0;
};

// Changes real RandR outputs: turns on connected outputs that are off, to the right of the
// screen, and turns off only those again.
class RandrDisplayTopology : public DisplayTopology {
public:
    bool ApplyExtend() override;
    bool ApplyInternal() override;
    bool SetExtendedSourceSize(int width, int height) override;

private:
    std::mutex lock_;
    std::vector<unsigned long> enabledOutputs_;
};

// Records every change; "extend" shows a pre-declared second display as an X monitor (when one
// is declared), "internal" removes it.
class FakeDisplayTopology : public DisplayTopology {
public:
    explicit FakeDisplayTopology(bool hasSecondDisplay = false,
                                 DisplayArea second = {1920, 0, 1920, 1080});
    ~FakeDisplayTopology() override;

    bool ApplyExtend() override;
    bool ApplyInternal() override;
    bool SetExtendedSourceSize(int width, int height) override;

    void SetRefuse(bool refuse);
    std::vector<std::string> Calls();

private:
    std::mutex lock_;
    bool hasSecond_;
    DisplayArea second_;
    bool shown_ = false;
    bool refuse_ = false;
    std::vector<std::string> calls_;
};

// The back-end in use: RandR, or with KESTRO_DISPLAY_TOPOLOGY=fake a recording fake without a
// second display (for tests that must not rearrange outputs).
std::shared_ptr<DisplayTopology> CurrentDisplayTopology();
void SetDisplayTopology(std::shared_ptr<DisplayTopology> topology);

} // namespace kestro::platform
