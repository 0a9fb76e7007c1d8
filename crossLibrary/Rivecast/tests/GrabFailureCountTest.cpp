/*
 * Plays scripted rows of grab results into a failure counter and compares the step it answers
 * after each one. The fifth permanent failure with no picture in between gives the fall-back; a
 * picture or the fall-back itself clears the count, while lost access and temporary errors leave
 * it alone.
 */
#include <gtest/gtest.h>

#include "mirror/GrabFailureCount.h"

#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<GrabResult> results;
    // Parallel to results: entry i is the answer to result i, given those before it.
    std::vector<GrabStep> steps;
};

constexpr GrabResult kNew = GrabResult::NewFrame, kStill = GrabResult::TimedOut, kLost = GrabResult::AccessLost,
                     kTemporary = GrabResult::TemporaryError, kPermanent = GrabResult::Error;
constexpr GrabStep kDeliver = GrabStep::Deliver, kRetry = GrabStep::Retry, kReinit = GrabStep::Reinit,
                   kFallBack = GrabStep::FallBack;

TEST(GrabFailureCount, OnlyPermanentFailuresInARowLeadToTheSlowGrabber)
{
    // In the row mixing other failures in, the permanent ones are grabs 0, 2, 4, 5 and 6, so the
    // fifth falls on grab 6.
    const Case cases[] = {
        {"pictures", {kNew, kStill, kNew}, {kDeliver, kDeliver, kDeliver}},
        {"five permanent", {kPermanent, kPermanent, kPermanent, kPermanent, kPermanent},
         {kRetry, kRetry, kRetry, kRetry, kFallBack}},
        {"screen changes count for nothing", {kLost, kLost, kLost, kLost, kLost, kLost, kPermanent},
         {kReinit, kReinit, kReinit, kReinit, kReinit, kReinit, kRetry}},
        {"temporary ones neither",
         {kTemporary, kTemporary, kTemporary, kTemporary, kTemporary, kTemporary},
         {kRetry, kRetry, kRetry, kRetry, kRetry, kRetry}},
        {"a picture starts the count again",
         {kPermanent, kPermanent, kPermanent, kPermanent, kStill, kPermanent, kPermanent, kPermanent, kPermanent,
          kPermanent},
         {kRetry, kRetry, kRetry, kRetry, kDeliver, kRetry, kRetry, kRetry, kRetry, kFallBack}},
        {"between permanent ones others keep the count",
         {kPermanent, kLost, kPermanent, kTemporary, kPermanent, kPermanent, kPermanent},
         {kRetry, kReinit, kRetry, kRetry, kRetry, kRetry, kFallBack}},
        {"after a fall-back the count starts again",
         {kPermanent, kPermanent, kPermanent, kPermanent, kPermanent, kPermanent},
         {kRetry, kRetry, kRetry, kRetry, kFallBack, kRetry}},
    };
    for (const Case& c : cases) {
        // Fresh for each row, since several rows end with a count above zero that would bring the
        // next fall-back forward.
        GrabFailureCount count;
        // Ends the test on unequal lengths, before the loop could read past the end of steps.
        ASSERT_EQ(c.results.size(), c.steps.size()) << c.name;
        for (size_t i = 0; i < c.results.size(); ++i)
            EXPECT_EQ(count.After(c.results[i]), c.steps[i]) << c.name << ", grab " << i;
    }
}

} // namespace
