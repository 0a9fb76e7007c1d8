#include "CVirtmon.h"

#include "DefaultMonitorEdid.h"
#include "DriverLauncher.h"
#include "VirtmonLog.h"
#include "display/VirtualDisplayProtocol.h"
#include "net/WholeBuffer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vdd = kestro::platform::vdd;
using kestro::platform::ReceiveWhole;
using kestro::platform::SendWhole;

namespace {

// Opens the control device; 0 or an errno value.
int Connect(int* device)
{
    const std::string path = vdd::DevicePath();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    *device = fd;
    return 0;
}

} // namespace

CVirtmon* CVirtmon::Open()
{
    CVirtmon* object = new CVirtmon;
    object->cancelEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int fd = -1;
    int error = object->cancelEvent < 0 ? errno : Connect(&fd);
    // Nothing serves the device: start the driver. It serves it once the start returned, unless
    // a driver that was just ending still held the display: then the next start does.
    for (int attempt = 0; attempt < 10 && (error == ENOENT || error == ECONNREFUSED); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!StartDriverProgram())
            break;
        error = Connect(&fd);
    }
    if (error != 0) {
        VirtmonLog::Process().Printf("[CVirtmon::OpenVirtmon] CreateFile err=%d Virtmon"
                                     "\xC7\xFD\xB6\xAF\xBF\xC9\xC4\xDC\xC3\xBB\xB0\xB2\xD7\xB0", error);
        delete object;
        return nullptr;
    }
    object->device = fd;
    object->sectionName = vdd::SectionName();
    return object;
}

// After Release only the eventfd is left to close, because Release has already set device and
// mapping to -1.
CVirtmon::~CVirtmon()
{
    UnmapSection();
    if (device >= 0)
        close(device);
    if (cancelEvent >= 0)
        close(cancelEvent);
}

