#include "mirrorback/MirrorbackDealer.h"

#include "EngineLog.h"
#include "x11/HostWindow.h"
#include "x11/X11Connection.h"

#include <SDL2/SDL.h>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// SDL's video subsystem is started once and kept: each start and quit of it costs time and
// leaves memory behind inside SDL.
bool InitSdlOnce()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // Ours first, so that SDL's error handler hands X errors on to the one that records them.
        kestro::platform::InitializeX11();
        // Only the X11 driver can draw into a window of another toolkit.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // SDL would otherwise keep the host's screen saver from starting.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // The software renderer presents through shared memory; an OpenGL framebuffer here would
        // mean a software rasteriser on most machines.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // SDL would turn SIGINT and SIGTERM into quit events nobody reads: the program would
        // no longer end on them (a session's logout, a kill) once mirror-back had run.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ready = SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_VIDEO) == 0;
    });
    return ready;
}

} // namespace

MirrorbackDealer::MirrorbackDealer() = default;

MirrorbackDealer::~MirrorbackDealer()
{
    // Quietly when nothing was started: a session may go at the process's exit.
    if (renderThread || codecContext)
        Release();
    FreeWaitingFrames();
}

void MirrorbackDealer::SetPresentedHook(void (*hook)(void*, int), void* context)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    presentedHook = hook;
    presentedContext = context;
}

bool MirrorbackDealer::SizeAllowed(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxWidth && height <= kMaxHeight;
}

void MirrorbackDealer::Prepare()
{
    std::lock_guard<std::mutex> push(pushMutex);
    OpenDecoder();
    std::lock_guard<std::mutex> wait(renderMutex);
    prepared = true;
}

void MirrorbackDealer::InitSdl(uint32_t view)
{
    WriteLog("[Mirrorback] Init SDL", 3);
    WriteLog("[SDL] Check subsystem init.InitSDLWindow with window point", 3);
    if (!renderThread)
        nativeWindow = view;
    WriteLog("[Mirrorback] Init FFMPEG", 3);
    {
        // The decoder is open before a push can see running set.
        std::lock_guard<std::mutex> push(pushMutex);
        OpenDecoder();
        std::lock_guard<std::mutex> wait(renderMutex);
        running = true;
    }
    WriteLog("[Mirrorback] Finish Init", 3);
    if (!renderThread)
        renderThread = std::make_unique<std::thread>([this] { RenderThread(); });
}

bool MirrorbackDealer::OpenDecoder()
{
    if (!codec)
        codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        WriteLog("pCodec Created Failed.", 3);
        return false;
    }
    if (codecContext)
        return true;
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext) {
        WriteLog("pCodecCtx Created Failed.", 3);
        return false;
    }
    // A receiver may announce any size: the decoder refuses larger pictures before allocating.
    codecContext->max_pixels = static_cast<int64_t>(kMaxWidth) * kMaxHeight;
    codecContext->get_buffer2 = GetBuffer;
    codecContext->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // One frame out per packet in, and a buffer callback that need not be thread-safe.
    codecContext->thread_count = 1;
    codecContext->thread_type = 0;
    if (avcodec_open2(codecContext, codec, nullptr) < 0) {
        WriteLog("pCodecCtx open2 Failed.", 3);
        avcodec_free_context(&codecContext);
        return false;
    }
    openFailureLogged = false;
    return true;
}

int MirrorbackDealer::GetBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    if (!SizeAllowed(frame->width, frame->height))
        return AVERROR(EINVAL);
    return avcodec_default_get_buffer2(context, frame, flags);
}

void MirrorbackDealer::PushPacket(const unsigned char* data, int size, int timeStamp)
{
    std::lock_guard<std::mutex> push(pushMutex);
    {
        std::unique_lock<std::mutex> wait(renderMutex);
        if (decodedFrames.Count() >= kMaxWaitingFrames) {
            frameAvailable.notify_one();
            spaceAvailable.wait(wait, [this] { return !running || decodedFrames.Count() < kMaxWaitingFrames; });
        }
        if (!running && !prepared)
            return;
    }
    AVFrame* frame = Decode(data, size, timeStamp);
    if (!frame)
        return;
    std::lock_guard<std::mutex> wait(renderMutex);
    if (!running && !prepared) {
        av_frame_free(&frame);
        return;
    }
    // Before the start only the newest picture waits: it is the first one shown.
    if (!running)
        FreeWaitingFrames();
    if (!decodedFrames.TryEnqueue(frame)) {
        av_frame_free(&frame);
        return;
    }
    frameAvailable.notify_one();
}

AVFrame* MirrorbackDealer::Decode(const unsigned char* data, int size, int timeStamp)
{
    if (!data || size <= 0)
        return nullptr;
    if (!codecContext && !OpenDecoder()) {
        if (!openFailureLogged)
            WriteLog("[Mirrorback] No decoder, packets dropped.", 3);
        openFailureLogged = true;
        return nullptr;
    }
    // The decoder reads past the end of its input: a copy with zeroed padding.
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, size) < 0) {
        av_packet_free(&packet);
        return nullptr;
    }
    memcpy(packet->data, data, size);
    packet->pts = timeStamp;
    int sent = avcodec_send_packet(codecContext, packet);
    av_packet_free(&packet);
    if (sent < 0)
        return nullptr;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    if (avcodec_receive_frame(codecContext, frame) < 0 || !SizeAllowed(frame->width, frame->height)) {
        av_frame_free(&frame);
        return nullptr;
    }
    return frame;
}

