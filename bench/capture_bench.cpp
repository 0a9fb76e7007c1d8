// Shares a 1920x1080 Xvfb screen with four kinds of content (still, scrolling text, video-like,
// and noise as a stress row) and prints, per content, the pipeline's frame rates, per-stage
// times, capture-to-packet and screen-to-wire latency, CPU per frame and per thread, and output
// bit rate; then the same share on the hardware encoder library's path (VA-API where a render
// node can encode H.264, else the library's software back-end); then runs ffmpeg's x11grab with
// libx264 on the same content from the same start (each tool gets a fresh painter) and prints
// its bit rate and the ratio of CPU per frame, its start-up left out. Both streams are decoded
// afterwards and compared with the painted frames (PSNR-Y); each frame carries its number, so
// a picture tells which frame it shows. The painter runs in a child process so that its CPU is
// not counted. Before the video-like row, the conversion alone. Then shares one 1280x720 window
// of the video-like content through Grabwin (XComposite), through XGetImage, and against
// ffmpeg's x11grab of the same area.
//
// On the window row, the X requests the pipeline sends per frame are counted at the server
// (RECORD), the painter's left out.
//
//   capture_bench [--seconds N] [--content still|text|video|noise|window] [--runs N]
//   (default 10 s per content and tool; --content runs that row alone, without the window row;
//   --runs repeats a moving row in one process, one line per run: the viewer's PSNR-Y of ours
//   and ffmpeg's and the painted frames no picture showed)
#include "BenchSupport.h"
#include "EngineSettings.h"
#include "IntelEncodeDLL.h"
#include "capture/GrabwinLoader.h"
#include "mirror/FrameConverter.h"
#include "mirror/WindowsMirror.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/record.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <dirent.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <ctime>
#include <unistd.h>
#include <vector>

// For the connection's resource mask; its min and max macros would shadow the standard ones.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

using bench::SelfCpuSeconds;
using bench::StopChild;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 30;
constexpr int kBitRate = 4000000;
constexpr double kWarmUpSeconds = 1.0;

enum class Content { Still, ScrollingText, VideoLike, Noise };
const char* ContentName(Content c)
{
    switch (c) {
    case Content::Still: return "still";
    case Content::ScrollingText: return "scrolling text";
    case Content::VideoLike: return "video-like (panning texture, moving object, mild noise)";
    case Content::Noise: return "noise: random 16x16 blocks every frame (stress, not codable at this rate)";
    }
    return "";
}
const char* ContentKey(Content c)
{
    switch (c) {
    case Content::Still: return "still";
    case Content::ScrollingText: return "text";
    case Content::VideoLike: return "video";
    case Content::Noise: return "noise";
    }
    return "";
}

// What the painter tells the benchmark: when each of its frames was on the screen (steady
// clock, after the X server had it), in memory shared with the painter's process.
constexpr long kMaxPaintedFrames = 1 << 16;
struct PaintLog {
    std::atomic<long> frames;
    int64_t shownUs[kMaxPaintedFrames];
};
PaintLog* paintLog = nullptr;

int64_t MicrosecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Every painted frame carries its number in 16 black or white 32x32 blocks at the top left,
// so a decoded picture tells which frame it shows (blocks of that size survive even the
// coarse quantiser of the noise row).
constexpr int kStampBits = 16;
constexpr int kStampBlock = 32;
constexpr uint32_t kStampOne = 0xffffff;
constexpr uint32_t kStampZero = 0x000000;

void Stamp(long frame, uint32_t* pixels, int stride)
{
    for (int bit = 0; bit < kStampBits; ++bit) {
        const uint32_t colour = (frame >> bit) & 1 ? kStampOne : kStampZero;
        for (int y = 0; y < kStampBlock; ++y)
            std::fill_n(pixels + static_cast<ptrdiff_t>(y) * stride + bit * kStampBlock, kStampBlock, colour);
    }
}

// The frame number of a decoded picture; -1 when a block is too near mid-grey to tell (at
// the noise row's quantiser black comes back near 75 and white near 175).
long ReadStamp(const AVFrame* picture)
{
    long frame = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        int sum = 0;
        constexpr int inset = kStampBlock / 4;
        for (int y = inset; y < kStampBlock - inset; ++y)
            for (int x = inset; x < kStampBlock - inset; ++x)
                sum += picture->data[0][y * picture->linesize[0] + bit * kStampBlock + x];
        const int mean = sum / ((kStampBlock - 2 * inset) * (kStampBlock - 2 * inset));
        if (mean > 110 && mean < 142)
            return -1;
        if (mean >= 142)
            frame |= 1L << bit;
    }
    return frame;
}

