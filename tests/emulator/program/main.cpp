// kestro-test-receiver: a receiver to cast to, on this machine. It answers Kestro's search, takes
// the connection and the share, and shows the picture and the sound's level in a window.
#include "ReceiverWindow.h"
#include "TestReceiver.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using kestro::emu::Clock;

constexpr float kLevelFall = 0.92f; // per drawn frame, so a peak fades over about half a second

void Usage(FILE* out)
{
    std::fprintf(out,
                 "usage: kestro-test-receiver [--password DIGITS] [--mirror-back]\n"
                 "Answers as \"Kestro test receiver\" on 10.213.0.2 (inside tools/sandbox.sh).\n"
                 "  --password DIGITS  ask senders for this password (1 to 11 digits)\n"
                 "  --mirror-back      offer mirror-back and play a test pattern back\n");
}

bool Digits(const std::string& text)
{
    return !text.empty() && text.size() <= 11
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool ParseOptions(int argc, char** argv, kestro::emu::TestReceiverOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--password" && hasValue && Digits(argv[i + 1]))
            options.password = argv[++i];
        else if (arg == "--mirror-back")
            options.mirrorBack = true;
        else
            return false;
    }
    return true;
}

// Frame and bit rate once the sender's pictures arrive (a still screen sends about one a second).
std::string Title(const std::string& name, const std::string& sender, bool showing, double frameRate, double megabits)
{
    if (sender.empty())
        return name + ": waiting for a sender";
    char text[160];
    if (!showing)
        std::snprintf(text, sizeof text, "%s: %s connected", name.c_str(), sender.c_str());
    else
        std::snprintf(text, sizeof text, "%s: %s, %.1f frames/s, %.2f Mbit/s", name.c_str(), sender.c_str(),
                      frameRate, megabits);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    kestro::emu::TestReceiverOptions options;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (!ParseOptions(argc, argv, options)) {
        Usage(stderr);
        return 2;
    }
    kestro::emu::TestReceiver receiver(options);
    if (!receiver.ok()) {
        std::fprintf(stderr, "kestro-test-receiver: cannot listen on %s (is another receiver running there?)\n",
                     options.address.c_str());
        return 1;
    }
    // SDL turns SIGINT and SIGTERM into a quit event.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "kestro-test-receiver: no display: %s\n", SDL_GetError());
        return 1;
    }
    int status = 0;
    {
        kestro::emu::ReceiverWindow window(Title(options.name, {}, false, 0, 0), 960, 540);
        if (!window.ok()) {
            std::fprintf(stderr, "kestro-test-receiver: no window: %s\n", SDL_GetError());
            status = 1;
        }
        std::printf("%s listening on %s%s%s\n", options.name.c_str(), options.address.c_str(),
                    options.password.empty() ? "" : ", password required", options.mirrorBack ? ", mirror-back" : "");
        std::fflush(stdout);

        std::string sender;
        size_t picturesAtConnect = 0;
        float shownLevel = 0.0f;
        size_t pictures = receiver.picturesDecoded();
        uint64_t bytes = receiver.videoBytes();
        auto countedAt = Clock::now();
        bool quit = status != 0;
        while (!quit) {
            SDL_Event event;
            bool redraw = false;
            if (SDL_WaitEventTimeout(&event, 15)) {
                do {
                    quit = quit || event.type == SDL_QUIT;
                    redraw = redraw || event.type == SDL_WINDOWEVENT;
                } while (SDL_PollEvent(&event));
            }
            if (auto picture = receiver.takePicture()) {
                window.show(*picture);
                redraw = true;
            }
            const float level = std::max(receiver.level().takePeak(), shownLevel * kLevelFall);
            redraw = redraw || level != shownLevel;
            shownLevel = level < 0.002f ? 0.0f : level;
            if (redraw)
                window.render(shownLevel);

            const auto now = Clock::now();
            if (now - countedAt >= std::chrono::seconds(1)) {
                const double seconds = std::chrono::duration<double>(now - countedAt).count();
                const size_t nowPictures = receiver.picturesDecoded();
                const uint64_t nowBytes = receiver.videoBytes();
                const std::string nowSender = receiver.sender();
                if (nowSender != sender) {
                    std::printf(nowSender.empty() ? "sender %s disconnected\n" : "sender %s connected\n",
                                (nowSender.empty() ? sender : nowSender).c_str());
                    std::fflush(stdout);
                    sender = nowSender;
                    picturesAtConnect = nowPictures;
                }
                window.setTitle(Title(options.name, sender, nowPictures > picturesAtConnect, (nowPictures - pictures) / seconds,
                                      (nowBytes - bytes) * 8.0 / seconds / 1e6));
                pictures = nowPictures;
                bytes = nowBytes;
                countedAt = now;
            }
        }
    }
    SDL_Quit();
    return status;
}
