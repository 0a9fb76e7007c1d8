/*
 * Maps each grab result to the capture loop's next step, counting permanent errors.
 */
#include "mirror/GrabFailureCount.h"

GrabStep GrabFailureCount::After(GrabResult result)
{
    switch (result) {
    case GrabResult::NewFrame:
    case GrabResult::TimedOut:
        permanent = 0;
        return GrabStep::Deliver;
    case GrabResult::AccessLost:
        return GrabStep::Reinit;
    case GrabResult::TemporaryError:
        return GrabStep::Retry;
    case GrabResult::Error:
        break;
    }
    // With kLimit 5, errors one to four retry; the fifth falls back and clears the count.
    if (++permanent < kLimit)
        return GrabStep::Retry;
    permanent = 0;
    return GrabStep::FallBack;
}