// The content, painted into memory from its frame number alone, so that the benchmark can
// paint again the frame a decoded picture shows. Scrolling text is drawn by the X server's
// font code and cannot be painted again here.
class Scene {
public:
    explicit Scene(Content content)
        : content(content)
    {
        if (content == Content::Still) {
            desktop.assign(static_cast<size_t>(kWidth) * kHeight, 0xf0f0f0);
            std::mt19937 random(42);
            for (int i = 0; i < 12; ++i) {
                const uint32_t colour = random() & 0xffffff;
                const int x0 = (i % 4) * 480 + 20, y0 = (i / 4) * 360 + 20;
                for (int y = y0; y < y0 + 320; ++y)
                    std::fill_n(desktop.data() + static_cast<size_t>(y) * kWidth + x0, 440, colour);
            }
        } else if (content == Content::VideoLike) {
            // A smooth texture twice the screen's width for the scene to pan across; periodic in
            // x over the width, so the pan wraps without a seam.
            const int width = 2 * kWidth;
            texture.resize(static_cast<size_t>(width) * kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < width; ++x) {
                    const double u = 2 * M_PI * x / kWidth;
                    const double t = std::sin(u * 3 + std::sin(y * 0.013) * 2) * std::cos(y * 0.021 + std::cos(u * 2));
                    const auto channel = [](double c) { return static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)); };
                    texture[static_cast<size_t>(y) * width + x] = channel(120 + 90 * t) << 16 |
                                                                  channel(110 + 70 * std::sin(u + y * 0.004)) << 8 |
                                                                  channel(100 - 80 * t);
                }
        }
    }

    bool InMemory() const { return content != Content::ScrollingText; }
    bool Moves() const { return content != Content::Still; }

    // Frame n, 0x00RRGGBB pixels of kWidth x kHeight, rows stride pixels apart.
    void Paint(long n, uint32_t* pixels, int stride) const
    {
        if (content == Content::Still) {
            for (int y = 0; y < kHeight; ++y)
                std::copy_n(desktop.data() + static_cast<size_t>(y) * kWidth, kWidth,
                            pixels + static_cast<ptrdiff_t>(y) * stride);
        } else if (content == Content::VideoLike) {
            // The texture pans 6 px per frame; a ball moves over it; a few hundred specks of noise.
            const int offset = static_cast<int>((n * 6) % kWidth);
            for (int y = 0; y < kHeight; ++y)
                std::copy_n(texture.data() + static_cast<size_t>(y) * 2 * kWidth + offset, kWidth,
                            pixels + static_cast<ptrdiff_t>(y) * stride);
            const double phase = (n + 1) * 0.05;
            const int cx = static_cast<int>(kWidth / 2 + 600 * std::sin(phase));
            const int cy = static_cast<int>(kHeight / 2 + 300 * std::sin(phase * 1.7));
            constexpr int radius = 90;
            for (int y = std::max(0, cy - radius); y < std::min(kHeight, cy + radius); ++y)
                for (int x = std::max(0, cx - radius); x < std::min(kWidth, cx + radius); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
                        pixels[static_cast<ptrdiff_t>(y) * stride + x] = 0xe8d040;
            std::mt19937 random(static_cast<uint32_t>(n) * 2654435761u + 1);
            for (int i = 0; i < 400; ++i) {
                const uint32_t shade = 0x60 + random() % 0x40;
                const int x = static_cast<int>(random() % (kWidth - 1)), y = static_cast<int>(random() % (kHeight - 1));
                for (int k = 0; k < 4; ++k)
                    pixels[static_cast<ptrdiff_t>(y + k / 2) * stride + x + k % 2] = shade << 16 | shade << 8 | shade;
            }
        } else if (content == Content::Noise) {
            // Every 16x16 block changes colour every frame.
            std::mt19937 random(static_cast<uint32_t>(n) + 1);
            for (int y = 0; y < kHeight; y += 16)
                for (int x = 0; x < kWidth; x += 16) {
                    const uint32_t colour = random() & 0xffffff;
                    for (int k = y; k < std::min(kHeight, y + 16); ++k)
                        std::fill_n(pixels + static_cast<ptrdiff_t>(k) * stride + x, 16, colour);
                }
        }
        Stamp(n, pixels, stride);
    }

private:
    Content content;
    std::vector<uint32_t> desktop;
    std::vector<uint32_t> texture;
};

void LogShown(long frame)
{
    paintLog->shownUs[frame] = MicrosecondsNow();
    paintLog->frames.store(frame + 1);
}

// A screen-sized 32-bit image in shared memory for a painter; the painter ends if there is none.
XImage* PainterImage(Display* display, XShmSegmentInfo* segment)
{
    const int screen = DefaultScreen(display);
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, segment, kWidth, kHeight);
    if (!image || image->bits_per_pixel != 32)
        _exit(1);
    segment->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    if (segment->shmid < 0)
        _exit(1);
    segment->shmaddr = image->data = static_cast<char*>(shmat(segment->shmid, nullptr, 0));
    segment->readOnly = False;
    if (!XShmAttach(display, segment))
        _exit(1);
    XSync(display, False);
    shmctl(segment->shmid, IPC_RMID, nullptr);
    return image;
}

// The painter of scenes painted in memory: each frame goes to the screen in one shared-memory
// request, so a grab sees a whole frame.
[[noreturn]] void PutFramesForever(Display* display, Window window, GC gc, const Scene& scene)
{
    XShmSegmentInfo segment{};
    XImage* image = PainterImage(display, &segment);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(image->data);
    const int stride = image->bytes_per_line / 4;
    const auto period = std::chrono::microseconds(1000000 / kFrameRate);
    auto next = Clock::now();
    for (long n = 0; n < kMaxPaintedFrames; ++n) {
        next += period;
        scene.Paint(n, pixels, stride);
        XShmPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight, False);
        XSync(display, False);
        LogShown(n);
        if (!scene.Moves())
            for (;;)
                pause();
        std::this_thread::sleep_until(next);
    }
    for (;;)
        pause();
}

// The content painter, in a child process with its own connection; runs until killed.
[[noreturn]] void PaintForever(Content content, const Scene& scene)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        _exit(1);
    const Window window = bench::MapPainterWindow(display, kWidth, kHeight);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSync(display, False);
    if (scene.InMemory())
        PutFramesForever(display, window, gc, scene);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (font)
        XSetFont(display, gc, font->fid);
    const int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    std::mt19937 random(42);
    const auto period = std::chrono::microseconds(1000000 / kFrameRate);
    auto next = Clock::now();
    const char* words[] = {"pipeline ", "capture ", "frame ", "encoder ", "receiver ", "screen ", "packet ", "share "};
    for (long line = 0; line < kMaxPaintedFrames; ++line) {
        next += period;
        // Scroll up by one text line per frame and write a new line at the bottom.
        XCopyArea(display, window, window, gc, 0, lineHeight, kWidth, kHeight - lineHeight, 0, 0);
        XSetForeground(display, gc, 0xf0f0f0);
        XFillRectangle(display, window, gc, 0, kHeight - lineHeight, kWidth, lineHeight);
        XSetForeground(display, gc, 0x101010);
        std::string text = std::to_string(line + 1) + ": ";
        while (text.size() < 300)
            text += words[random() % 8];
        XDrawString(display, window, gc, 8, kHeight - 4, text.c_str(), static_cast<int>(text.size()));
        for (int bit = 0; bit < kStampBits; ++bit) {
            XSetForeground(display, gc, (line >> bit) & 1 ? kStampOne : kStampZero);
            XFillRectangle(display, window, gc, bit * kStampBlock, 0, kStampBlock, kStampBlock);
        }
        XSync(display, False);
        LogShown(line);
        std::this_thread::sleep_until(next);
    }
    for (;;)
        pause();
}

