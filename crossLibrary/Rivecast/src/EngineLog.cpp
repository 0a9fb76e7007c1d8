#include "EngineLog.h"

#include <cstdarg>
#include <cstdio>

void WriteLog(const char*, int)
{
}

void WriteLogFormat(int level, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    WriteLog(buffer, level);
}
