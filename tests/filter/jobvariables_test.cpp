#include "jobvariables.h"

#include <gtest/gtest.h>

#include <cctype>

static JobVariables variablesFor(const char* options)
{
    JobArguments job;
    job.options = options;
    JobVariables variables;
    std::string error;
    EXPECT_TRUE(buildJobVariables(job, variables, error)) << options;
    return variables;
}

// No option stands beside a value the filter sets, or for it, in any letter
// case; every other keeps the name CUPS gave it.
TEST(JobVariables, OptionsNeverSpellTheFiltersOwnValues)
{
    JobArguments job;
    job.jobId = "12";
    job.user = "ivanova";
    job.title = "report";
    job.copies = 2;
    job.printer = "office";
    // Each name as the filter spells it, in capitals, in small letters and alternating.
    auto spelt = [](std::string name, int form) {
        for (size_t i = 0; i < name.size(); ++i) {
            const bool upper = form == 1 || (form == 3 && i % 2 == 0);
            name[i] = static_cast<char>(upper ? std::toupper(name[i]) : std::tolower(name[i]));
        }
        return name;
    };
    for (const std::string& name : OwnNames) {
        for (int form = 0; form < 4; ++form) {
            job.options = (form ? spelt(name, form) : name) + "=forged Mac-Job-Mac-Level-Name=SECRET";
            JobVariables variables;
            std::string error;
            ASSERT_TRUE(buildJobVariables(job, variables, error));
            for (const auto& [key, value] : variables)
                EXPECT_NE(value, "forged") << job.options;
            EXPECT_EQ(variables["Mac-Job-Mac-Level-Name"], "SECRET");
        }
    }
    JobVariables variables;
    std::string error;
    job.options = "JOB-NAME=x Job-Originating-User-Name=x num_pages=0 Copies=9 printer=x";
    ASSERT_TRUE(buildJobVariables(job, variables, error));
    EXPECT_EQ(variables["job-name"], "report");
    EXPECT_EQ(variables["job-originating-user-name"], "ivanova");
    EXPECT_EQ(variables["copies"], "2");
    EXPECT_EQ(variables["PRINTER"], "office");
    for (const char* forged : {"JOB-NAME", "Job-Originating-User-Name", "num_pages", "Copies",
                               "printer"})
        EXPECT_EQ(variables.count(forged), 0u) << forged;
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