constexpr int kWindowX = 100;
constexpr int kWindowY = 100;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

// One titled 1280x720 window showing the top left of the video-like scene (the screen's
// video row), over a still desktop; its id goes to fd. Runs until killed.
[[noreturn]] void PaintWindowForever(int fd)
{
    const Scene scene(Content::VideoLike);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        _exit(1);
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x304050;
    const Window desktop = XCreateWindow(display, root, 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, desktop);
    attributes.background_pixel = 0xf0f0f0;
    const Window window = XCreateWindow(display, root, kWindowX, kWindowY, kWindowWidth, kWindowHeight, 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                        &attributes);
    XStoreName(display, window, "capture_bench window");
    XMapRaised(display, window);
    XSync(display, False);
    const uint32_t id = static_cast<uint32_t>(window);
    if (write(fd, &id, sizeof id) != sizeof id)
        _exit(1);
    close(fd);
    GC gc = XCreateGC(display, window, 0, nullptr);
    // Each frame in one request, as a video player shows it.
    XShmSegmentInfo segment{};
    XImage* image = PainterImage(display, &segment);
    const auto period = std::chrono::microseconds(1000000 / kFrameRate);
    auto next = Clock::now();
    for (long n = 0;; ++n) {
        next += period;
        scene.Paint(n % kMaxPaintedFrames, reinterpret_cast<uint32_t*>(image->data), image->bytes_per_line / 4);
        XShmPutImage(display, window, gc, image, 0, 0, 0, 0, kWindowWidth, kWindowHeight, False);
        XSync(display, False);
        std::this_thread::sleep_until(next);
    }
}

pid_t StartWindowPainter(uint32_t* window)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PaintWindowForever(fds[1]);
    }
    close(fds[1]);
    if (read(fds[0], window, sizeof *window) != sizeof *window)
        *window = 0;
    close(fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return pid;
}

pid_t StartPainter(Content content, const Scene& scene)
{
    paintLog->frames.store(0);
    const pid_t pid = fork();
    if (pid == 0)
        PaintForever(content, scene);
    // Let the first picture reach the screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return pid;
}

struct Percentiles {
    double p50 = 0, p95 = 0;
};

Percentiles Of(std::vector<double> values)
{
    Percentiles p;
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    p.p50 = values[values.size() / 2];
    p.p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
    return p;
}

// One encoded picture of our stream: its bytes in the kept stream and when its last packet
// left the pipeline.
struct EncodedPicture {
    size_t offset = 0, size = 0;
    int64_t sentUs = 0;
    bool measured = false;
};

class Recorder : public MirrorObserver {
public:
    void OnFrameProduced(double grabMs, double convertMs) override
    {
        std::lock_guard lock(mutex);
        if (!measuring)
            return;
        ++framesIn;
        grab.push_back(grabMs);
        convert.push_back(convertMs);
    }
    void OnFrameEncoded(double encodeMs, double latencyMs, int bytes) override
    {
        std::lock_guard lock(mutex);
        // Called after the picture's packets went out, on the thread that sent them.
        if (keepStream && bytes > 0 && stream.size() > pictureStart) {
            pictures.push_back({pictureStart, stream.size() - pictureStart, lastPacketUs, measuring});
            pictureStart = stream.size();
        }
        if (!measuring)
            return;
        encode.push_back(encodeMs);
        if (bytes > 0) {
            ++framesOut;
            latency.push_back(latencyMs);
        }
    }
    void Packet(const unsigned char* data, int length)
    {
        const int64_t now = MicrosecondsNow();
        std::lock_guard lock(mutex);
        if (measuring) {
            outputBytes += length;
            ++packets;
        }
        if (keepStream) {
            stream.insert(stream.end(), data, data + length);
            lastPacketUs = now;
        }
    }
    void Begin()
    {
        std::lock_guard lock(mutex);
        measuring = true;
    }
    void End()
    {
        std::lock_guard lock(mutex);
        measuring = false;
    }

    std::mutex mutex;
    bool measuring = false;
    long framesIn = 0, framesOut = 0;
    long long outputBytes = 0;
    long packets = 0; // on the library's path one packet is one frame
    std::vector<double> grab, convert, encode, latency;
    // The whole stream from the start (a decoder needs its first key frame), by picture.
    bool keepStream = false;
    std::vector<uint8_t> stream;
    std::vector<EncodedPicture> pictures;
    size_t pictureStart = 0;
    int64_t lastPacketUs = 0;
};

