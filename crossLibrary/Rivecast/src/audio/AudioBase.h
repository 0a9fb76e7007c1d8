// The recorder as the session sees it.
#pragma once

#include "audio/AudioRecordLoop.h"

class AudioBase {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetCallbacks(AudioFrameCallback frame) = 0;

protected:
    ~AudioBase() = default;
};
