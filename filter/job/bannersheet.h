#pragma once

// Whether a run of the filter marks one of CUPS's banner sheets rather than
// a document of the job. CUPS flags its runs by position only
// (CUPS_FILETYPE=job-sheet for the job's first file when the job has a
// start banner, for its last when it has an end banner), whatever that file
// is: an IPP Print-Job whose job-sheets are two keywords gets no end banner,
// and its document is flagged in its place. A banner gets no row, so a run
// is one only when it is what CUPS's banners are:
// - flagged by CUPS;
// - of a banner file's type (CONTENT_TYPE, the type CUPS gave the file);
// - and the job's spool holds one of the files of CUPS_DATADIR/banners
//   byte for byte, and no file that starts as they do but is none of them
//   (a document a user wrote as a banner).
// Anything else is a document, marked and recorded as such.

#include <string>

struct BannerRun {
    const char* fileType = nullptr;     // CUPS_FILETYPE
    const char* contentType = nullptr;  // CONTENT_TYPE
    std::string requestRoot;            // CUPS_REQUESTROOT: the spool, dJOB-NNN its files
    std::string jobId;
    std::string bannerDir;              // CUPS_DATADIR/banners
};

bool isBannerSheet(const BannerRun& run);

// CUPS flags the run as a banner (a document may be flagged so too).
bool flaggedAsBanner(const char* fileType);