// libavcodec's H.264 decoder, one picture out per picture in (low delay).
class Decoder {
public:
    Decoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!context)
            return;
        context->thread_count = 1;
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(context, codec, nullptr) < 0)
            avcodec_free_context(&context);
        parser = av_parser_init(AV_CODEC_ID_H264);
        packet = av_packet_alloc();
        picture = av_frame_alloc();
    }
    ~Decoder()
    {
        av_frame_free(&picture);
        av_packet_free(&packet);
        if (parser)
            av_parser_close(parser);
        avcodec_free_context(&context);
    }
    bool Ready() const { return context && parser && packet && picture; }

    // One whole picture's bytes.
    template <typename OnPicture>
    void DecodePicture(const uint8_t* data, size_t size, OnPicture onPicture)
    {
        packet->data = const_cast<uint8_t*>(data);
        packet->size = static_cast<int>(size);
        Send(packet, onPicture);
    }
    // A stream of pictures, split by the parser; then the decoder is drained.
    template <typename OnPicture>
    void DecodeStream(const uint8_t* data, size_t size, OnPicture onPicture)
    {
        while (size > 0) {
            uint8_t* out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, context, &out, &outSize, data, static_cast<int>(size),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0)
                break;
            data += used;
            size -= static_cast<size_t>(used);
            if (outSize > 0)
                DecodePicture(out, static_cast<size_t>(outSize), onPicture);
        }
        uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0)
            DecodePicture(out, static_cast<size_t>(outSize), onPicture);
        Send(nullptr, onPicture);
    }

private:
    template <typename OnPicture>
    void Send(const AVPacket* in, OnPicture onPicture)
    {
        if (avcodec_send_packet(context, in) < 0)
            return;
        while (avcodec_receive_frame(context, picture) == 0) {
            onPicture(picture);
            av_frame_unref(picture);
        }
    }

    AVCodecContext* context = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
};

// PSNR-Y of what a viewer of the stream saw: each painted frame from the first picture's to the
// last picture's against the latest picture that showed it or an earlier frame (so a skipped
// frame counts as a repeat of the picture before it). The reference is the painted frame in
// BT.601 limited-range luma (as the encoders get it), scaled to the coded size with Lanczos
// when that differs.
class QualityMeter {
public:
    explicit QualityMeter(const Scene& scene)
        : scene(scene)
    {
    }
    ~QualityMeter() { sws_freeContext(scaler); }

    // The pictures in decoding order, with the frame they show (ReadStamp).
    void Add(const AVFrame* picture, long frame)
    {
        if (frame < 0 || frame < shownFrame) {
            ++unreadable;
            return;
        }
        if (!shown.empty()) {
            for (long n = shownFrame; n < frame; ++n)
                AddFrame(n);
            if (frame > shownFrame)
                missed += frame - shownFrame - 1;
        }
        width = picture->width;
        height = picture->height;
        shown.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(shown.data() + static_cast<size_t>(y) * width, picture->data[0] + y * picture->linesize[0],
                        static_cast<size_t>(width));
        shownFrame = frame;
        ++pictures;
    }
    // The figures, once every picture was added.
    void Finish()
    {
        if (!shown.empty())
            AddFrame(shownFrame);
    }
    double Psnr() const { return PsnrOf(squaredError, frames); }
    // Of each picture against its own frame only, repeats left out: the encoder's quality.
    double PicturePsnr() const { return PsnrOf(pictureError, pictureFrames); }
    long Frames() const { return frames; }
    long Pictures() const { return pictures; }
    long Unreadable() const { return unreadable; }
    // Painted frames between the first picture and the last that no picture showed.
    long Missed() const { return missed; }

private:
    static double PsnrOf(double error, long count)
    {
        if (count == 0)
            return 0;
        const double mse = error / count;
        return mse > 0 ? std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse)) : 99.0;
    }
    void AddFrame(long n)
    {
        MakeReference(n);
        double sum = 0;
        const size_t count = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < count; ++i) {
            const int d = static_cast<int>(shown[i]) - static_cast<int>(reference[i]);
            sum += d * d;
        }
        squaredError += sum / count;
        ++frames;
        if (n == shownFrame) {
            pictureError += sum / count;
            ++pictureFrames;
        }
    }
    void MakeReference(long n)
    {
        if (referenceFrame == n && referenceWidth == width && referenceHeight == height)
            return;
        pixels.resize(static_cast<size_t>(kWidth) * kHeight);
        scene.Paint(n, pixels.data(), kWidth);
        luma.resize(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint32_t p = pixels[i];
            const double y = 16 + (65.481 * ((p >> 16) & 0xff) + 128.553 * ((p >> 8) & 0xff) + 24.966 * (p & 0xff)) / 255;
            luma[i] = static_cast<uint8_t>(std::lround(y));
        }
        reference.resize(static_cast<size_t>(width) * height);
        if (width == kWidth && height == kHeight) {
            reference = luma;
        } else {
            scaler = sws_getCachedContext(scaler, kWidth, kHeight, AV_PIX_FMT_GRAY8, width, height, AV_PIX_FMT_GRAY8,
                                          SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
            const uint8_t* source[1] = {luma.data()};
            const int sourceStride[1] = {kWidth};
            uint8_t* target[1] = {reference.data()};
            const int targetStride[1] = {width};
            sws_scale(scaler, source, sourceStride, 0, kHeight, target, targetStride);
        }
        referenceFrame = n;
        referenceWidth = width;
        referenceHeight = height;
    }

    const Scene& scene;
    std::vector<uint8_t> shown;
    long shownFrame = -1;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> luma, reference;
    long referenceFrame = -1;
    int referenceWidth = 0, referenceHeight = 0;
    SwsContext* scaler = nullptr;
    double squaredError = 0, pictureError = 0;
    long frames = 0, pictureFrames = 0, pictures = 0, unreadable = 0, missed = 0;
};

struct StreamFigures {
    bool decoded = false;
    double psnr = 0;        // 0: no reference
    double picturePsnr = 0; // the pictures alone, repeats left out
    long frames = 0, pictures = 0, unreadable = 0, missed = 0;
    Percentiles screenToWire;

    void TakeQuality(QualityMeter& meter)
    {
        meter.Finish();
        psnr = meter.Psnr();
        picturePsnr = meter.PicturePsnr();
        frames = meter.Frames();
        pictures = meter.Pictures();
        unreadable = meter.Unreadable();
        missed = meter.Missed();
    }
};

