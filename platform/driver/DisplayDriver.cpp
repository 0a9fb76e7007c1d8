#include "driver/DisplayDriver.h"

#include "display/Monitors.h"
#include "display/VirtualDisplayProtocol.h"
#include "net/WholeBuffer.h"
#include "x11/ScreenGrab.h"
#include "x11/X11Connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kestro::platform {

bool ParseEdidPreferredMode(const uint8_t* e, size_t size, int* width, int* height, int* widthMm, int* heightMm)
{
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (size != vdd::kEdidSize || std::memcmp(e, header, 8) != 0)
        return false;
    uint8_t sum = 0;
    for (size_t i = 0; i < 128; ++i)
        sum = static_cast<uint8_t>(sum + e[i]);
    if (sum != 0 || std::any_of(e + 128, e + 256, [](uint8_t b) { return b != 0; }))
        return false;
    const uint8_t* d = e + 54; // the first detailed timing is the preferred one
    *width = d[2] | ((d[4] & 0xF0) << 4);
    *height = d[5] | ((d[7] & 0xF0) << 4);
    *widthMm = d[12] | ((d[14] & 0xF0) << 4);
    *heightMm = d[13] | ((d[14] & 0x0F) << 8);
    return *width > 0 && *height > 0;
}

DisplayDriver::DisplayDriver(std::string devicePath, std::string sectionName)
    : path_(std::move(devicePath)), section_(std::move(sectionName))
{
}

DisplayDriver::~DisplayDriver()
{
    Stop();
}

bool DisplayDriver::Start()
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    unlink(path_.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener_ < 0 || wake_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0) {
        Stop();
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void DisplayDriver::Stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    if (wake_ >= 0) {
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    PlugOut();
    Finish();
    if (listener_ >= 0) {
        close(listener_);
        unlink(path_.c_str());
    }
    if (wake_ >= 0)
        close(wake_);
    listener_ = wake_ = -1;
}

void DisplayDriver::SetKnobs(const Knobs& knobs)
{
    std::lock_guard<std::mutex> guard(lock_);
    knobs_ = knobs;
}

void DisplayDriver::QueueEvent(uint8_t flags, int32_t width, int32_t height)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        queued_.push_back({flags, width, height});
    }
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
}

std::vector<DisplayDriver::Request> DisplayDriver::Requests()
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool DisplayDriver::WaitForRequests(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

std::vector<std::string> DisplayDriver::PluggedMonitors()
{
    std::lock_guard<std::mutex> guard(lock_);
    return monitors_;
}

int DisplayDriver::BltCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return blts_;
}

void DisplayDriver::WaitUntilFinished()
{
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return finished_; });
}

void DisplayDriver::Finish()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
    }
    changed_.notify_all();
}

void DisplayDriver::Run()
{
    for (;;) {
        bool endWhenIdle;
        int idleMs;
        {
            // Checked before each wait: a wake-up may have been drained while serving.
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_)
                return;
            endWhenIdle = knobs_.endWhenIdle;
            idleMs = knobs_.idleMs;
        }
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(fds, 2, endWhenIdle ? idleMs : -1);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready == 0) {
            Finish(); // started for a client that never came
            return;
        }
        uint64_t drained;
        while (read(wake_, &drained, sizeof drained) > 0) {
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Serve(client);
                close(client);
                {
                    // Waits of a closed device die with it: their ids mean nothing to the next one.
                    std::lock_guard<std::mutex> guard(lock_);
                    pendingWaits_.clear();
                }
                if (endWhenIdle) {
                    // A client that went without unplugging has crashed: its monitors go with it.
                    PlugOut();
                    Finish();
                    return;
                }
            }
        }
    }
}

void DisplayDriver::Serve(int client)
{
    auto nextPeriodic = std::chrono::steady_clock::now();
    for (;;) {
        int period;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_)
                return;
            period = knobs_.eventPeriodMs;
        }
        const auto now = std::chrono::steady_clock::now();
        const int waitMs = static_cast<int>(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(nextPeriodic - now).count()));
        pollfd fds[3] = {{client, POLLIN, 0}, {wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        if (poll(fds, 3, waitMs) < 0 && errno != EINTR)
            return;
        uint64_t drained;
        while (read(wake_, &drained, sizeof drained) > 0) {
        }
        // The client first: one that closed before the next connected leaves the device free.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !HandleRequest(client))
            return;
        if (fds[2].revents & POLLIN) {
            // One client at a time: the device is opened without sharing.
            const int other = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (other >= 0)
                close(other);
        }
        const bool due = std::chrono::steady_clock::now() >= nextPeriodic;
        if (due)
            nextPeriodic = std::chrono::steady_clock::now() + std::chrono::milliseconds(period);
        AnswerWaits(client, due);
    }
}

bool DisplayDriver::HandleRequest(int client)
{
    vdd::RequestHeader request {};
    if (!ReceiveWhole(client, &request, sizeof request) || request.inLength > vdd::kMaxPayload)
        return false;
    std::vector<uint8_t> input(request.inLength);
    if (!ReceiveWhole(client, input.data(), input.size()))
        return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back({request.code, input});
    }
    changed_.notify_all();
    switch (request.code) {
    case vdd::kPlugInMonitor:
    case vdd::kPlugInTwoMonitors:
        Reply(client, request.id, PlugIn(input, request.code == vdd::kPlugInTwoMonitors ? 2 : 1), nullptr, 0);
        break;
    case vdd::kPlugOutMonitor: {
        bool refuse;
        {
            std::lock_guard<std::mutex> guard(lock_);
            refuse = knobs_.refusePlugOut;
        }
        Reply(client, request.id, refuse ? EIO : PlugOut(), nullptr, 0);
        break;
    }
    case vdd::kWaitMonitorEvent: {
        std::lock_guard<std::mutex> guard(lock_);
        pendingWaits_.push_back(request.id);
        break;
    }
    case vdd::kWaitBltToBuffer:
        Reply(client, request.id, Blt(), nullptr, 0);
        break;
    default:
        Reply(client, request.id, EINVAL, nullptr, 0);
        break;
    }
    return true;
}

