#include "ReceiverWindow.h"

#include "FitInside.h"

#include <SDL.h>

#include <algorithm>

namespace kestro::emu {

namespace {

constexpr int kLevelBarHeight = 10;

} // namespace

ReceiverWindow::ReceiverWindow(const std::string& title, int width, int height)
{
    // Top left, out of the way of the sender's window, which opens in the middle of the screen.
    m_window = SDL_CreateWindow(title.c_str(), 0, 0, width, height,
                                SDL_WINDOW_RESIZABLE);
    if (!m_window)
        return;
    m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (!m_renderer) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        return;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
}

ReceiverWindow::~ReceiverWindow()
{
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_window)
        SDL_DestroyWindow(m_window);
}

void ReceiverWindow::setTitle(const std::string& title)
{
    SDL_SetWindowTitle(m_window, title.c_str());
}

void ReceiverWindow::show(const DecodedPicture& picture)
{
    if (picture.width <= 0 || picture.height <= 0)
        return;
    if (!m_texture || picture.width != m_pictureWidth || picture.height != m_pictureHeight) {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                      picture.height);
        m_pictureWidth = picture.width;
        m_pictureHeight = picture.height;
        if (!m_texture)
            return;
    }
    const int chromaPitch = picture.width / 2;
    SDL_UpdateYUVTexture(m_texture, nullptr, picture.y.data(), picture.width, picture.u.data(), chromaPitch,
                         picture.v.data(), chromaPitch);
}

void ReceiverWindow::render(float level)
{
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(m_renderer, &width, &height);
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    const int pictureHeight = std::max(0, height - kLevelBarHeight);
    if (m_texture) {
        const FitRect fit = FitInside(m_pictureWidth, m_pictureHeight, width, pictureHeight);
        const SDL_Rect target { fit.x, fit.y, fit.width, fit.height };
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &target);
    }
    const SDL_Rect track { 0, pictureHeight, width, kLevelBarHeight };
    SDL_SetRenderDrawColor(m_renderer, 48, 48, 48, 255);
    SDL_RenderFillRect(m_renderer, &track);
    const SDL_Rect bar { 0, pictureHeight, static_cast<int>(std::clamp(level, 0.0f, 1.0f) * width), kLevelBarHeight };
    SDL_SetRenderDrawColor(m_renderer, 40, 200, 80, 255);
    SDL_RenderFillRect(m_renderer, &bar);
    SDL_RenderPresent(m_renderer);
}

} // namespace kestro::emu
