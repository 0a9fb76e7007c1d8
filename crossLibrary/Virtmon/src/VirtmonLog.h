// The library's own log file: one timestamped line per message, kept below 1 MiB by
// starting afresh at load time.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class VirtmonLog {
public:
    // The process's log, opened when the library loads.
    static VirtmonLog& Process();

    // A file of 1,048,576 bytes or more is truncated, a smaller one appended to.
    bool Open(const std::string& path);
    void Close();
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& Path() const { return path_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::mutex lock_;
};

// The directory of the running program.
std::string HostProgramDirectory();
