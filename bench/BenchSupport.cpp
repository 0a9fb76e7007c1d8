#include "BenchSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;

double CpuSeconds(const rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double SelfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

pid_t StartXvfb(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "+extension", "RANDR", "+extension", "DAMAGE", "+extension", "XFIXES", "+extension", "Composite",
               "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof number - 1)) {
        const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
        if (n <= 0 || std::strchr(number, '\n'))
            break;
        got += n;
    }
    close(fds[0]);
    if (number[0] == 0)
        return -1;
    const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
    setenv("DISPLAY", display.c_str(), 1);
    return pid;
}

void StopChild(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

FfmpegFigures RunFfmpeg(double seconds, int width, int height, int bitRate, int x, int y)
{
    FfmpegFigures figures;
    int fds[2];
    if (pipe(fds) != 0)
        return figures;
    const std::string duration = std::to_string(seconds);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = std::to_string(bitRate);
    const std::string display = std::string(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "fatal", "-nostats", "-progress", "pipe:1",
               "-f", "x11grab", "-framerate", "30", "-video_size", size.c_str(), "-i", display.c_str(), "-t",
               duration.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-threads", "1",
               "-b:v", rate.c_str(), "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return figures;
    const size_t at = output.rfind("frame=");
    if (at != std::string::npos)
        figures.frames = std::atol(output.c_str() + at + 6);
    figures.cpu = CpuSeconds(usage);
    figures.ran = figures.frames > 0;
    return figures;
}


} // namespace bench
