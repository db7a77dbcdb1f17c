// One run of sheetseal as a library call: what the program does with its
// four files, for a caller that marks in its own process (the filter, one
// copy after another, each in a context of its own).
#pragma once

#include <QString>

#include <memory>

class MarkingContext;
class QFileDevice;
struct DocumentScan;

struct MarkRequest {
    QString inputPath;      // the job; read twice, so a file, not a pipe
    QString templatePath;   // the marker format
    QString variablesPath;  // the job's variables; rewritten with the page counts
    QString outputPath;     // the marked job; truncated only once the job proves markable
    // Instead of opening outputPath: a device the caller opened for writing
    // and keeps (its standard output, say). It is flushed, not closed; a
    // failure leaves in it what was written. outputPath then only names it
    // in messages.
    QFileDevice* output = nullptr;
    bool duplex = false;    // a page of marks after every page
    // The variables file is a scratch file of the caller's, gone with its
    // run: rewritten without syncing it to the disk.
    bool scratchVariables = false;
    // The pre-scan of an earlier run on the same unchanged input with the
    // same marker format (MarkResult::scan): taken instead of reading the
    // input once more.
    std::shared_ptr<const DocumentScan> scan;
};

struct MarkResult {
    QString error;          // why the run failed, the program's one line; empty when it did not
    int pages = 0;          // pages of the job (NUM_PAGES); 0 without page comments
    bool pageless = false;  // no page comments: the interpreter marks every page it shows
    std::shared_ptr<const DocumentScan> scan;  // the run's pre-scan, when it marked
    bool ok() const { return error.isEmpty(); }
};

// Checks the files, loads the run's variables (the variables file, DATE and
// TIME, marker.defs), its marker format and fonts, then marks the job. The
// context is made current for the call; afterwards it holds the run's
// variables, the page counts among them.
MarkResult markDocument(MarkingContext& run, const MarkRequest& request);
