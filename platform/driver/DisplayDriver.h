// The virtual display driver, served by a thread: its control device is a Unix socket speaking
// the driver's control codes, its frame section is POSIX shared memory, and the monitors it plugs
// in are XRandR monitors right of the existing ones, on a screen grown for them when needed.
// kestro-display-driver runs it for the program; tests run it in their own process.
#pragma once

#include "driver/ScreenGrowth.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::platform {

class DisplayDriver {
public:
    struct Request {
        uint32_t code;
        std::vector<uint8_t> input;
    };
    struct Knobs {
        bool refusePlugIn = false;
        bool refusePlugOut = false;
        bool neverAnswerWaits = false;
        bool showMonitors = true; // false: plug-in succeeds but no monitor appears
        int eventPeriodMs = 16;
        // Serve one client only: unplug when it closes and end then, or when none came in idleMs.
        bool endWhenIdle = false;
        int idleMs = 10000;
        // Where a change of the screen is recorded while it lasts (none when empty).
        std::string screenRecord;
    };

    // devicePath and sectionName as the client library finds them (VIRTMON_DEVICE_PATH,
    // VIRTMON_SECTION_NAME).
    DisplayDriver(std::string devicePath, std::string sectionName);
    ~DisplayDriver();
    DisplayDriver(const DisplayDriver&) = delete;
    DisplayDriver& operator=(const DisplayDriver&) = delete;

    bool Start();
    // Stops serving and removes every monitor it added.
    void Stop();

    void SetKnobs(const Knobs& knobs);
    // The next event record answered to a wait (before the periodic ones).
    void QueueEvent(uint8_t flags, int32_t width, int32_t height);

    std::vector<Request> Requests();
    // Waits until count requests arrived; false after the time-out.
    bool WaitForRequests(size_t count, int timeoutMs);
    std::vector<std::string> PluggedMonitors();
    int BltCount();
    // Waits until the driver ended by itself (endWhenIdle) or was stopped.
    void WaitUntilFinished();

private:
    struct Event {
        uint8_t flags;
        int32_t width;
        int32_t height;
    };
    void Run();
    void Finish();
    void Serve(int client);
    bool HandleRequest(int client);
    void AnswerWaits(int client, bool periodicDue);
    int PlugIn(const std::vector<uint8_t>& edid, int monitors);
    int PlugOut();
    int Blt();
    void Reply(int client, uint32_t id, int32_t status, const void* out, uint32_t length);

    std::string path_;
    std::string section_;
    int listener_ = -1;
    int wake_ = -1;
    std::thread thread_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool finished_ = false;
    ScreenChange screenChange_;
    Knobs knobs_;
    std::vector<Request> requests_;
    std::vector<Event> queued_;
    std::vector<uint32_t> pendingWaits_;
    std::vector<std::string> monitors_;
    int width_ = 0;
    int height_ = 0;
    int originX_ = 0;
    int originY_ = 0;
    int blts_ = 0;
};

// Checks a 256-byte EDID (header, base block checksum, empty second half) and reads the
// preferred timing's active size and image size in mm.
bool ParseEdidPreferredMode(const uint8_t* edid, size_t size, int* width, int* height, int* widthMm,
                            int* heightMm);

} // namespace kestro::platform
