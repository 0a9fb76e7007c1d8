// What the presenter needs of the authorisation wait panel (the window itself is the UI's).
#pragma once

#include <functional>

class AuthorizeWaitPanel {
public:
    virtual ~AuthorizeWaitPanel() = default;
    virtual void SetCancelCallback(std::function<void()> cancel) = 0;
    virtual void ShowCentered() = 0;
    virtual void StopAndHide() = 0;
};
