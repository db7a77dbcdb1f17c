#include "jobvariables.h"

#include <gtest/gtest.h>

// A job's own LANDSCAPE wins; what it asked CUPS for comes next; a job that
// says nothing lets sheetseal read each page's orientation.
TEST(JobVariables, LandscapeFollowsWhatTheJobAsked)
{
    const struct {
        const char* options;
        const char* landscape;
    } cases[] = {
        {"", "auto"},
        {"landscape", "1"},
        {"landscape=yes", "1"},
        {"landscape=false", "auto"},
        {"nolandscape", "auto"},
        {"orientation-requested=4", "1"},
        {"orientation-requested=5", "1"},
        {"orientation-requested=3", "0"},
        {"orientation-requested=6", "0"},
        {"orientation-requested=7", "auto"},
        {"landscape orientation-requested=3", "1"},
        {"LANDSCAPE=0,1 orientation-requested=4", "0,1"},
        {"LANDSCAPE=auto orientation-requested=4", "auto"},
    };
    for (const auto& c : cases) {
        JobArguments job;
        job.options = c.options;
        JobVariables variables;
        std::string error;
        ASSERT_TRUE(buildJobVariables(job, variables, error)) << c.options;
        EXPECT_EQ(variables["LANDSCAPE"], c.landscape) << c.options;
    }
}