void DisplayDriver::AnswerWaits(int client, bool periodicDue)
{
    std::vector<std::pair<uint32_t, Event>> answers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (knobs_.neverAnswerWaits)
            return;
        while (!pendingWaits_.empty()) {
            Event event;
            if (!queued_.empty()) {
                event = queued_.front();
                queued_.erase(queued_.begin());
            } else if (periodicDue && !monitors_.empty()) {
                event = {vdd::kEventReported | vdd::kEventWantsCopy, width_, height_};
                periodicDue = false;
            } else {
                break;
            }
            answers.push_back({pendingWaits_.front(), event});
            pendingWaits_.erase(pendingWaits_.begin());
        }
    }
    for (const auto& [id, event] : answers) {
        uint8_t record[vdd::kMonitorEventSize] = {};
        record[0] = event.flags;
        std::memcpy(record + 8, &event.width, 4);
        std::memcpy(record + 12, &event.height, 4);
        Reply(client, id, 0, record, sizeof record);
    }
}

int DisplayDriver::PlugIn(const std::vector<uint8_t>& edid, int count)
{
    int width, height, widthMm, heightMm;
    if (!ParseEdidPreferredMode(edid.data(), edid.size(), &width, &height, &widthMm, &heightMm))
        return EINVAL;
    Knobs knobs;
    {
        std::lock_guard<std::mutex> guard(lock_);
        knobs = knobs_;
        if (knobs.refusePlugIn)
            return EIO;
        if (!monitors_.empty())
            return EBUSY;
    }
    int right = 0, top = 0;
    for (const MonitorInfo& monitor : ListMonitors()) {
        if (monitor.rect.x + monitor.rect.width > right) {
            right = monitor.rect.x + monitor.rect.width;
            top = monitor.rect.y;
        }
    }
    ScreenChange change;
    std::vector<std::string> added;
    if (knobs.showMonitors) {
        // Monitors outside the screen cannot be shown or grabbed: grow it first, or refuse.
        if (GrowScreen(right + count * width, top + height, &change) == GrowResult::CannotGrow)
            return ENOSPC;
        for (int i = 0; i < count; ++i)
            change.monitors.push_back("VIRT-" + std::to_string(i + 1));
        // Recorded before the monitors are added, so that a crash at any point is undone.
        if (!knobs.screenRecord.empty())
            WriteScreenChange(knobs.screenRecord, change);
        for (int i = 0; i < count; ++i)
            if (SetMonitor(change.monitors[i], {right + i * width, top, width, height}, widthMm, heightMm))
                added.push_back(change.monitors[i]);
    }
    std::lock_guard<std::mutex> guard(lock_);
    screenChange_ = change;
    monitors_ = added;
    if (!knobs.showMonitors)
        monitors_.push_back(""); // plugged in, but nothing shows
    width_ = width;
    height_ = height;
    originX_ = right;
    originY_ = top;
    queued_.push_back({vdd::kEventReported | vdd::kEventModeChanged | vdd::kEventWantsCopy, width, height});
    return 0;
}

int DisplayDriver::PlugOut()
{
    std::vector<std::string> names;
    ScreenChange change;
    std::string record;
    {
        std::lock_guard<std::mutex> guard(lock_);
        names.swap(monitors_);
        std::swap(change, screenChange_);
        record = knobs_.screenRecord;
    }
    for (const std::string& name : names)
        if (!name.empty())
            DeleteMonitor(name);
    RestoreScreen(change);
    if (!record.empty() && !change.monitors.empty())
        std::remove(record.c_str());
    return 0;
}

int DisplayDriver::Blt()
{
    int width, height, x, y;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (monitors_.empty())
            return ENODEV;
        width = width_;
        height = height_;
        x = originX_;
        y = originY_;
    }
    const int fd = shm_open(section_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return ENOENT;
    struct stat info {};
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    if (fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < bytes) {
        close(fd);
        return ENOSPC;
    }
    void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED)
        return ENOMEM;
    // The monitor's picture is what the X screen shows in its rectangle.
    std::vector<uint8_t> pixels;
    int grabbedWidth = 0, grabbedHeight = 0;
    X11Connection connection;
    if (connection && GetImageBgra(connection.Get(), DefaultRootWindow(connection.Get()), {x, y, width, height},
                                   &pixels, &grabbedWidth, &grabbedHeight)) {
        const int rows = std::min(grabbedHeight, height);
        const size_t row = static_cast<size_t>(std::min(grabbedWidth, width)) * 4;
        for (int r = 0; r < rows; ++r)
            std::memcpy(static_cast<uint8_t*>(view) + static_cast<size_t>(r) * width * 4,
                        pixels.data() + static_cast<size_t>(r) * grabbedWidth * 4, row);
    }
    munmap(view, bytes);
    std::lock_guard<std::mutex> guard(lock_);
    ++blts_;
    return 0;
}

void DisplayDriver::Reply(int client, uint32_t id, int32_t status, const void* out, uint32_t length)
{
    const vdd::ReplyHeader reply {id, status, length};
    // A client that has gone is noticed by the next read.
    const SendPiece pieces[] = {{&reply, sizeof reply}, {out, length}};
    (void)SendWhole(client, pieces, 2);
}

} // namespace kestro::platform
