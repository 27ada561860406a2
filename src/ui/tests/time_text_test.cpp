// The minutes-and-seconds text of the time labels.
#include <gtest/gtest.h>

#include <climits>

#include "ui/TimeLabel.h"

namespace sonavel {
namespace {

// Runs TimeText over a table of rounding edges, minute rollover, negative times and both int32_t
// limits.
TEST(TimeText, WholeSecondsWithAtLeastTwoDigitsOfMinutesAndSeconds) {
    // INT32_MAX is 2147483 whole seconds: 35791 minutes take 2147460, leaving 23.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "00:00"},      {999, "00:00"},       {1000, "00:01"},         {59999, "00:59"},    {60000, "01:00"},
        {754000, "12:34"}, {754999, "12:34"},    {5999999, "99:59"},      {6000000, "100:00"}, {-1, "00:00"},
        {-61000, "00:00"}, {INT32_MIN, "00:00"}, {INT32_MAX, "35791:23"},
    };
    // Compared as std::string, so contents count, not pointers.
    for (const auto& [ms, text] : cases) EXPECT_EQ(TimeText(ms).toStdString(), text) << ms << " ms";
}

}  // namespace
}  // namespace sonavel
