// What the benchmarks share: a private Xvfb, child processes, CPU time, and ffmpeg's x11grab
// with libx264 on the same screen as the tool a user would pick instead.
#pragma once

#include <X11/Xlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>

namespace bench {

double CpuSeconds(const rusage& usage);
double SelfCpuSeconds();

// Starts a private Xvfb of this size and points DISPLAY at it; -1 when it did not start.
// Call before any thread starts, so that the child is a plain copy of this process.
pid_t StartXvfb(int width, int height);
void StopChild(pid_t pid);

// A mapped override-redirect window of this size at the screen's origin, for a painter.
Window MapPainterWindow(Display* display, int width, int height);

struct FfmpegFigures {
    bool ran = false;
    long frames = 0;
    double cpu = 0, seconds = 0; // after its start-up and the warm-up
    double bitRate = 0;          // bits per second of the H.264 stream it wrote
    long firstCountedFrame = 0;  // frames written before the counting started
    std::string streamPath;      // the H.264 stream, when kept; the caller removes it
};

// ffmpeg -f x11grab at 30 frames/s, libx264 ultrafast zerolatency on one thread, for seconds,
// of the area of this size at (x, y) of the screen.
// Runs warmUp seconds longer; frames, CPU and bytes are counted from the first progress report
// after warmUp, so its start-up is not in them.
// keepStream leaves the stream it wrote in a file for the caller.
FfmpegFigures RunFfmpeg(double seconds, int width, int height, int bitRate, int x = 0, int y = 0,
                        double warmUp = 1.0, bool keepStream = false);

} // namespace bench
