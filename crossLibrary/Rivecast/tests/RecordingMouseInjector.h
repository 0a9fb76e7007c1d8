// A MouseInjector that writes down each call as a short text, for tests.
#pragma once

#include "mouse/MouseInjector.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingMouseInjector : public MouseInjector {
public:
    // Calls as "move nx,ny", "left down", "right up", "wheel d", "hwheel d".
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
    }

    void MoveAbsolute(int x, int y) override { Add("move " + std::to_string(x) + "," + std::to_string(y)); }
    void LeftButton(bool down) override { Add(down ? "left down" : "left up"); }
    void RightButton(bool down) override { Add(down ? "right down" : "right up"); }
    void Wheel(int delta) override { Add("wheel " + std::to_string(delta)); }
    void HorizontalWheel(int delta) override { Add("hwheel " + std::to_string(delta)); }

private:
    void Add(std::string call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::move(call));
    }
    mutable std::mutex lock;
    std::vector<std::string> calls;
};