// Our kept stream: PSNR-Y of the measured pictures and, from each picture's frame number,
// the time from the frame being on the screen to the picture's last packet leaving.
StreamFigures AnalyseOurs(const Recorder& recorder, const Scene& scene)
{
    StreamFigures figures;
    Decoder decoder;
    if (!decoder.Ready())
        return figures;
    QualityMeter meter(scene);
    std::vector<double> latency;
    const long painted = paintLog->frames.load();
    for (const EncodedPicture& encoded : recorder.pictures)
        decoder.DecodePicture(recorder.stream.data() + encoded.offset, encoded.size, [&](const AVFrame* picture) {
            if (!encoded.measured)
                return;
            const long frame = ReadStamp(picture);
            const bool known = frame >= 0 && frame < painted;
            if (known)
                latency.push_back((encoded.sentUs - paintLog->shownUs[frame]) / 1000.0);
            if (scene.InMemory())
                meter.Add(picture, known ? frame : -1);
            else if (!known)
                ++figures.unreadable;
            else
                ++figures.pictures;
        });
    figures.decoded = true;
    figures.screenToWire = Of(latency);
    if (scene.InMemory())
        figures.TakeQuality(meter);
    return figures;
}

// ffmpeg's stream: PSNR-Y of the pictures it wrote while it was measured.
StreamFigures AnalyseFfmpeg(const bench::FfmpegFigures& ffmpeg, const Scene& scene)
{
    StreamFigures figures;
    if (ffmpeg.streamPath.empty())
        return figures;
    std::vector<uint8_t> stream;
    if (FILE* file = std::fopen(ffmpeg.streamPath.c_str(), "rb")) {
        uint8_t buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            stream.insert(stream.end(), buffer, buffer + n);
        std::fclose(file);
    }
    unlink(ffmpeg.streamPath.c_str());
    Decoder decoder;
    if (!decoder.Ready() || stream.empty() || !scene.InMemory())
        return figures;
    QualityMeter meter(scene);
    const long painted = paintLog->frames.load();
    long index = 0;
    decoder.DecodeStream(stream.data(), stream.size(), [&](const AVFrame* picture) {
        const long at = index++;
        if (at < ffmpeg.firstCountedFrame || at >= ffmpeg.firstCountedFrame + ffmpeg.frames)
            return;
        const long frame = ReadStamp(picture);
        meter.Add(picture, frame >= 0 && frame < painted ? frame : -1);
    });
    figures.decoded = true;
    figures.TakeQuality(meter);
    return figures;
}

struct Parameters : UserVideoParameters {
    int UserWidth() const override { return kWidth; }
    int UserHeight() const override { return kHeight; }
    int UserBitRate() const override { return kBitRate; }
};

// CPU seconds of each thread of this process by id, with its name.
std::map<int, std::pair<std::string, double>> ThreadCpu()
{
    std::map<int, std::pair<std::string, double>> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            continue;
        char line[1024] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[n] = 0;
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        unsigned long utime = 0, stime = 0;
        if (!open || !close ||
            std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            continue;
        threads[tid] = {std::string(open + 1, close), static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK)};
    }
    closedir(tasks);
    return threads;
}

struct OurFigures {
    double seconds = 0, cpu = 0;
    Recorder recorder;
    std::vector<std::pair<std::string, double>> threads; // name, CPU seconds while measured
};

// The hardware path hands packets to the first callback of the process: every run's packets
// go through this one, to the run being measured.
std::atomic<Recorder*> activeRecorder{nullptr};

void CountPacket(const unsigned char* data, int length)
{
    if (Recorder* recorder = activeRecorder.load())
        recorder->Packet(data, length);
}

// Counts the requests of every client but one (the painter) at the server, while measuring.
class RequestCounter {
public:
    explicit RequestCounter(uint32_t painterWindow)
        : control(XOpenDisplay(nullptr)), data(XOpenDisplay(nullptr))
    {
        int major = 0, minor = 0;
        if (!control || !data || !XRecordQueryVersion(control, &major, &minor))
            return;
        painterBase = painterWindow & ~static_cast<uint32_t>(reinterpret_cast<_XDisplay*>(control)->resource_mask);
        XRecordRange* range = XRecordAllocRange();
        range->core_requests = {1, 127};
        range->ext_requests = {{128, 255}, {0, 255}};
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control, False);
        if (context)
            thread = std::thread([this] { XRecordEnableContext(data, context, &RequestCounter::Intercept,
                                                                reinterpret_cast<XPointer>(this)); });
    }
    ~RequestCounter()
    {
        if (context) {
            XRecordDisableContext(control, context);
            XSync(control, False);
        }
        if (thread.joinable())
            thread.join();
        if (context)
            XRecordFreeContext(control, context);
        if (data)
            XCloseDisplay(data);
        if (control)
            XCloseDisplay(control);
    }
    bool Ok() const { return context != 0; }
    void Measure(bool on) { measuring = on; }
    long Count() const { return count.load(); }

private:
    static void Intercept(XPointer self, XRecordInterceptData* record)
    {
        auto* counter = reinterpret_cast<RequestCounter*>(self);
        if (record->category == XRecordFromClient && counter->measuring && record->id_base != counter->painterBase)
            ++counter->count;
        XRecordFreeData(record);
    }

    Display* control;
    Display* data;
    XRecordContext context = 0;
    uint32_t painterBase = 0;
    std::atomic<bool> measuring{false};
    std::atomic<long> count{0};
    std::thread thread;
};

