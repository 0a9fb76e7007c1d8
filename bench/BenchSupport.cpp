/*
 * Starts and stops the child processes of a benchmark and works out their CPU cost. StartXvfb has
 * to come first, because it sets the DISPLAY that RunFfmpeg hands to x11grab. RunFfmpeg reads the
 * child's progress reports from a pipe until it closes, takes a baseline of frames, bytes and CPU
 * once the warm-up is over, and subtracts it from the totals after reaping the child. The baseline
 * CPU comes from /proc, the final one from wait4. The pid from StartXvfb goes to StopChild, which
 * also reaps it.
 */
#include "BenchSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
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
        // With -displayfd the server picks a free display number itself and writes it to the
        // inherited pipe end.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "+extension", "RANDR", "+extension", "DAMAGE", "+extension", "XFIXES", "+extension", "Composite",
               "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, the read below meets end of file when Xvfb exits or
    // cannot be executed, instead of blocking forever.
    close(fds[1]);
    char number[32] = {};
    ssize_t got = 0;
    // The number may arrive in pieces and ends with a newline. The last byte of the zeroed buffer
    // is never filled, so the text stays terminated.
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
    // kill with 0 or -1 would signal the whole process group or every process it may reach, so the
    // pid of a failed start must stop here.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

namespace {

// User and system CPU of a running child, from /proc.
double ChildCpuSeconds(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = 0;
    // Fields after the command name, which is in parentheses and may hold spaces.
    const char* after = std::strrchr(line, ')');
    if (!after)
        return 0;
    unsigned long utime = 0, stime = 0;
    // after + 2 skips the parenthesis and the space. The eleven starred items are fields 3 to 13,
    // which leaves utime and stime, fields 14 and 15, in clock ticks.
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

} // namespace

FfmpegFigures RunFfmpeg(double seconds, int width, int height, int bitRate, int x, int y, double warmUp,
                        bool keepStream)
{
    FfmpegFigures figures;
    int fds[2];
    if (pipe(fds) != 0)
        return figures;
    char outputPath[] = "/tmp/bench-ffmpeg-XXXXXX";
    const int outputFd = mkstemp(outputPath);
    if (outputFd < 0) {
        close(fds[0]);
        close(fds[1]);
        return figures;
    }
    // Only the unique name is needed: ffmpeg opens the path itself, and -y lets it overwrite the
    // empty file.
    close(outputFd);
    const std::string duration = std::to_string(seconds + warmUp);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = std::to_string(bitRate);
    const std::string display = std::string(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "fatal", "-nostats", "-progress", "pipe:1",
               "-stats_period", "0.25", "-f", "x11grab", "-framerate", "30", "-video_size", size.c_str(), "-i",
               display.c_str(), "-t", duration.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-tune",
               "zerolatency", "-threads", "1", "-b:v", rate.c_str(), "-y", "-f", "h264", outputPath,
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The read loop ends only when no write end is left open, so the parent's copy must go first.
    close(fds[1]);
    // Its start-up (and the first warm-up seconds, as for ours) is left out: the counts start at
    // the first progress report after the warm-up.
    const auto start = Clock::now();
    bool counting = false;
    Clock::time_point countStart;
    double cpuAtStart = 0;
    long framesAtStart = 0, frames = 0;
    long long bytesAtStart = 0, bytes = 0;
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // A read can end in the middle of a line, so whole lines are taken and the rest waits in
        // pending.
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("frame=", 0) == 0)
                frames = std::atol(line.c_str() + 6);
            else if (line.rfind("total_size=", 0) == 0)
                bytes = std::atoll(line.c_str() + 11);
            else if (line.rfind("progress=", 0) == 0 && !counting && frames > 0 &&
                     std::chrono::duration<double>(Clock::now() - start).count() >= warmUp) {
                // A progress= line closes its report, so frames and bytes already hold that
                // report's values when they become the baseline.
                counting = true;
                countStart = Clock::now();
                cpuAtStart = ChildCpuSeconds(pid);
                framesAtStart = frames;
                bytesAtStart = bytes;
            }
        }
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // Without counting there is no baseline to subtract, so a run that ended before one was taken
    // gives no figures even with exit status 0.
    const bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && counting;
    if (keepStream && ran)
        figures.streamPath = outputPath;
    else
        unlink(outputPath);
    if (!ran)
        return figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - countStart).count();
    figures.frames = frames - framesAtStart;
    figures.firstCountedFrame = framesAtStart;
    // wait4 reports the CPU of the child's whole life, so the share used up to the baseline is
    // taken off.
    figures.cpu = CpuSeconds(usage) - cpuAtStart;
    // The stream's bit rate: its bytes over the frames' duration at 30 frames/s.
    figures.bitRate = figures.frames > 0 ? (bytes - bytesAtStart) * 8.0 * 30 / figures.frames : 0;
    figures.ran = figures.frames > 0;
    return figures;
}


Window MapPainterWindow(Display* display, int width, int height)
{
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from moving or decorating the window, so it stays
    // at the origin in the size asked for.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xf0f0f0;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    return window;
}

} // namespace bench
