// Two-sided marks only where the printer is asked for two-sided printing:
// each row one piece of evidence missing or contradicted, which leaves the
// marks on the content sheet.
#include <gtest/gtest.h>

#include "twosided.h"

namespace {

TEST(TwoSided, OnlyWhatThePrinterIsAskedFor)
{
    const std::vector<std::string> none;
    const std::vector<std::string> longEdge = {"DuplexNoTumble"};
    const struct {
        const char* name;
        // In order: the choice marked in the PPD, whether the job was rendered for a PostScript
        // printer, whether the preparation ran, and the choices found in the stream. A rendered
        // job needs neither the preparation nor a block in the stream, yet a marked "None" still
        // overrules it.
        TwoSidedEvidence evidence;
        bool twoSided;
    } cases[] = {
        {"prepared, marked and written", {"DuplexNoTumble", false, true, longEdge}, true},
        {"short edge", {"DuplexTumble", false, true, {"DuplexTumble"}}, true},
        {"rendered for a PostScript printer: its setup is ours", {"DuplexTumble", true, false, none},
         true},
        {"the PPD marks one-sided", {"None", false, true, {"None"}}, false},
        {"the PPD has no Duplex option", {"", false, true, longEdge}, false},
        {"rendered, marked one-sided", {"None", true, true, longEdge}, false},
        {"a choice of no standard meaning", {"On", false, true, {"On"}}, false},
        {"no feature block in the stream", {"DuplexNoTumble", false, true, none}, false},
        {"the job skipped the preparation", {"DuplexNoTumble", false, false, longEdge}, false},
        {"a block of the job's own disagrees",
         {"DuplexNoTumble", false, true, {"DuplexNoTumble", "None"}}, false},
        {"the stream's block disagrees with the options",
         {"DuplexNoTumble", false, true, {"DuplexTumble"}}, false},
        {"a block without a choice", {"DuplexNoTumble", false, true, {"DuplexNoTumble", ""}},
         false},
    };
    // One check serves the whole table, so the row's name goes into the failure text.
    for (const auto& c : cases)
        EXPECT_EQ(printsTwoSided(c.evidence), c.twoSided) << c.name;
}

// With an empty or null type there is no proof that the preparation ran, so the answer is no, and
// a job that was not rendered then gets no two-sided marks.
TEST(TwoSided, ThePreparationRanUnlessTheJobCameAsOurFilterTakesIt)
{
    EXPECT_TRUE(preparedByCups("application/postscript"));
    EXPECT_TRUE(preparedByCups("application/pdf"));
    EXPECT_FALSE(preparedByCups("application/vnd.cups-postscript"));
    EXPECT_FALSE(preparedByCups(""));
    EXPECT_FALSE(preparedByCups(nullptr));
}

}  // namespace
