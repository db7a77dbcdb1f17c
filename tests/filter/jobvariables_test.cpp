#include "jobvariables.h"

#include <gtest/gtest.h>

static JobVariables variablesFor(const char* options)
{
    JobArguments job;
    job.options = options;
    JobVariables variables;
    std::string error;
    EXPECT_TRUE(buildJobVariables(job, variables, error)) << options;
    return variables;
}

// A job's own LANDSCAPE wins. What it asked CUPS for does not count: CUPS
// turns the pages itself and the marks, drawn after each page's code, turn
// with them; turning them again set them upside down or across the text.
TEST(JobVariables, LandscapeIsTheJobsOwnElseAuto)
{
    const struct {
        const char* options;
        const char* landscape;
    } cases[] = {
        {"", "auto"},
        {"landscape", "auto"},
        {"orientation-requested=4", "auto"},
        {"orientation-requested=5", "auto"},
        {"orientation-requested=3", "auto"},
        {"orientation-requested=6", "auto"},
        {"LANDSCAPE=0,1 orientation-requested=4", "0,1"},
        {"LANDSCAPE=1", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variablesFor(c.options)["LANDSCAPE"], c.landscape) << c.options;
}

// As CUPS reads the job: multiple-document-handling first, then collate;
// copies are uncollated when the job says nothing.
TEST(JobVariables, CollatedCopiesAsTheJobAsked)
{
    const struct {
        const char* options;
        bool collated;
    } cases[] = {
        {"", false},
        {"collate", true},
        {"collate=true", true},
        {"Collate=True", true},
        {"nocollate", false},
        {"collate=false", false},
        {"multiple-document-handling=separate-documents-collated-copies", true},
        {"multiple-document-handling=separate-documents-uncollated-copies collate", false},
        {"multiple-document-handling=single-document", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wantsCollatedCopies(variablesFor(c.options)), c.collated) << c.options;
}

// CUPS lists a value per document; each comes back decoded, in order.
TEST(JobVariables, EveryValueOfAnOption)
{
    const std::string options =
        "finishings=3 document-name-supplied=a.ps document-name-supplied=two\\ words.pdf "
        "note='document-name-supplied=c' document-name-supplied=\"q d.ps\"";
    EXPECT_EQ(optionValues(options, "document-name-supplied"),
              (std::vector<std::string>{"a.ps", "two words.pdf", "q d.ps"}));
    EXPECT_TRUE(optionValues(options, "document").empty());
    EXPECT_TRUE(optionValues("", "document-name-supplied").empty());
}
