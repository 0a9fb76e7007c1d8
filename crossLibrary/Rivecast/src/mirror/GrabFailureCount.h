// What the capture loop does after a grab: only permanent failures in a row lead to the slow
// grabber; a screen change prepares the grabber again and counts for nothing.
#pragma once

#include "capture/GrabBuffer.h"

enum class GrabStep {
    Deliver,  // a picture (fresh or the last one again)
    Retry,    // no picture: wait a little and grab again
    Reinit,   // the screen changed: set the capture up again
    FallBack, // the grabber keeps failing: switch to the slow one
};

class GrabFailureCount {
public:
    static constexpr int kLimit = 5;
    GrabStep After(GrabResult result);

private:
    int permanent = 0;
};
