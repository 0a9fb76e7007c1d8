/*
 * Holds the host's callbacks in atomic slots, so registration on one thread and use on another
 * need no lock, and formats log lines for the host.
 */
#include "GrabwinCallbacks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<RgbFrameCallback> g_frame{nullptr};
std::atomic<RequestUIChangeFrameSizeCallback> g_resize{nullptr};
std::atomic<GrabwinLogCallback> g_log{nullptr};

template <typename T>
T KeepFirst(std::atomic<T>& slot, T callback)
{
    T expected = nullptr;
    // The exchange succeeds only on an empty slot: after A is stored, registering B answers A. A
    // null callback stores nothing and so just asks for the one kept.
    if (callback && slot.compare_exchange_strong(expected, callback))
        return callback;
    return slot.load();
}

} // namespace

RgbFrameCallback StoreFrameCallback(RgbFrameCallback callback)
{
    return KeepFirst(g_frame, callback);
}

RequestUIChangeFrameSizeCallback StoreResizeRequestCallback(RequestUIChangeFrameSizeCallback callback)
{
    return KeepFirst(g_resize, callback);
}

GrabwinLogCallback StoreLogCallback(GrabwinLogCallback callback)
{
    return KeepFirst(g_log, callback);
}

RgbFrameCallback FrameCallback()
{
    return g_frame.load();
}

RequestUIChangeFrameSizeCallback ResizeRequestCallback()
{
    return g_resize.load();
}

void GrabwinLog(const char* format, ...)
{
    const GrabwinLogCallback log = g_log.load();
    if (!log)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (written < 0)
        return;
    const size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n') {
        // Room is needed for the newline and the NUL. A text cut to 255 characters loses its last
        // one to the newline at index 254; a text of 10 gets it at index 10.
        const size_t at = length < sizeof line - 1 ? length : sizeof line - 2;
        line[at] = '\n';
        line[at + 1] = '\0';
    }
    log(line);
}
