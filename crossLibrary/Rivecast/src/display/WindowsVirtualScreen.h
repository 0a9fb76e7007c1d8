// The process-wide virtual extended screen: a virtual monitor plugged in through the Virtmon
// library on version 10.0, else the extend topology.
#pragma once

#include "display/Rect.h"
#include "display/VirtualScreen.h"

#include <mutex>
#include <vector>

class WindowsVirtualScreen final : public VirtualScreen {
public:
    static WindowsVirtualScreen* Instance();

    // Both are serialised: they run on the producer, session and GUI threads.
    void Start(int unused) override;
    void Stop() override;

    void SetStartedByEngine(bool started);
    bool StartedByEngine();

    // Rectangle of the display chosen for the extended share (valid when ChosenIndex is 1).
    int ChosenIndex();
    RECT ChosenRect();

private:
    WindowsVirtualScreen() = default;
    void PlugIn();
    void FillRects();

    std::vector<RECT>* monitorRects = nullptr;
    int32_t chosenIndex = 0;
    int32_t active = -1;
    RECT chosenRect{};
    void* virtmonHandle = nullptr;
    int32_t pluggedIn = -1;
    bool startedByEngine = false;
    bool extendAppliedHere = false;
    std::recursive_mutex lock;
};
