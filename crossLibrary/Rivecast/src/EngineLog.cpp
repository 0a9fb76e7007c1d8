/*
 * Sends each log line down two independent paths: to an optional file, whatever the line's level,
 * and through a level filter to the host's log slot. Formatted lines are built first and then take
 * the same route. Atomic flags let any thread test the file switch and the filter without a lock,
 * while the mutex guards the file handle itself.
 */
#include "EngineLog.h"

#include "EngineCallbacks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<bool> levelOne{false};
std::atomic<bool> levelTwo{false};
std::atomic<bool> levelThree{false};

// Lines come from many threads; the file is closed by the host thread.
std::mutex fileMutex;
std::FILE* logFile = nullptr;
std::atomic<bool> fileOn{false};

bool LevelPasses(int level)
{
    // Level one is the master switch: while it is off nothing passes, whatever the other two flags
    // hold.
    if (!levelOne.load(std::memory_order_relaxed))
        return false;
    switch (level) {
    case 1:
        return true;
    case 2:
        return levelTwo.load(std::memory_order_relaxed);
    case 3:
        return levelThree.load(std::memory_order_relaxed);
    default:
        return false;
    }
}

} // namespace

void WriteLog(const char* text, int level)
{
    if (!text)
        return;
    if (fileOn.load(std::memory_order_acquire)) {
        std::lock_guard lock(fileMutex);
        // The file may have been closed between the flag test and taking the lock, so the handle
        // is tested again.
        if (logFile) {
            std::fputs(text, logFile);
            // Flushing after each line keeps the latest lines in the file if the process crashes.
            std::fflush(logFile);
        }
    }
    if (!LevelPasses(level))
        return;
    RaiseDesignerLog(text);
}

void WriteLogFormat(int level, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters and still terminated.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    WriteLog(buffer, level);
}

void SetEngineLogLevel(int level)
{
    WriteDebugOutput("[Log Level] Start Set.\n");
    const bool known = level >= 1 && level <= 3;
    levelTwo.store(known && level >= 2, std::memory_order_relaxed);
    levelThree.store(known && level >= 3, std::memory_order_relaxed);
    levelOne.store(known, std::memory_order_relaxed);
    WriteDebugOutput("[Log Level] Start Finish Set.\n");
}

int SetEngineLogFile(bool on, const char* path)
{
    std::lock_guard lock(fileMutex);
    if (!on) {
        fileOn.store(false, std::memory_order_release);
        if (logFile) {
            std::fclose(logFile);
            logFile = nullptr;
        }
        return 0;
    }
    if (!path)
        return -1;
    if (logFile)
        return -2;
    logFile = std::fopen(path, "a+");
    if (!logFile)
        return -3;
    fileOn.store(true, std::memory_order_release);
    return 0;
}

void WriteDebugOutput(const char* text)
{
    // The environment is read once, on the first call; later changes to the variable have no
    // effect.
    static const bool enabled = std::getenv("KESTRO_DEBUG_OUTPUT") != nullptr;
    if (enabled && text)
        std::fputs(text, stderr);
}