// hardware: the share takes the hardware encoder library's path. window 0 shares the primary
// screen; else that window.
void RunOurs(double seconds, bool hardware, OurFigures* figures, uint32_t window = 0,
             RequestCounter* requests = nullptr)
{
    StoreEncodeMode(hardware ? 2 : -1);
    figures->recorder.keepStream = !hardware && !window;
    activeRecorder = &figures->recorder;
    Parameters parameters;
    WindowsMirror mirror;
    mirror.SetWatcherEnabled(false);
    mirror.SetUserParameterSource(&parameters);
    mirror.SetObserver(&figures->recorder);
    mirror.SetPacketCallback(&CountPacket);
    mirror.SetEncoderParameters(kWidth, kHeight, static_cast<float>(kFrameRate), 5, kBitRate);
    if (window) {
        mirror.SetShareType(RIVECAST_SHARE_WINDOW);
        mirror.SetTargetWindow(window);
        mirror.StartGrabwinCapture();
    } else {
        mirror.SetShareType(RIVECAST_SHARE_PRIMARY);
    }
    mirror.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    const double cpuStart = SelfCpuSeconds();
    const auto threadsStart = ThreadCpu();
    const auto start = Clock::now();
    figures->recorder.Begin();
    if (requests)
        requests->Measure(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (requests)
        requests->Measure(false);
    figures->recorder.End();
    figures->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures->cpu = SelfCpuSeconds() - cpuStart;
    for (const auto& [tid, thread] : ThreadCpu()) {
        const auto before = threadsStart.find(tid);
        const double used = thread.second - (before == threadsStart.end() ? 0 : before->second.second);
        if (used > 0.005 * seconds)
            figures->threads.emplace_back(thread.first, used);
    }
    std::sort(figures->threads.begin(), figures->threads.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    mirror.Stop();
    mirror.StopGrabwinCapture();
    activeRecorder = nullptr;
}

// The library's back-end: VA-API when a render node can encode, else its software one.
std::string ChooseLibraryBackend()
{
    char backend[256], encoder[256], device[256], version[256];
    if (IntelSdkEncode_Init(backend, encoder, device, version) < 0) {
        setenv("KESTRO_HWENC_BACKEND", "software", 1);
        if (IntelSdkEncode_Init(backend, encoder, device, version) < 0)
            return {};
    }
    return std::string(encoder) + (device[0] ? std::string(" on ") + device : std::string());
}

// requests: the X requests counted while measuring, negative when not counted.
void PrintOurs(const char* name, const OurFigures& ours, long requests)
{
    const Recorder& r = ours.recorder;
    const double cpuPerFrame = r.framesOut ? ours.cpu / r.framesOut : 0;
    std::printf("  %-10s: frames in %.1f/s, out %.1f/s (skipped by the encoder %.1f/s), grab p50 %.2f ms, CPU %.0f%% of a core = "
                "%.2f ms per frame out",
                name, r.framesIn / ours.seconds, r.framesOut / ours.seconds, (r.framesIn - r.framesOut) / ours.seconds, Of(r.grab).p50,
                100 * ours.cpu / ours.seconds, cpuPerFrame * 1000);
    if (requests >= 0 && r.framesIn > 0)
        std::printf(", X requests %.1f per frame in", static_cast<double>(requests) / r.framesIn);
    std::printf("\n");
}

// The conversion alone on video-like frames, as the pipeline does it at 1080p (to 1072 rows):
// CPU of this thread per frame. Eight different frames in turn (64 MB), so the source comes
// from memory as a fresh grab's does, not from the cache.
Percentiles ConversionAlone(const Scene& scene)
{
    constexpr int kSources = 8;
    std::vector<uint32_t> sources(static_cast<size_t>(kSources) * kWidth * kHeight);
    for (int i = 0; i < kSources; ++i)
        scene.Paint(i * 11, sources.data() + static_cast<size_t>(i) * kWidth * kHeight, kWidth);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = 1072;
    std::vector<double> cpu;
    if (av_frame_get_buffer(frame, 32) == 0) {
        FrameConverter converter;
        const auto threadCpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return t.tv_sec + t.tv_nsec / 1e9;
        };
        for (int i = 0; i < 40 + 240; ++i) {
            const auto* source =
                reinterpret_cast<const uint8_t*>(sources.data() + static_cast<size_t>(i % kSources) * kWidth * kHeight);
            const double before = threadCpu();
            converter.Convert(source, kWidth, kHeight, kWidth * 4, frame);
            if (i >= 40)
                cpu.push_back((threadCpu() - before) * 1000);
        }
    }
    av_frame_free(&frame);
    return Of(cpu);
}

// One 1280x720 window of changing content: Grabwin (XComposite), XGetImage, ffmpeg x11grab.
void WindowRow(double seconds)
{
    uint32_t window = 0;
    const pid_t painter = StartWindowPainter(&window);
    if (!window) {
        StopChild(painter);
        std::printf("== window share ==\n  the window painter did not start\n\n");
        return;
    }
    OurFigures composite;
    RequestCounter compositeRequests(window);
    RunOurs(seconds, false, &composite, window, &compositeRequests);
    SetGrabwinLibraryName("libGrabwin-absent.so");
    OurFigures getImage;
    RequestCounter getImageRequests(window);
    RunOurs(seconds, false, &getImage, window, &getImageRequests);
    SetGrabwinLibraryName("libGrabwin.so");
    const bench::FfmpegFigures ffmpeg =
        bench::RunFfmpeg(seconds, kWindowWidth, kWindowHeight, kBitRate, kWindowX, kWindowY);
    StopChild(painter);
    std::printf("== window share: %dx%d window, full motion ==\n", kWindowWidth, kWindowHeight);
    PrintOurs("XComposite", composite, compositeRequests.Ok() ? compositeRequests.Count() : -1);
    PrintOurs("XGetImage", getImage, getImageRequests.Ok() ? getImageRequests.Count() : -1);
    const auto perFrame = [](const OurFigures& f) {
        return f.recorder.framesOut ? f.cpu / f.recorder.framesOut : 0.0;
    };
    if (ffmpeg.ran) {
        const double ffmpegPerFrame = ffmpeg.cpu / ffmpeg.frames;
        std::printf("  ffmpeg    : %ld frames in %.1f s (%.1f/s), CPU %.2f s = %.2f ms per frame\n", ffmpeg.frames,
                    ffmpeg.seconds, ffmpeg.frames / ffmpeg.seconds, ffmpeg.cpu, ffmpegPerFrame * 1000);
        std::printf("  CPU per frame against ffmpeg's: XComposite %.2f, XGetImage %.2f\n\n",
                    perFrame(composite) / ffmpegPerFrame, perFrame(getImage) / ffmpegPerFrame);
    } else {
        std::printf("  ffmpeg    : did not run (is the ffmpeg package installed?)\n\n");
    }
}

// Our share's figures for one content row.
void PrintOursRow(Content content, const OurFigures& ours, const StreamFigures& oursStream, const Scene& scene)
{
    const Recorder& r = ours.recorder;
    const Percentiles grab = Of(r.grab), convert = Of(r.convert), encode = Of(r.encode), latency = Of(r.latency);
    const double cpuPerFrame = r.framesOut ? ours.cpu / r.framesOut : 0;
    const double cpuPerFrameIn = r.framesIn ? ours.cpu / r.framesIn : 0;
    std::printf("== %s ==\n", ContentName(content));
    std::printf("  ours   : frames in %.1f/s, out %.1f/s (the rest came back from the encoder as skipped)\n",
                r.framesIn / ours.seconds, r.framesOut / ours.seconds);
    std::printf("           grab (with the wait for a change) p50 %6.2f ms  p95 %6.2f ms\n", grab.p50, grab.p95);
    std::printf("           convert p50 %6.2f ms  p95 %6.2f ms\n", convert.p50, convert.p95);
    std::printf("           encode  p50 %6.2f ms  p95 %6.2f ms\n", encode.p50, encode.p95);
    std::printf("           capture-to-packet p50 %6.2f ms  p95 %6.2f ms (from the end of the grab)\n", latency.p50,
                latency.p95);
    if (!oursStream.decoded)
        std::printf("           stream not decoded (no H.264 decoder)\n");
    else if (scene.Moves())
        std::printf("           screen-to-wire p50 %6.2f ms  p95 %6.2f ms (frame on the screen to its last "
                    "packet out)\n",
                    oursStream.screenToWire.p50, oursStream.screenToWire.p95);
    std::printf("           CPU %.2f s in %.1f s (%.0f%% of a core) = %.2f ms per frame out, %.2f ms per frame in\n",
                ours.cpu, ours.seconds, 100 * ours.cpu / ours.seconds, cpuPerFrame * 1000, cpuPerFrameIn * 1000);
    std::printf("           output %.2f Mbit/s against %.2f configured (%.0f%%)\n",
                r.outputBytes * 8 / ours.seconds / 1e6, kBitRate / 1e6,
                100.0 * r.outputBytes * 8 / ours.seconds / kBitRate);
    std::printf("           per thread:");
    for (const auto& [name, used] : ours.threads)
        std::printf(" %s %.0f%%", name.c_str(), 100 * used / ours.seconds);
    std::printf(" (of a core)\n");
}

// The library's and ffmpeg's figures for one content row, and ours against ffmpeg's.
void PrintOthersRow(const std::string& libraryBackend, const OurFigures& ours, const OurFigures& library,
                    const bench::FfmpegFigures& ffmpeg, const StreamFigures& oursStream,
                    const StreamFigures& ffmpegStream, const Scene& scene)
{
    const Recorder& r = ours.recorder;
    const double cpuPerFrame = r.framesOut ? ours.cpu / r.framesOut : 0;
    const double cpuPerFrameIn = r.framesIn ? ours.cpu / r.framesIn : 0;
    const long libraryFrames = library.recorder.packets;
    if (libraryBackend.empty()) {
        std::printf("  library: no back-end (neither VA-API nor libx264)\n");
    } else {
        const double libraryPerFrame = libraryFrames ? library.cpu / libraryFrames : 0;
        std::printf("  library: %s: frames out %.1f/s, CPU %.2f s (%.0f%% of a core) = %.2f ms per frame, "
                    "output %.2f Mbit/s\n",
                    libraryBackend.c_str(), libraryFrames / library.seconds, library.cpu,
                    100 * library.cpu / library.seconds, libraryPerFrame * 1000,
                    library.recorder.outputBytes * 8 / library.seconds / 1e6);
    }
    if (ffmpeg.ran) {
        const double ffmpegPerFrame = ffmpeg.cpu / ffmpeg.frames;
        std::printf("  ffmpeg : %ld frames in %.1f s (%.1f/s), CPU %.2f s = %.2f ms per frame, output %.2f Mbit/s "
                    "(start-up and first %.0f s not counted)\n",
                    ffmpeg.frames, ffmpeg.seconds, ffmpeg.frames / ffmpeg.seconds, ffmpeg.cpu,
                    ffmpegPerFrame * 1000, ffmpeg.bitRate / 1e6, kWarmUpSeconds);
        if (scene.InMemory() && oursStream.decoded && ffmpegStream.decoded) {
            const auto describe = [](const StreamFigures& f) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "%.2f dB (%ld frames painted, %ld pictures, %ld unreadable; pictures alone %.2f dB)",
                              f.psnr, f.frames, f.pictures, f.unreadable, f.picturePsnr);
                return std::string(text);
            };
            std::printf("  PSNR-Y of what each delivered, against the painted frames (a frame without a picture "
                        "counts as a repeat):\n           ours %s\n           ffmpeg %s\n",
                        describe(oursStream).c_str(), describe(ffmpegStream).c_str());
        } else if (!scene.InMemory()) {
            std::printf("  PSNR-Y: not measured (text drawn by the X server's fonts is not painted again here)\n");
        }
        std::printf("  CPU per frame, ours / ffmpeg's: %.2f (per frame in: %.2f); CPU per second: %.2f\n\n",
                    cpuPerFrame / ffmpegPerFrame, cpuPerFrameIn / ffmpegPerFrame,
                    (ours.cpu / ours.seconds) / (ffmpeg.cpu / ffmpeg.seconds));
    } else {
        std::printf("  ffmpeg : did not run (is the ffmpeg package installed?)\n\n");
    }
}

