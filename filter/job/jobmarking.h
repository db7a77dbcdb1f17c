#pragma once

// The marking of one job in the filter's own process: each copy's document
// pass (sheetseal's markDocument) and the registration stamp (kolvane's
// makeStamp), each run in a marking context of its own, so that nothing of
// one copy reaches the next. The runs read the job's variables from the
// variables file as the programs do (its load sequence adds DATE, TIME and
// the definition files), and the document pass writes the page counts back
// into it, where the stamp finds them. Every copy draws with the font
// catalogue copy 1 loaded, and follows copy 1's pre-scan of the job: all
// copies mark the same input with the same format. What a run says goes to the job log as the
// programs' lines did ("DEBUG: sheetseal: ..."); its failure is returned as
// the program's last line.

#include "fontcatalogue.h"
#include "jobvariables.h"
#include "markerformat.h"
#include "prescan.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

struct CopyMarked {
    QString error;          // the last line of why it failed; empty when it did not
    int pages = 0;          // pages of one copy; 0 without page comments
    // NUM_PAGES and NUM_PAGES_CONTINUOUS as the pass set them (empty
    // without page comments).
    JobVariables pageCounts;
    bool ok() const { return error.isEmpty(); }
};

class JobMarking {
public:
    JobMarking(const std::string& format, const std::string& variablesPath);

    // The copy whose variables the variables file holds, of input into output.
    CopyMarked markCopy(const std::string& input, const std::string& output, bool duplex);
    // The marker format as copy 1's run read it (once a copy was marked).
    const MarkerFormat& format() const { return *m_firstFormat; }

    // The stamp into output: alone, or after the last page of the marked
    // document embed. The last line of why it failed, or an empty text.
    QString stamp(const std::string& output, const std::string& embed, int copies);

private:
    QString m_formatPath;
    QString m_variablesPath;
    std::shared_ptr<const FontCatalogue> m_catalogue;
    std::shared_ptr<const DocumentScan> m_scan;  // copy 1's pre-scan of the job
    std::optional<MarkerFormat> m_firstFormat;
};
