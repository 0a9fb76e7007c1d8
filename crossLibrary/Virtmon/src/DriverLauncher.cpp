#include "DriverLauncher.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

constexpr const char* kProgramName = "kestro-display-driver";

std::string Folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

std::string DriverProgramPath()
{
    if (const char* configured = std::getenv("VIRTMON_DRIVER_PROGRAM"))
        return configured;
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&DriverProgramPath), &info) && info.dli_fname && std::strchr(info.dli_fname, '/')) {
        const std::string beside = Folder(info.dli_fname) + "/" + kProgramName;
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    return Folder(std::string(exe, static_cast<size_t>(n))) + "/" + kProgramName;
}

namespace {

// Runs the program and waits until its first process returned (its server lives on, detached).
bool RunDriverProgram(const char* option)
{
    const std::string program = DriverProgramPath();
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        return false;
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
        if (done < 0)
            return errno == ECHILD; // the host reaps its children itself
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool StartDriverProgram()
{
    return RunDriverProgram(nullptr);
}

void RestoreAfterDriver()
{
    RunDriverProgram("--restore");
}
