/*
 * The C interface over CVirtmon: each call that takes a handle answers VirtmonInvalidHandle for
 * null, then forwards to the object behind it. CreateVirtmon makes that object and DestroyVirtmon
 * ends it, after which the handle must not be used. GetDriverVersion needs no handle and looks
 * only at files.
 */
#include "CVirtmon.h"
#include "Virtmon.h"
#include "VirtmonLog.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Three int32 fields, then the pixel pointer at its natural alignment (16 bytes on 32 bits).
static_assert(offsetof(MonitorImage, width) == 0 && offsetof(MonitorImage, height) == 4 &&
                  offsetof(MonitorImage, stride) == 8, "MonitorImage sizes first");
// Rounds 12 up to the pointer size: (12 + 7) / 8 * 8 = 16 with 8-byte pointers, (12 + 3) / 4 * 4 =
// 12 with 4-byte ones.
static_assert(offsetof(MonitorImage, pixels) == (12 + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*),
              "MonitorImage pixel pointer after the sizes");
static_assert(sizeof(MonitorImage) == offsetof(MonitorImage, pixels) + sizeof(void*), "MonitorImage size");

namespace {

// The cast checks nothing, so the handle must come from CreateVirtmon.
CVirtmon* AsObject(VirtmonHandle handle)
{
    return static_cast<CVirtmon*>(handle);
}

} // namespace

extern "C" {

VirtmonHandle CreateVirtmon(void)
{
    return CVirtmon::Open();
}

int PlugInMonitor(VirtmonHandle handle)
{
    return handle ? AsObject(handle)->PlugIn() : VirtmonInvalidHandle;
}

int SetMonitorCount(VirtmonHandle handle, int count)
{
    if (!handle)
        return VirtmonInvalidHandle;
    AsObject(handle)->SetMonitorCount(count);
    return VirtmonOk;
}

int PlugOutMonitor(VirtmonHandle handle)
{
    return handle ? AsObject(handle)->PlugOut() : VirtmonInvalidHandle;
}

int WaitforMonitorImage(VirtmonHandle handle, MonitorImage* image)
{
    if (!handle || !image)
        return VirtmonInvalidHandle;
    return AsObject(handle)->WaitforImage(image);
}

int CancelWaitMonitorImage(VirtmonHandle handle)
{
    if (!handle)
        return VirtmonInvalidHandle;
    // Answers VirtmonOk even when nobody is waiting.
    AsObject(handle)->CancelWait();
    return VirtmonOk;
}

// The caller joins any thread still waiting on the handle first.
int DestroyVirtmon(VirtmonHandle handle)
{
    if (!handle)
        return VirtmonInvalidHandle;
    CVirtmon* object = AsObject(handle);
    object->Release();
    delete object;
    return VirtmonOk;
}

float GetDriverVersion(void)
{
    const char* configured = std::getenv("VIRTMON_DRIVER_FILE");
    const std::string path = configured ? configured : "/usr/lib/x86_64-linux-gnu/umdf/Panelshim10.so";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0.0f;
    // The driver's version record sits beside it as "<file>.version": "major.minor.build.revision".
    std::ifstream record(path + ".version");
    unsigned major = 0;
    if (record >> major)
        return static_cast<float>(major & 0xffff);
    return 1.0f;
}

} // extern "C"
