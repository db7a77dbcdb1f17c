#pragma once

#include "preparedjob.h"

#include <string>
#include <vector>

// A job without page comments reaches the filter as one page that CUPS's
// preparation wrapped around the whole document (or, declared as prepared
// PostScript, as it is); marked as it comes, all its pages would print over
// each other on one sheet, or uncounted. Ghostscript splits it: ps2write
// runs the job and writes every page it shows as a page of a DSC document.
// The preparation's setup (the paper, two-sided and tray requests of the
// queue and the job) is put back in front of the pages.

// Ghostscript's arguments for writing the job at input as pages to output.
std::vector<std::string> splitArguments(const std::string& input, const std::string& output);

// Writes the split job with the prepared job's setup in front of its first
// page; false with errno set on an error, or when the split job has no page.
bool addPreparedSetup(const std::string& prepared, const PreparedJob& job,
                      const std::string& split, const std::string& output);
