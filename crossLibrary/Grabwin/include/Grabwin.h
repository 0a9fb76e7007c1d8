/* Grabwin: captures one top-level window and hands each picture, as packed 32-bit BGRA rows, to
 * its host; lists the windows that can be captured. C exports; callbacks run on the capture
 * thread (the log callback also on the thread that calls UIChangeFrameSize). */
#ifndef GRABWIN_H
#define GRABWIN_H

#include <stddef.h>
#include <stdint.h>

#if defined(GRABWIN_BUILD)
#define GRABWIN_API __attribute__((visibility("default")))
#else
#define GRABWIN_API
#endif

#ifdef __cplusplus
#include <vector>
extern "C" {
#else
#include <uchar.h>
#endif

/* Window and icon handles are X11 ids. The icon handle of a window is the window itself when
 * it carries an icon (_NET_WM_ICON), else 0. */
typedef uint32_t GrabwinWindow;

/* One capturable window: 520 bytes, the same record as the engine's (Rivecast.h, which when
 * included first supplies it). */
#ifndef RIVECAST_H
typedef struct WindowInfo {
    GrabwinWindow window;
    char16_t title[256]; /* UTF-16, cut to 255 units, NUL-terminated */
    uint32_t icon;
} WindowInfo;
#endif

/* pitch is the distance between rows in bytes, at least width * 4; the pixels are valid during
 * the call only. */
typedef void (*RgbFrameCallback)(const unsigned char* bgra, int pitch, int width, int height);
/* The window has a new size: answer with UIChangeFrameSize when ready for it. */
typedef void (*RequestUIChangeFrameSizeCallback)(void);
/* One line, at most 255 characters, ending with "\n". */
typedef void (*GrabwinLogCallback)(const char* line);

GRABWIN_API void InitialCaptureParam(void);
/* Starts capturing the window, closing a capture that runs. */
GRABWIN_API void StartMicroSoftCapture(GrabwinWindow window);
/* Ends the capture (its thread is joined); nothing without one. Never from a callback. */
GRABWIN_API void StopGrabwin(void);
/* Each keeps the first callback registered and answers the one kept. */
GRABWIN_API RgbFrameCallback SetRgbFrameCallBackFunction(RgbFrameCallback callback);
GRABWIN_API RequestUIChangeFrameSizeCallback SetRequestUIChangeFrameSizeCallback(
    RequestUIChangeFrameSizeCallback callback);
GRABWIN_API GrabwinLogCallback SetGrabwinLog(GrabwinLogCallback callback);
/* The host's answer to a resize request: the capture follows the window's present size. */
GRABWIN_API void UIChangeFrameSize(void);

#ifdef __cplusplus
}
/* Replaces the array's contents with one record per capturable window, topmost first. */
extern "C" GRABWIN_API void GetRunningWindowsInfo(std::vector<WindowInfo>* windows);

static_assert(sizeof(WindowInfo) == 520, "window record layout");
static_assert(offsetof(WindowInfo, title) == 4 && offsetof(WindowInfo, icon) == 516,
              "window record layout");
#endif

#endif
