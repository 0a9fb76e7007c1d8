// One open control device of the virtual display driver and the frame section it fills.
#pragma once

#include "Virtmon.h"

#include <cstdint>
#include <mutex>
#include <string>

class CVirtmon {
public:
    // Null when the control device cannot be opened.
    static CVirtmon* Open();
    ~CVirtmon();
    CVirtmon(const CVirtmon&) = delete;
    CVirtmon& operator=(const CVirtmon&) = delete;

    int PlugIn();
    int PlugOut();
    void SetMonitorCount(int count);
    int WaitforImage(MonitorImage* image);
    void CancelWait();
    // Cancels, plugs out, unmaps and closes.
    void Release();

private:
    CVirtmon() = default;
    // Sends one control code and reads its reply; 0 or an errno value. A cancellable call
    // gives up with ECANCELED when CancelWait runs; its late reply is dropped later.
    int Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                bool cancellable, bool* sendFailed = nullptr);
    bool WaitMonitorEvent(uint8_t* record);
    bool RebuildSurfBuff(int32_t width, int32_t height);
    void UnmapSection();

    int device = -1;
    int cancelEvent = -1; // stands in for the overlapped record's event
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    const uint8_t* pixels = nullptr;
    int mapping = -1;
    int32_t monitorCount = 1;

    size_t mappedBytes = 0;
    std::string sectionName;
    uint32_t nextId = 1;
    std::mutex waitLock;
    bool waiting = false;
};