// Ours, the library's path when asked, and ffmpeg's on one content. Each tool gets a fresh
// painter: the same content from the same start, so the tools see the same phase of it.
struct RowRun {
    OurFigures ours, library;
    bench::FfmpegFigures ffmpeg;
    StreamFigures oursStream, ffmpegStream;
};

void RunRow(Content content, const Scene& scene, double seconds, bool withLibrary, RowRun* run)
{
    pid_t painter = StartPainter(content, scene);
    RunOurs(seconds, false, &run->ours);
    StopChild(painter);
    run->oursStream = AnalyseOurs(run->ours.recorder, scene);
    if (withLibrary) {
        painter = StartPainter(content, scene);
        RunOurs(seconds, true, &run->library);
        StopChild(painter);
    }
    painter = StartPainter(content, scene);
    run->ffmpeg = bench::RunFfmpeg(seconds, kWidth, kHeight, kBitRate, 0, 0, kWarmUpSeconds, true);
    StopChild(painter);
    run->ffmpegStream = AnalyseFfmpeg(run->ffmpeg, scene);
}

// One content row: ours, the library's path and ffmpeg, each with a fresh painter.
void ContentRow(Content content, double seconds, const std::string& libraryBackend)
{
    const Scene scene(content);
    if (content == Content::VideoLike) {
        const Percentiles conversion = ConversionAlone(scene);
        std::printf("== conversion alone, 1920x1080 -> 1920x1072 video-like frames from memory ==\n"
                    "  CPU per frame p50 %.2f ms  p95 %.2f ms\n\n",
                    conversion.p50, conversion.p95);
    }
    RowRun run;
    RunRow(content, scene, seconds, !libraryBackend.empty(), &run);
    PrintOursRow(content, run.ours, run.oursStream, scene);
    PrintOthersRow(libraryBackend, run.ours, run.library, run.ffmpeg, run.oursStream, run.ffmpegStream, scene);
    std::fflush(stdout);
}

