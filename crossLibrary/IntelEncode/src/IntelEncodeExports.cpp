// The library's C exports over one process-wide state: the probed back-end, the last share
// parameters and the running share.
#include "IntelEncodeDLL.h"

#include "H264Encoder.h"
#include "PacketQueueWriter.h"
#include "ScreenEncodeSession.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr int kBufferSize = 256;
constexpr const char* kLibraryVersion = "1.0.0";
// 4 Mbit/s, the software encoder's own default.
constexpr int kDefaultKilobytesPerSecond = 500;

// lock guards every field. session stays set after its thread has ended on an error, until Stop or
// Reset takes it; until then SetParameter is refused and Start begins no new share.
struct LibraryState {
    std::mutex lock;
    BackendChoice backend;
    std::optional<ShareParameters> parameters;
    IntelEncodeErrorCallback onError = nullptr;
    std::shared_ptr<ScreenEncodeSession> session;
};

LibraryState& State()
{
    static LibraryState state;
    return state;
}

// Cuts the text to 255 characters plus the terminator; a null buffer is skipped.
void CopyText(char* buffer, const std::string& text)
{
    if (buffer)
        std::snprintf(buffer, kBufferSize, "%s", text.c_str());
}

// "3:-7" gives a fault after 3 packets with status -7. A missing part, a count below 1 or a status
// of 0 leaves the default fault.
InjectedFault FaultFromEnvironment()
{
    InjectedFault fault;
    if (const char* text = std::getenv("KESTRO_HWENC_FAULT")) {
        int packets = 0, status = 0;
        if (std::sscanf(text, "%d:%d", &packets, &status) == 2 && packets > 0 && status != 0)
            fault = {packets, status};
    }
    return fault;
}

// Takes the running share out of the state, to be stopped without the lock: its thread may
// be inside the error callback, whose host may call back into the library.
std::shared_ptr<ScreenEncodeSession> TakeSession(LibraryState& state)
{
    std::lock_guard guard(state.lock);
    // The move leaves the state's pointer empty, so of two concurrent callers only one gets the
    // session to stop.
    return std::move(state.session);
}

} // namespace

extern "C" {

// Probes before taking the lock, as trial opens can take time and would hold up other calls. Start
// uses the stored choice, so it returns -1 until an Init has found an encoder. The result is 0 for
// VA-API, 1 for software and -1 for none.
int IntelSdkEncode_Init(char* backend, char* encoder, char* device, char* version)
{
    const BackendChoice choice = ProbeBackend();
    {
        LibraryState& state = State();
        std::lock_guard guard(state.lock);
        state.backend = choice;
    }
    const char* kind = choice.backend == EncodeBackend::Vaapi      ? "vaapi"
                       : choice.backend == EncodeBackend::Software ? "software"
                                                                   : "none";
    CopyText(backend, kind);
    CopyText(encoder, choice.encoder);
    CopyText(device, choice.device);
    CopyText(version, kLibraryVersion);
    switch (choice.backend) {
    case EncodeBackend::Vaapi:
        return 0;
    case EncodeBackend::Software:
        return 1;
    case EncodeBackend::None:
        break;
    }
    return -1;
}

int IntelSdkEncode_WatchParameter(int* width, int* height, int* frameRate)
{
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.parameters)
        return -1;
    if (width)
        *width = state.parameters->width;
    if (height)
        *height = state.parameters->height;
    if (frameRate)
        *frameRate = state.parameters->frameRate;
    return 0;
}

int IntelSdkEncode_Statistics(int* frames, int* packetsMade, int* packetsDestroyed, int* kilobytes)
{
    if (frames)
        *frames = CapturedFrames();
    if (packetsMade)
        *packetsMade = EncodePacketsMade();
    if (packetsDestroyed)
        *packetsDestroyed = EncodePacketsDestroyed();
    if (kilobytes)
        *kilobytes = static_cast<int>(EncodedBytes() / 1000);
    return 0;
}

int IntelSdkEncode_SetErrRpCallback(IntelEncodeErrorCallback callback)
{
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    // Start hands the pointer to the session by value, so a new callback takes effect with the
    // next share.
    state.onError = callback;
    return 0;
}

int IntelSdkEncode_SetParameter(int adapter, int cursor, int flags, int extended, int mode, void* queue, int width,
                                int height, int frameRate, int kilobytesPerSecond)
{
    // Both sizes must divide by 16: 1920x1088 passes, while 1920x1080 is refused because 1080
    // leaves 8.
    if (adapter != 0 || !queue || width < 16 || height < 16 || width % 16 || height % 16 || frameRate <= 0 ||
        frameRate > 240 || kilobytesPerSecond < 0)
        return -1;
    // The owner must have set the queue's capacity and slots before this call.
    const IntelEncodeQueueFields* fields = IntelEncodeQueueFieldsOf(queue);
    if (fields->capacity <= 0 || !fields->slots)
        return -1;
    ShareParameters parameters;
    parameters.cursor = cursor != 0;
    parameters.extended = extended != 0;
    parameters.mode = mode;
    parameters.queue = queue;
    parameters.width = width;
    parameters.height = height;
    parameters.frameRate = frameRate;
    parameters.kilobytesPerSecond = kilobytesPerSecond ? kilobytesPerSecond : kDefaultKilobytesPerSecond;
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (state.session)
        return -1;
    state.parameters = parameters;
    return 0;
}

// Only creates the share's thread. The encoder and the screen are opened on that thread, so their
// failures reach the error callback and not this result. With a share already held it returns 0
// and changes nothing.
int IntelSdkEncode_Start(void)
{
    LibraryState& state = State();
    std::lock_guard guard(state.lock);
    if (state.session)
        return 0;
    if (!state.parameters || state.backend.backend == EncodeBackend::None)
        return -1;
    auto session = std::make_shared<ScreenEncodeSession>(state.backend, *state.parameters, state.onError,
                                                         FaultFromEnvironment());
    if (!session->Start())
        return -1;
    state.session = std::move(session);
    return 0;
}

int IntelSdkEncode_Stop(void)
{
    // With no share held there is nothing to stop, and the result is still 0.
    if (std::shared_ptr<ScreenEncodeSession> session = TakeSession(State()))
        session->Stop();
    return 0;
}

// Keeps the probed back-end and the error callback, so the next share needs SetParameter and Start
// but no new Init.
int IntelSdkEncode_Reset(void)
{
    LibraryState& state = State();
    if (std::shared_ptr<ScreenEncodeSession> session = TakeSession(state))
        session->Stop();
    std::lock_guard guard(state.lock);
    state.parameters.reset();
    return 0;
}

} // extern "C"