int CVirtmon::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                      bool cancellable, bool* sendFailed)
{
    if (device < 0)
        return EBADF;
    const vdd::RequestHeader request {code, nextId++, inLength, outCapacity};
    if (!SendWhole(device, &request, sizeof request) || (inLength > 0 && !SendWhole(device, in, inLength))) {
        if (sendFailed)
            *sendFailed = true;
        return errno ? errno : EPIPE;
    }
    for (;;) {
        if (cancellable) {
            pollfd fds[2] = {{device, POLLIN, 0}, {cancelEvent, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            // Cancellation wins when both descriptors are ready. The reply then stays in the
            // socket, and the next call drops it by its id.
            if (fds[1].revents & POLLIN)
                return ECANCELED;
        }
        vdd::ReplyHeader reply {};
        if (!ReceiveWhole(device, &reply, sizeof reply))
            return EPIPE;
        // Read every byte of the reply, keeping at most what the caller has room for.
        std::vector<uint8_t> body(reply.outLength > vdd::kMaxPayload ? 0 : reply.outLength);
        // An oversized length is refused before anything is allocated for it, so the driver's
        // number cannot dictate the buffer size.
        if (reply.outLength > vdd::kMaxPayload || !ReceiveWhole(device, body.data(), body.size()))
            return EPROTO;
        // Say a wait with id 1 was cancelled and a plug-in follows with id 2: if reply 1 comes
        // first, it is read whole to keep the stream aligned, dropped, and the loop goes on to
        // reply 2.
        if (reply.id != request.id)
            continue; // the late answer to a cancelled wait
        if (reply.status != 0)
            return reply.status;
        // A short reply leaves the rest of out untouched, which is why WaitMonitorEvent zeroes its
        // record beforehand.
        if (out && outCapacity > 0)
            std::memcpy(out, body.data(), std::min<size_t>(outCapacity, body.size()));
        return 0;
    }
}

int CVirtmon::PlugIn()
{
    const uint32_t code = monitorCount < 2 ? vdd::kPlugInMonitor : vdd::kPlugInTwoMonitors;
    const int error = Control(code, DefaultMonitorEdid, sizeof DefaultMonitorEdid, nullptr, 0, false);
    if (error != 0) {
        VirtmonLog::Process().Printf("[CVirtmon::PlugIn] DeviceIoControl err=%d", error);
        return VirtmonFailed;
    }
    return VirtmonOk;
}

int CVirtmon::PlugOut()
{
    const int error = Control(vdd::kPlugOutMonitor, nullptr, 0, nullptr, 0, false);
    if (error == EPIPE || error == ECONNRESET) {
        // The driver died with its monitors plugged in: a new one undoes what it left.
        close(device);
        device = -1;
        RestoreAfterDriver();
    }
    if (error != 0) {
        VirtmonLog::Process().Printf("[CVirtmon::PlugOut] DeviceIoControl err=%d", error);
        return VirtmonFailed;
    }
    return VirtmonOk;
}

void CVirtmon::SetMonitorCount(int count)
{
    // Clamps to one or two monitors: 5 becomes 2 and 0 becomes 1. Only PlugIn reads the value, so
    // a change takes effect at the next plug-in.
    monitorCount = count >= 2 ? 2 : 1;
}

bool CVirtmon::WaitMonitorEvent(uint8_t* record)
{
    std::memset(record, 0, vdd::kMonitorEventSize);
    {
        std::lock_guard<std::mutex> guard(waitLock);
        waiting = true;
        uint64_t stale = 0;
        // The eventfd is non-blocking, so the loop ends once its counter is empty. Draining under
        // waitLock together with setting the flag means a cancel counts only if it comes after
        // this block; an earlier one cannot end the new wait.
        while (read(cancelEvent, &stale, sizeof stale) > 0) {
        }
    }
    bool sendFailed = false;
    const int error = Control(vdd::kWaitMonitorEvent, nullptr, 0, record, vdd::kMonitorEventSize, true, &sendFailed);
    {
        std::lock_guard<std::mutex> guard(waitLock);
        waiting = false;
    }
    if (error != 0) {
        if (sendFailed)
            VirtmonLog::Process().Printf("[CVirtmon::WaitMonitorEvent] DeviceIoControl error err=%d", error);
        else
            VirtmonLog::Process().Printf("[CVirtmon::WaitMonitorEvent] GetOverlappedResult error err=%d", error);
        return false;
    }
    return true;
}

void CVirtmon::UnmapSection()
{
    if (pixels)
        munmap(const_cast<uint8_t*>(pixels), mappedBytes);
    pixels = nullptr;
    mappedBytes = 0;
    // Only a section this object opened is unlinked. With mapping at -1 the name may belong to
    // another process and must stay.
    if (mapping >= 0) {
        // The name outlives the process on Linux: the owner removes it.
        shm_unlink(sectionName.c_str());
        close(mapping);
    }
    mapping = -1;
}

bool CVirtmon::RebuildSurfBuff(int32_t newWidth, int32_t newHeight)
{
    width = height = stride = 0;
    // The old section has to go first: its name would make the O_EXCL creation below fail, and its
    // lock, still held through mapping, would make the takeover refuse it even within this
    // process.
    UnmapSection();
    // The size comes from the driver: refuse what no monitor has before making a section.
    if (newWidth <= 0 || newHeight <= 0 || newWidth > vdd::kMaxSectionSide || newHeight > vdd::kMaxSectionSide) {
        VirtmonLog::Process().Printf("[CVirtmon::RebuildSurfBuff] CreateFileMapping error err=%d "
                                     "\xD0\xE8\xD2\xAA\xCA\xB9\xD3\xC3\xB9\xDC\xC0\xED\xD4\xB1\xC8\xA8\xCF\xDE\xB4\xF2\xBF\xAA\xD3\xA6\xD3\xC3",
                                     EINVAL);
        return false;
    }
    // Four bytes per pixel: 1920 x 1080 needs 8,294,400 bytes.
    const size_t bytes = static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight) * 4;
    int fd = shm_open(sectionName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A section left by a process that died holds no lock: take it over.
        const int stale = shm_open(sectionName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (stale >= 0 && flock(stale, LOCK_EX | LOCK_NB) == 0) {
            shm_unlink(sectionName.c_str());
            fd = shm_open(sectionName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        } else {
            errno = EEXIST;
        }
        if (stale >= 0)
            close(stale);
    }
    if (fd < 0) {
        if (errno == EEXIST) {
            VirtmonLog::Process().Printf("[CVirtmon::RebuildSurfBuff] File map already exists.");
        } else {
            VirtmonLog::Process().Printf("[CVirtmon::RebuildSurfBuff] CreateFileMapping error err=%d "
                                         "\xD0\xE8\xD2\xAA\xCA\xB9\xD3\xC3\xB9\xDC\xC0\xED\xD4\xB1\xC8\xA8\xCF\xDE\xB4\xF2\xBF\xAA\xD3\xA6\xD3\xC3",
                                         errno);
        }
        return false;
    }
    mapping = fd;
    // The lock marks the section as live for as long as mapping stays open, and it vanishes with
    // the process. A new section has zero length, so it must be sized before its pages are read.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        VirtmonLog::Process().Printf("[CVirtmon::RebuildSurfBuff] CreateFileMapping error err=%d "
                                     "\xD0\xE8\xD2\xAA\xCA\xB9\xD3\xC3\xB9\xDC\xC0\xED\xD4\xB1\xC8\xA8\xCF\xDE\xB4\xF2\xBF\xAA\xD3\xA6\xD3\xC3",
                                     errno);
        UnmapSection();
        return false;
    }
    void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        VirtmonLog::Process().Printf("[CVirtmon::RebuildSurfBuff]MapViewOfFile error err=%d.", errno);
        UnmapSection();
        return false;
    }
    pixels = static_cast<const uint8_t*>(view);
    mappedBytes = bytes;
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    return true;
}