void MirrorbackDealer::RenderThread()
{
    WriteLog("[Mirrorback] Thread Start.", 3);
    AttachWindow();
    std::unique_lock<std::mutex> wait(renderMutex);
    while (running) {
        AVFrame* frame = nullptr;
        if (!decodedFrames.TryDequeue(frame)) {
            spaceAvailable.notify_one();
            frameAvailable.wait(wait, [this] { return !running || decodedFrames.Count() > 0; });
            continue;
        }
        wait.unlock();
        spaceAvailable.notify_one();
        Render(frame);
        wait.lock();
    }
    wait.unlock();
    WriteLog("[Mirrorback] comsumer finish.", 3);
    DetachWindow();
}

bool MirrorbackDealer::AttachWindow()
{
    if (!InitSdlOnce()) {
        WriteLogFormat(3, "[SDL] Init Failed: %s", SDL_GetError());
        return false;
    }
    hostWindow = std::make_unique<kestro::platform::HostWindow>(nativeWindow.load());
    windowGone = !hostWindow->Size(&windowWidth, &windowHeight);
    WriteLog("[SDL] CreateWindowFrom.", 3);
    if (!window && !windowGone) {
        WriteLog("[SDL] screen is null now create.", 3);
        window = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(nativeWindow.load())));
        if (window)
            SDL_ShowWindow(window);
        else
            WriteLogFormat(3, "[SDL] CreateWindowFrom Failed: %s", SDL_GetError());
    }
    WriteLog("[SDL] Create Renderer.", 3);
    if (window && !renderer) {
        WriteLog("[SDL] Ready for render", 3);
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer)
            WriteLogFormat(3, "[SDL] CreateRenderer Failed: %s", SDL_GetError());
        WriteLog("[SDL] render Finish.", 3);
    }
    WriteLog("[SDL] Init Finish.", 3);
    return renderer != nullptr;
}

void MirrorbackDealer::DetachWindow()
{
    WriteLog("Free SDL.", 3);
    if (texture) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
        WriteLog("[SDL] Free Texture", 3);
    }
    textureWidth = textureHeight = 1;
    if (renderer) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        WriteLog("[SDL] Free Render", 3);
    }
    if (window) {
        // The host's own window stays.
        WriteLog("[SDL] Free Screen", 3);
        SDL_DestroyWindow(window);
        window = nullptr;
        WriteLog("[SDL] Free Screen Finish", 3);
    }
    sws_freeContext(scaler);
    scaler = nullptr;
    hostWindow.reset();
    windowGone = false;
}

void MirrorbackDealer::Render(AVFrame* frame)
{
    struct FrameFree {
        AVFrame*& frame;
        ~FrameFree() { av_frame_free(&frame); }
    } freeLater { frame };

    // A window destroyed by its owner: nothing to draw on until the next start.
    int nowWidth = 0, nowHeight = 0;
    if (!renderer)
        return;
    if (windowGone || !hostWindow->Size(&nowWidth, &nowHeight)) {
        if (!windowGone)
            WriteLog("[SDL] Host window gone, pictures dropped.", 3);
        windowGone = true;
        return;
    }
    // SDL does not follow a foreign window's size by itself.
    if (nowWidth != windowWidth || nowHeight != windowHeight) {
        windowWidth = nowWidth;
        windowHeight = nowHeight;
        SDL_SetWindowSize(window, nowWidth, nowHeight);
    }
    if (frame->width != textureWidth || frame->height != textureHeight) {
        WriteLog("[SDL] Change Screen Size.", 3);
        textureWidth = frame->width;
        textureHeight = frame->height;
        if (texture) {
            SDL_DestroyTexture(texture);
            texture = nullptr;
        }
    }

    if (!texture) {
        WriteLog("texture  is null should create", 3);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    textureWidth, textureHeight);
        if (!texture) {
            WriteLogFormat(3, "[SDL] CreateTexture Failed: %s", SDL_GetError());
            return;
        }
        WriteLog("texture  created", 3);
    }
    // One conversion, from whatever layout the decoder reports, straight into the texture in
    // the window's own pixel format: the software renderer then only copies.
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  frame->width, frame->height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
    void* pixels = nullptr;
    int pitch = 0;
    if (!scaler || SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) {
        WriteLog("[SDL] Update Texture Fail.", 3);
        return;
    }
    uint8_t* out[4] = { static_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr };
    int outPitch[4] = { pitch, 0, 0, 0 };
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, out, outPitch);
    SDL_UnlockTexture(texture);
    // The texture covers the whole window, so there is nothing to clear first.
    if (SDL_RenderCopy(renderer, texture, nullptr, nullptr) != 0)
        WriteLog("[SDL] SDL_RenderCopy Fail.", 3);
    SDL_RenderPresent(renderer);
    presentedFrames++;
    std::lock_guard<std::mutex> lock(hookMutex);
    if (presentedHook)
        presentedHook(presentedContext, static_cast<int>(frame->pts));
}

void MirrorbackDealer::FreeWaitingFrames()
{
    AVFrame* frame = nullptr;
    while (decodedFrames.TryDequeue(frame))
        av_frame_free(&frame);
}

void MirrorbackDealer::Release()
{
    {
        std::lock_guard<std::mutex> wait(renderMutex);
        running = false;
        prepared = false;
    }
    spaceAvailable.notify_all();
    frameAvailable.notify_all();
    if (renderThread) {
        renderThread->join();
        renderThread.reset();
    }
    // A push inside the decoder ends before the decoder goes.
    std::lock_guard<std::mutex> push(pushMutex);
    WriteLog("Free FFmpeg.", 3);
    avcodec_free_context(&codecContext);
    // Pictures of this mirror-back are never shown at the next.
    FreeWaitingFrames();
    nativeWindow = 0;
    WriteLog("Finish Free.", 3);
}
