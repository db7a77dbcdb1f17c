#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What CUPS's PostScript preparation left in a job, read from the job
// itself rather than from the options it was given: the copy request and
// the two-sided feature blocks before its first page, the pages it repeated
// to make collated copies, and a job without page comments that it folded
// into one page.
struct PreparedJob {
    // Copies asked of the printer by the header's %RBINumCopies: (0: not said).
    int copyRequest = 0;
    // The choice of every "%%BeginFeature: *Duplex CHOICE" before the first
    // page, in order (the preparation's, and any the job wrote itself).
    std::vector<std::string> duplexFeatures;
    // Offsets of the job's own %%Page: lines, and of what follows its last
    // page (its %%Trailer, else the end of the file).
    std::vector<off_t> pageStarts;
    std::vector<std::string> pageLabels;
    off_t trailerStart = 0;
    off_t size = 0;
    // Its setup: from the %%BeginSetup line to the end of the %%EndSetup
    // line before the first page (both 0 when there is none).
    off_t setupStart = 0;
    off_t setupEnd = 0;
    // One page holding a document without page comments.
    bool folded = false;
    // PostScript as sheetseal reads it (postscripthead.h).
    bool postScript = false;
    // A PDF file where PostScript should be: the job itself, or the document
    // the preparation folded. No PostScript printer can print it.
    bool pdf = false;
};

// Reads the job at path; false with errno set when it cannot be read.
bool readPreparedJob(const std::string& path, PreparedJob& job);

// How many pages one copy has when the preparation already repeated the
// job for `copies` collated copies: the job must say it asks the printer
// for one copy, and every later run of pages must repeat the first byte for
// byte but for its %%Page: line. 0 when the pages are not such copies.
// The blank filler pages that end a two-sided run are not compared, nor
// counted.
int pagesPerRepeatedCopy(const std::string& path, const PreparedJob& job, int copies);

// Writes the job with only its first `pages` pages, its trailer's %%Pages:
// saying so; false with errno set on a read or write error.
bool writeFirstPages(const std::string& path, const PreparedJob& job, int pages,
                     const std::string& outputPath);