int CVirtmon::WaitforImage(MonitorImage* image)
{
    uint8_t record[vdd::kMonitorEventSize];
    if (!WaitMonitorEvent(record))
        return VirtmonFailed;
    const uint8_t flags = record[0];
    if (flags & vdd::kEventReported) {
        // A missing mapping forces a rebuild even when the mode is unchanged, so after a failed
        // rebuild the next reported event tries again.
        if ((flags & vdd::kEventModeChanged) || !pixels) {
            int32_t newWidth, newHeight;
            std::memcpy(&newWidth, record + 8, 4);
            std::memcpy(&newHeight, record + 12, 4);
            if (!RebuildSurfBuff(newWidth, newHeight))
                return VirtmonFailed;
        }
        if (flags & vdd::kEventWantsCopy) {
            // The reply is awaited before the pointer goes out. CancelWait does not interrupt this
            // exchange.
            const int error = Control(vdd::kWaitBltToBuffer, nullptr, 0, nullptr, 0, false);
            if (error != 0) {
                VirtmonLog::Process().Printf("[CVirtmon::WaitforImage] IOCTL_WAIT_BLT_TO_BUFFER failed err=%d", error);
                return VirtmonFailed;
            }
        }
    }
    // An event without the reported flag lands here with the fields as they were. The pixels are
    // borrowed: the next rebuild or Release unmaps them.
    image->width = width;
    image->height = height;
    image->stride = stride;
    image->pixels = pixels;
    return pixels ? VirtmonOk : VirtmonNoImage;
}

void CVirtmon::CancelWait()
{
    std::lock_guard<std::mutex> guard(waitLock);
    // With no wait in progress the cancel is dropped instead of being kept for a later wait.
    if (waiting) {
        const uint64_t one = 1;
        (void)!write(cancelEvent, &one, sizeof one);
    }
}

void CVirtmon::Release()
{
    CancelWait();
    // Has to run while the device is still open. Its result is ignored, so the section and socket
    // are released even if the driver refuses.
    PlugOut();
    UnmapSection();
    width = height = stride = 0;
    if (device >= 0)
        close(device);
    device = -1;
}
