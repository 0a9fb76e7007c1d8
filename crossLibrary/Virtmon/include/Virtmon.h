/* Virtmon: plugs virtual monitors in and out through the virtual display driver's control
   device and hands out the pictures the driver copies into a shared section. */
#ifndef VIRTMON_H
#define VIRTMON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VIRTMON_BUILD)
#define VIRTMON_API __attribute__((visibility("default")))
#else
#define VIRTMON_API
#endif

typedef void* VirtmonHandle;

enum VirtmonStatus {
    VirtmonOk = 0,
    VirtmonFailed = 1,
    VirtmonNoImage = 2,
    VirtmonInvalidHandle = 3,
};

typedef struct MonitorImage {
    int32_t width;
    int32_t height;
    int32_t stride;
    const uint8_t* pixels;
} MonitorImage;

VIRTMON_API VirtmonHandle CreateVirtmon(void);
VIRTMON_API int PlugInMonitor(VirtmonHandle handle);
VIRTMON_API int SetMonitorCount(VirtmonHandle handle, int count);
VIRTMON_API int PlugOutMonitor(VirtmonHandle handle);
VIRTMON_API int WaitforMonitorImage(VirtmonHandle handle, MonitorImage* image);
VIRTMON_API int CancelWaitMonitorImage(VirtmonHandle handle);
VIRTMON_API int DestroyVirtmon(VirtmonHandle handle);
VIRTMON_API float GetDriverVersion(void);

typedef VirtmonHandle (*CreateVirtmonFn)(void);
typedef int (*PlugInMonitorFn)(VirtmonHandle);
typedef int (*PlugOutMonitorFn)(VirtmonHandle);
typedef int (*DestroyVirtmonFn)(VirtmonHandle);

#ifdef __cplusplus
}
#endif

#endif
