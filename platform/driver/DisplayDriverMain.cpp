// kestro-display-driver: serves the virtual display driver's control device for the display in
// DISPLAY. The Virtmon library starts it when it finds no device; it is ready when the starting
// process returns (0 ready, 3 another driver serves this display, 1 failure). It ends when its
// client has gone and every monitor is unplugged, when no client comes, on SIGTERM, or with the
// X session. A screen change that a killed driver left behind is undone as it starts; with
// --restore that is all it does.
#include "display/VirtualDisplayProtocol.h"
#include "driver/DisplayDriver.h"
#include "driver/ScreenGrowth.h"
#include "x11/X11Connection.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace kestro::platform;

namespace {

enum ExitCode { kReady = 0, kFailed = 1, kAlreadyServed = 3 };

std::string g_record;
std::string g_device;

// The server has gone, and with it every change made to it.
int OnSessionEnd(Display*)
{
    if (!g_record.empty())
        unlink(g_record.c_str());
    unlink(g_device.c_str());
    _exit(0);
}

int Serve(int ready, bool restoreOnly)
{
    const std::string lockPath = g_device + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return kFailed;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0)
        return kAlreadyServed;
    // Who serves the display, for a person looking.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock, 0) == 0)
        (void)!write(lock, pid.data(), pid.size());

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    InitializeX11();
    XSetIOErrorHandler(OnSessionEnd);
    X11Connection session;
    if (!session)
        return kFailed;
    UndoRecordedScreenChange(g_record);
    if (restoreOnly)
        return kReady;

    DisplayDriver driver(g_device, vdd::SectionName());
    DisplayDriver::Knobs knobs;
    knobs.endWhenIdle = true;
    knobs.screenRecord = g_record;
    driver.SetKnobs(knobs);
    if (!driver.Start())
        return kFailed;
    const char byte = kReady;
    (void)!write(ready, &byte, 1);
    close(ready);

    // Blocks until the server goes away, which ends the process in OnSessionEnd.
    std::thread watch([&session] {
        XEvent event;
        for (;;)
            XNextEvent(session.Get(), &event);
    });
    watch.detach();
    std::thread finished([&driver] {
        driver.WaitUntilFinished();
        kill(getpid(), SIGUSR1);
    });
    int signal = 0;
    sigwait(&signals, &signal);
    driver.Stop();
    finished.join();
    _exit(0); // the watching thread still blocks on its connection
}

} // namespace

int main(int argc, char** argv)
{
    // --restore: only undo what a driver that died left, then end.
    const bool restoreOnly = argc > 1 && std::string(argv[1]) == "--restore";
    g_device = vdd::DevicePath();
    g_record = ScreenChangeRecordPath();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return kFailed;
    const pid_t child = fork();
    if (child < 0)
        return kFailed;
    if (child == 0) {
        // Detached from the starter, which only waits until the device is served.
        close(pipeFds[0]);
        setsid();
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            close(devNull);
        }
        const int code = Serve(pipeFds[1], restoreOnly);
        const char byte = static_cast<char>(code);
        (void)!write(pipeFds[1], &byte, 1);
        _exit(code);
    }
    close(pipeFds[1]);
    char byte = kFailed;
    ssize_t n;
    do {
        n = read(pipeFds[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? static_cast<int>(byte) : static_cast<int>(kFailed);
}
