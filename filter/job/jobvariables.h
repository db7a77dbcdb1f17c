#pragma once

#include <map>
#include <string>
#include <vector>

// The job's variables as raw bytes (UTF-8 from CUPS), ordered by name.
using JobVariables = std::map<std::string, std::string>;

struct JobArguments {
    std::string jobId;
    std::string user;
    std::string title;
    int copies = 1;
    std::string options;   // argv[5], a CUPS option string
    std::string printer;   // the queue, from PRINTER
    std::string ppdPath;   // the queue's PPD, from PPD; may be empty
    std::string spoolFile; // argv[6], or the file on standard input: the job's own file
    bool preparedByCups = false;  // CONTENT_TYPE says CUPS's own filters ran before
};

// Names whose values the filter sets itself: the job's id, user, title and
// copies, the queue, the page format, which document and copy this is, the
// page counts, and the printer, time and reprint count of the journal row. A job option
// spelt like one of them in any letter case is dropped, so that none can
// stand in the marks or the journal beside the filter's value or for it.
extern const std::vector<std::string> OwnNames;

// Every option (decoded with cupsParseOptions) but those OwnNames drops,
// the job's own attributes, the page format and LANDSCAPE ("auto" unless
// the job set it: when CUPS turns the pages for landscape
// or orientation-requested, the marks drawn after each page's own code
// turn with them). Returns false with the reason in error when a name or
// value could break the file.
bool buildJobVariables(const JobArguments& job, JobVariables& variables, std::string& error);

// Sets PAGE_FORMAT, DEVICEWIDTH and DEVICEHEIGHT from media, else PageSize,
// else the PPD's default size, else A4.
void setPageFormat(JobVariables& variables, const std::string& ppdPath);

// key=value lines; false when the file could not be written whole.
bool writeVariablesFile(const std::string& path, const JobVariables& variables);

// Whether the job asked for collated copies: multiple-document-handling,
// else collate (or the PPD's Collate); uncollated when it says nothing, as
// CUPS prints copies.
bool wantsCollatedCopies(const JobVariables& variables);

// Every value of the option name in a CUPS option string, in order (CUPS
// lists a value per document for some, such as document-name-supplied;
// cupsParseOptions keeps only the last).
std::vector<std::string> optionValues(const std::string& options, const std::string& name);
