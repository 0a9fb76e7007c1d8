// The test receiver's screen: an SDL2 window that shows the newest decoded picture scaled to fit
// (black bars keep its shape), a bar along the bottom for the sound's level, and the state, frame
// rate and bit rate in its title.
#pragma once

#include "VideoReceiver.h"

#include <string>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace kestro::emu {

class ReceiverWindow {
public:
    ReceiverWindow(const std::string& title, int width, int height);
    ~ReceiverWindow();
    ReceiverWindow(const ReceiverWindow&) = delete;
    ReceiverWindow& operator=(const ReceiverWindow&) = delete;

    bool ok() const { return m_renderer != nullptr; }
    void setTitle(const std::string& title);
    void show(const DecodedPicture& picture);
    // Draws the picture and the level (0 to 1).
    void render(float level);

private:
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
};

} // namespace kestro::emu
