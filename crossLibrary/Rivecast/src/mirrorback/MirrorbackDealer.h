// The mirror-back player: the receiver's H.264 decoded on the video-channel thread and shown
// in the host's window by a render thread of its own through SDL2's software renderer (one
// streaming texture in the window's pixel format, re-created when the picture's size changes).
//
// Threads: PushPacket runs on the video-channel thread; InitSdl and Release on the session's
// control thread (never on the render thread, which Release joins). Every SDL call is made on
// the render thread: it attaches SDL to the host's window, renders, and frees SDL when it ends.
// The pushing and the rendering side wait on one mutex with predicates, so no wake-up is lost;
// Release takes the push lock before it frees the decoder, so no decode can run on a freed one.
#pragma once

#include "media/FrameQueue.h"
#include "mirrorback/MirrorbackBase.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SwsContext;
namespace kestro::platform {
class HostWindow;
}

class MirrorbackDealer : public MirrorbackBase {
public:
    // Pictures larger than this are refused before anything is allocated for them.
    static constexpr int kMaxWidth = 4096;
    static constexpr int kMaxHeight = 2304;
    // Decoded pictures that may wait for the render thread.
    static constexpr size_t kMaxWaitingFrames = 4;

    MirrorbackDealer();
    ~MirrorbackDealer() override;
    MirrorbackDealer(const MirrorbackDealer&) = delete;
    MirrorbackDealer& operator=(const MirrorbackDealer&) = delete;

    // From the start request on, packets are decoded before the start is reported: a receiver's
    // first access unit (its parameter sets and key frame) may overtake the report on another
    // connection. Until InitSdl only the newest picture is kept.
    void Prepare();
    // Starts showing in the X window (a second call before Release keeps the first window).
    void InitSdl(uint32_t nativeWindow);
    void PushPacket(const unsigned char* data, int size, int timeStamp) override;
    // Stops, joins the render thread, frees SDL, the decoder and every waiting picture.
    void Release();

    bool Running() const { return running; }
    // Started or prepared: Release has something to free.
    bool Active() const { return running || prepared; }
    // Pictures presented since the object was made (for tests and the benchmark).
    uint64_t PresentedFrames() const { return presentedFrames; }
    // Called on the render thread after each presented picture with its time stamp.
    void SetPresentedHook(void (*hook)(void* context, int timeStamp), void* context);

private:
    void RenderThread() override;
    bool OpenDecoder();
    AVFrame* Decode(const unsigned char* data, int size, int timeStamp);
    void Render(AVFrame* frame);
    bool AttachWindow();
    void DetachWindow();
    void FreeWaitingFrames();
    static bool SizeAllowed(int width, int height);
    static int GetBuffer(AVCodecContext* context, AVFrame* frame, int flags);

    std::atomic<bool> running { false };
    std::atomic<bool> prepared { false }; // set under both locks, cleared under renderMutex
    std::mutex pushMutex;   // one decode at a time; Release waits for it
    std::mutex renderMutex; // the waits of both sides
    std::condition_variable spaceAvailable;
    std::condition_variable frameAvailable;
    std::unique_ptr<std::thread> renderThread;

    // Render thread only.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t textureWidth = 1;
    int32_t textureHeight = 1;
    SwsContext* scaler = nullptr;
    std::unique_ptr<kestro::platform::HostWindow> hostWindow;
    bool windowGone = false;
    int windowWidth = 0;
    int windowHeight = 0;

    FrameQueue<AVFrame> decodedFrames { 15 };
    // Under pushMutex.
    AVCodecContext* codecContext = nullptr;
    const AVCodec* codec = nullptr;
    bool openFailureLogged = false;

    std::atomic<uint32_t> nativeWindow { 0 };
    std::atomic<uint64_t> presentedFrames { 0 };
    std::mutex hookMutex;
    void (*presentedHook)(void*, int) = nullptr;
    void* presentedContext = nullptr;
};