// The same content row again and again in one process, ours and ffmpeg's each from a fresh
// painter: the viewer's PSNR-Y of both and the painted frames no picture showed, per run.
void RepeatedRuns(Content content, double seconds, int runs)
{
    const Scene scene(content);
    std::printf("== %s, %d runs ==\n", ContentName(content), runs);
    std::printf("  %3s  %10s %11s %14s %16s %18s\n", "run", "ours dB", "ffmpeg dB", "ours missed", "ffmpeg missed",
                "screen-to-wire p50");
    int withMissed = 0, belowFfmpeg = 0;
    std::vector<double> latencies;
    for (int number = 1; number <= runs; ++number) {
        RowRun run;
        RunRow(content, scene, seconds, false, &run);
        std::printf("  %3d  %10.2f %11.2f %14ld %16ld %15.2f ms\n", number, run.oursStream.psnr, run.ffmpegStream.psnr,
                    run.oursStream.missed, run.ffmpegStream.missed, run.oursStream.screenToWire.p50);
        std::fflush(stdout);
        withMissed += run.oursStream.missed > 0;
        belowFfmpeg += run.oursStream.psnr < run.ffmpegStream.psnr;
        latencies.push_back(run.oursStream.screenToWire.p50);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("  runs with a painted frame never grabbed: %d of %d; ours below ffmpeg's PSNR-Y: %d of %d; "
                "screen-to-wire p50 %.2f to %.2f ms\n\n",
                withMissed, runs, belowFfmpeg, runs, latencies.front(), latencies.back());
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    std::string only; // one content row, no window row
    int runs = 1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (std::strcmp(argv[i], "--content") == 0)
            only = argv[i + 1];
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    // Forked before any thread starts, so the children are plain copies of this process.
    const pid_t xvfb = bench::StartXvfb(kWidth, kHeight);
    if (xvfb < 0) {
        std::fprintf(stderr, "capture_bench: Xvfb did not start\n");
        return 1;
    }
    std::printf("capture_bench: %dx%d Xvfb on %s, %d frames/s, %.1f Mbit/s configured, %.0f s per run "
                "(first %.0f s of ours not counted)\n\n",
                kWidth, kHeight, std::getenv("DISPLAY"), kFrameRate, kBitRate / 1e6, seconds, kWarmUpSeconds);
    const std::string libraryBackend = ChooseLibraryBackend();
    paintLog = static_cast<PaintLog*>(
        mmap(nullptr, sizeof(PaintLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (paintLog == MAP_FAILED) {
        std::fprintf(stderr, "capture_bench: no shared memory for the painter's log\n");
        return 1;
    }
    const Content contents[] = {Content::Still, Content::ScrollingText, Content::VideoLike, Content::Noise};
    if (runs > 1) {
        for (Content content : contents)
            if (only == ContentKey(content) && Scene(content).InMemory() && Scene(content).Moves())
                RepeatedRuns(content, seconds, runs);
        std::fflush(stdout);
        StopChild(xvfb);
        _exit(0);
    }
    for (Content content : contents)
        if (only.empty() || only == ContentKey(content))
            ContentRow(content, seconds, libraryBackend);
    if (only.empty() || only == "window")
        WindowRow(seconds);
    std::fflush(stdout);
    StopChild(xvfb);
    // The engine keeps X connections open for the life of the process; with the server gone,
    // closing them at exit would only report the broken connections.
    _exit(0);
}
