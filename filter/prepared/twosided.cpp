// Two-sided or not, as the preparation asked the printer.

#include "twosided.h"

#include "queueppd.h"

#include <algorithm>
#include <cstring>

bool printsTwoSided(const TwoSidedEvidence& evidence)
{
    // The Duplex option's standard choices; any other keeps the marks on the page.
    const std::string& choice = evidence.markedChoice;
    if (choice != "DuplexNoTumble" && choice != "DuplexTumble")
        return false;
    if (evidence.rendered)
        return true;
    if (!evidence.prepared)
        return false;
    const auto& blocks = evidence.featureChoices;
    return !blocks.empty()
        && std::all_of(blocks.begin(), blocks.end(),
                       [&choice](const std::string& block) { return block == choice; });
}

bool preparedByCups(const char* contentType)
{
    // Declared as the type our filter line takes, the job reaches us as it was sent.
    return contentType && *contentType && std::strcmp(contentType, FilterInputType) != 0;
}
