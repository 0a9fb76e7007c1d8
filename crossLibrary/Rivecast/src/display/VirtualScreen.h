// A second display made for extended-screen shares.
#pragma once

class VirtualScreen {
public:
    virtual void Start(int unused) = 0;
    virtual void Stop() = 0;

protected:
    ~VirtualScreen() = default;
};
