// The main program's start and idle cost, inside the test sandbox with its Xvfb:
//   start to window mapped   p50/p95 over N fresh starts of the test copy of Kestro, beside
//                            xmessage (a minimal X program) started the same way
//   idle run                 RSS, threads and CPU of one Kestro over S seconds while emulated
//                            receivers come and go (target: memory flat)
//
//   tools/sandbox.sh --x11 --pulse build/default/bin/startup_bench [--runs N] [--idle-seconds S]
#include "DiscoveryReceiver.h"
#include "Sandbox.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

std::string ProgramFolder()
{
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/'));
}

// A child with a home and runtime folder of its own, so every start is a first start.
pid_t Spawn(const std::vector<std::string>& argv)
{
    char home[] = "/tmp/kestro-startup-bench.XXXXXX";
    if (!mkdtemp(home))
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string root = home;
        for (const char* sub : {"/data", "/config", "/run"})
            mkdir((root + sub).c_str(), 0700);
        setenv("HOME", home, 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        // The children's own chatter would hide the figures.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void End(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Milliseconds from the start of the program to its first top-level window being mapped; -1 on
// a time-out.
double StartToMapped(Display* display, const std::vector<std::string>& argv, pid_t* child)
{
    XSync(display, True); // drop events of earlier runs
    const auto start = Clock::now();
    *child = Spawn(argv);
    const auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                return Ms(Clock::now() - start).count();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

struct Sample {
    long rssKb = 0;
    long threads = 0;
    double cpu = 0;
};

Sample Read(pid_t pid)
{
    Sample s;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> s.rssKb;
        else if (key == "Threads:")
            status >> s.threads;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < line.size()) {
            const size_t space = line.find(' ', at);
            fields.push_back(line.substr(at, space - at));
            if (space == std::string::npos)
                break;
            at = space + 1;
        }
        // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
        if (fields.size() > 12)
            s.cpu = (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    kestro::test::RequireSandbox();
    int runs = 10;
    int idleSeconds = 600;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::max(10, std::atoi(argv[i + 1]));
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_bench: no X display (run it with tools/sandbox.sh --x11)\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const std::string kestro = ProgramFolder() + "/kestro_test_copy";

    struct Tool {
        const char* name;
        std::vector<std::string> argv;
    };
    const Tool tools[] = {{"Kestro", {kestro}}, {"xmessage", {"/usr/bin/xmessage", "-center", "Kestro"}}};
    std::printf("startup_bench: %d starts each on %s\n", runs, std::getenv("DISPLAY"));
    for (const Tool& tool : tools) {
        std::vector<double> times;
        int failed = 0;
        for (int i = 0; i < runs; ++i) {
            pid_t child = -1;
            const double ms = StartToMapped(display, tool.argv, &child);
            End(child);
            if (ms < 0)
                ++failed;
            else
                times.push_back(ms);
        }
        std::printf("  %-9s start to window mapped p50 %7.1f ms  p95 %7.1f ms%s\n", tool.name, Percentile(times, 0.5),
                    Percentile(times, 0.95), failed ? "  (some starts never mapped a window)" : "");
    }

    // Idle: one Kestro searching while receivers come and go.
    kestro::emu::DiscoveryReceiver receiver;
    pid_t child = -1;
    if (StartToMapped(display, {kestro}, &child) < 0) {
        std::fprintf(stderr, "startup_bench: Kestro mapped no window\n");
        End(child);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5)); // settle after start-up
    const Sample first = Read(child);
    Sample last = first;
    long maxRss = first.rssKb, maxThreads = first.threads;
    const auto start = Clock::now();
    bool answering = false;
    int changes = 0;
    while (Clock::now() - start < std::chrono::seconds(idleSeconds)) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // Every 20 s a receiver appears or falls silent (and is then removed from the list).
        const int phase = static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count() / 20);
        const bool answer = phase % 2 == 1;
        if (answer != answering) {
            answering = answer;
            ++changes;
            if (answer)
                receiver.answer("Bench Room " + std::to_string(phase), "1.0.0");
            else
                receiver.setResponder({});
        }
        last = Read(child);
        maxRss = std::max(maxRss, last.rssKb);
        maxThreads = std::max(maxThreads, last.threads);
    }
    End(child);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  idle run of %.0f s with %d receiver changes:\n", seconds, changes);
    std::printf("    RSS %ld kB at the start, %ld kB at the end (%+.1f%%), %ld kB at most\n", first.rssKb, last.rssKb,
                first.rssKb ? 100.0 * (last.rssKb - first.rssKb) / first.rssKb : 0.0, maxRss);
    std::printf("    threads %ld at the start, %ld at the end, %ld at most\n", first.threads, last.threads, maxThreads);
    std::printf("    CPU %.2f s in all = %.2f s per minute\n", last.cpu - first.cpu, (last.cpu - first.cpu) * 60 / seconds);
    XCloseDisplay(display);
    return 0;
}
