/*
 * Writes timestamped lines to one log file, with a mutex guarding the file handle. Lines are
 * dropped before Open succeeds and after Close.
 */
#include "VirtmonLog.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <ctime>

VirtmonLog& VirtmonLog::Process()
{
    // Built on first use, so the library's load-time constructor can already call it.
    static VirtmonLog log;
    return log;
}

bool VirtmonLog::Open(const std::string& path)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (file_)
        std::fclose(file_);
    struct stat info {};
    // Size is checked only here, so the file can outgrow the limit while open.
    const bool large = stat(path.c_str(), &info) == 0 && info.st_size >= 1048576;
    file_ = std::fopen(path.c_str(), large ? "wb" : "ab");
    path_ = path;
    return file_ != nullptr;
}

void VirtmonLog::Close()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void VirtmonLog::Printf(const char* format, ...)
{
    // Longer messages are cut to 1023 characters.
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    timeval now {};
    gettimeofday(&now, nullptr);
    std::tm local {};
    localtime_r(&now.tv_sec, &local);
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_)
        return;
    std::fprintf(file_, "[%02d-%02d %02d:%02d:%02d:%03d] %s\r\n", local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000), message);
    // Flushed per line so that a crash of the process loses none already written.
    std::fflush(file_);
}

std::string HostProgramDirectory()
{
    char path[4096];
    // readlink adds no terminator, hence the spare byte.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string text(path);
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}
