/*
 * Binds the Grabwin library at run time and forwards calls to it. The constructor loads the
 * library under g_loadLock, stores its entry points in process-wide atomics and then registers the
 * callbacks through them. The static wrappers take no lock: each loads its pointer and calls it
 * only when it is not null, so they need no loader object at hand.
 */
#include "capture/GrabwinLoader.h"

#include "EngineLog.h"
#include "media/GrabwinFrameQueue.h"
#include "version/VersionCheck.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

using FrameCallback = void (*)(const unsigned char*, int, int, int);
using ResizeCallback = void (*)(void);
using LogCallback = void (*)(const char*);

using InitialCaptureParamFn = void (*)(void);
using StartMicroSoftCaptureFn = void (*)(uint32_t);
using StopGrabwinFn = void (*)(void);
using SetRgbFrameCallBackFunctionFn = FrameCallback (*)(FrameCallback);
using GetRunningWindowsInfoFn = void (*)(void*);
using UIChangeFrameSizeFn = void (*)(void);
using SetRequestUIChangeFrameSizeCallbackFn = ResizeCallback (*)(ResizeCallback);
using SetGrabwinLogFn = LogCallback (*)(LogCallback);

// Process-wide, written by a constructor and read by any thread.
std::atomic<InitialCaptureParamFn> g_initialCaptureParam{nullptr};
std::atomic<StartMicroSoftCaptureFn> g_startMicroSoftCapture{nullptr};
std::atomic<StopGrabwinFn> g_stopGrabwin{nullptr};
std::atomic<SetRgbFrameCallBackFunctionFn> g_setRgbFrameCallBackFunction{nullptr};
std::atomic<GetRunningWindowsInfoFn> g_getRunningWindowsInfo{nullptr};
std::atomic<UIChangeFrameSizeFn> g_uiChangeFrameSize{nullptr};
std::atomic<SetRequestUIChangeFrameSizeCallbackFn> g_setRequestUIChangeFrameSizeCallback{nullptr};
std::atomic<SetGrabwinLogFn> g_setGrabwinLog{nullptr};

// Guards the library name and lets one constructor at a time load and register.
std::mutex g_loadLock;
std::string g_libraryName = "libGrabwin.so";

std::string EngineDirectory()
{
    // Asks the dynamic linker which loaded object holds this function, and takes the folder from
    // its path: /opt/app/engine.so gives /opt/app. Without a path or a slash the current folder is
    // used.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OnGrabwinRgbFrame), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void* LoadLibrary(const std::string& name)
{
    void* library = dlopen(name.c_str(), RTLD_NOW);
    // A bare name goes through the linker's search path first and then to the engine's folder. A
    // name with a slash is already a path and gets one try.
    if (!library && name.find('/') == std::string::npos)
        library = dlopen((EngineDirectory() + "/" + name).c_str(), RTLD_NOW);
    return library;
}

template <typename Fn>
void Resolve(void* library, const char* name, std::atomic<Fn>& slot)
{
    // A null library or a missing symbol stores null, which also clears a pointer left by an
    // earlier binding.
    slot = library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

} // namespace

// Takes effect at the next GrabwinLoader built; entry points already bound stay as they are.
void SetGrabwinLibraryName(const std::string& name)
{
    std::lock_guard lock(g_loadLock);
    g_libraryName = name;
}

GrabwinLoader::GrabwinLoader(void (*onResizeRequest)())
{
    // Returns before any slot is written, so the wrappers keep whatever was bound before, or null.
    if (kestro::platform::IsWindows7())
        return;
    std::lock_guard lock(g_loadLock);
    void* library = LoadLibrary(g_libraryName);
    if (!library)
        WriteLog("Library Loaded Fail!\n", 3);
    // Runs even when loading failed, so that no entry point of an earlier load stays bound.
    Resolve(library, "InitialCaptureParam", g_initialCaptureParam);
    Resolve(library, "StartMicroSoftCapture", g_startMicroSoftCapture);
    Resolve(library, "StopGrabwin", g_stopGrabwin);
    Resolve(library, "SetRgbFrameCallBackFunction", g_setRgbFrameCallBackFunction);
    Resolve(library, "GetRunningWindowsInfo", g_getRunningWindowsInfo);
    Resolve(library, "UIChangeFrameSize", g_uiChangeFrameSize);
    Resolve(library, "SetRequestUIChangeFrameSizeCallback", g_setRequestUIChangeFrameSizeCallback);
    Resolve(library, "SetGrabwinLog", g_setGrabwinLog);
    if (!library)
        return;
    RegisterFrameCallback();
    const auto setResize = g_setRequestUIChangeFrameSizeCallback.load();
    // A null return from the library counts as not registered; the outcome is only logged and does
    // not stop the binding.
    const bool resizeRegistered = onResizeRequest && setResize && setResize(onResizeRequest) != nullptr;
    WriteLog(resizeRegistered ? "[Grabwin] Resize request callback registered.\n"
                              : "[Grabwin] Resize request callback not registered.\n",
             1);
    if (const auto setLog = g_setGrabwinLog.load())
        setLog(OnGrabwinLog);
}

bool GrabwinLoader::Bound()
{
    return g_startMicroSoftCapture.load() && g_stopGrabwin.load() && g_setRgbFrameCallBackFunction.load();
}

void GrabwinLoader::RegisterFrameCallback()
{
    // Loaded once into a local, so the pointer tested is the pointer called even if a constructor
    // rebinds the slot meanwhile.
    if (const auto setFrame = g_setRgbFrameCallBackFunction.load())
        setFrame(OnGrabwinRgbFrame);
}

void GrabwinLoader::StartCapture(uint32_t window)
{
    if (const auto start = g_startMicroSoftCapture.load())
        start(window);
}

void GrabwinLoader::StopCapture()
{
    if (const auto stop = g_stopGrabwin.load())
        stop();
}

void GrabwinLoader::ChangeFrameSize()
{
    if (const auto change = g_uiChangeFrameSize.load())
        change();
}

extern "C" void OnGrabwinLog(const char* line)
{
    if (line)
        WriteLog(line, 3);
}

void StopGrabwinCaptureNow()
{
    // The queue is made inactive before the library is told to stop, so frames delivered during
    // the stop already find it inactive.
    GrabwinFrameQueue::Instance().SetActive(false);
    GrabwinLoader::StopCapture();
}

void ResizeGrabwinFrame()
{
    GrabwinLoader::ChangeFrameSize();
}
