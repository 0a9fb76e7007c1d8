// The binding of the Grabwin library: loaded by name (then from the engine's own folder), its
// eight entry points held process-wide, and the engine's three callbacks registered with it
// (Grabwin keeps the first registration of each). Every WindowsMirror binds again when it is
// built; the library stays loaded until the process ends. Without the library or its entry
// points every wrapper does nothing.
#pragma once

#include <cstdint>
#include <string>

class GrabwinLoader {
public:
    // On Windows 7 (version profile 6.1) nothing is loaded. onResizeRequest is what Grabwin
    // calls when the captured window changes size; null registers none.
    explicit GrabwinLoader(void (*onResizeRequest)());
    GrabwinLoader(const GrabwinLoader&) = delete;
    GrabwinLoader& operator=(const GrabwinLoader&) = delete;

    // Start, stop and the frame callback's registration are bound.
    static bool Bound();
    static void RegisterFrameCallback();
    static void StartCapture(uint32_t window);
    static void StopCapture();
    static void ChangeFrameSize();
};

// The file name the loader looks for; tests name a missing one to hide the library.
void SetGrabwinLibraryName(const std::string& name);

// Grabwin's log lines, into the engine log at level 3.
extern "C" void OnGrabwinLog(const char* line);

// For UIStopMirroringWindow: frames no longer wanted, both sides woken, Grabwin stopped.
void StopGrabwinCaptureNow();
// For UIUpdateSharingWindowSize: the host's answer to a resize request.
void ResizeGrabwinFrame();
