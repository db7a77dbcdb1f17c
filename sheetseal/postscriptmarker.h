#pragma once

#include <QString>
#include <QtGlobal>

#include "markerpainter.h"
#include "pageorientation.h"
#include "sheetcodesigner.h"
#include "prescan.h"

class LineReader;
class MarkingContext;
class QIODevice;
struct MarkRequest;
struct MarkResult;

// The document pass of sheetseal over a run's context (its variables, format
// and fonts, loaded before). Keeps the job's page orientation, the painter
// of its pages and the signer of their codes.
class PostScriptMarker {
public:
    explicit PostScriptMarker(MarkingContext& run);
    virtual ~PostScriptMarker() = default;

    // The whole pass: the job read, marked into the output, the page counts
    // written into the variables file. A failure is returned as the line
    // the program prints; nothing is written after it. The run must be
    // current: the sheet codes' signer reaches its variables that way.
    MarkResult process(const MarkRequest& request);

    // Pre-scan from the current position to the end; reconciles the fonts
    // the document carries with those the markers need. scan.found: pages
    // were found; *error says why the scan could not go on (a marker font
    // that cannot be read).
    void scanDocument(LineReader& input, DocumentScan& scan, QString* error);

protected:
    struct Pass;
    // The steps of the copy pass, in this order; each that fails says why
    // in the pass and returns false.
    bool copyPass(Pass& pass, bool duplex);
    bool writeProlog(Pass& pass, bool duplex);
    bool writePagelessProlog(Pass& pass);
    bool writePlainPage(Pass& pass, int page);
    bool writeDuplexPage(Pass& pass, int page);
    bool writeRest(Pass& pass, bool duplex);
    bool writePageMarks(Pass& pass, int page);

    // The markers of one page (MarkerPainter::drawPage); the counters of that page
    // are in the run's variables when this runs. Returns why the marks
    // cannot be drawn, or an empty text.
    virtual QString drawPage(QIODevice* output, int pageNumber, bool isLastPage);
    // The marks the page guard draws on a sheet printed without a page end
    // of ours: those of pageNumber's page set, without page numbers.
    bool fallbackMarks(Pass& pass, int pageNumber, QByteArray& marks);

    // CURRENT_PAGE, CURRENT_PAGE_CONTINUOUS and SHEET_CODE of a page.
    void setPageCounters(int page, int pageCount);

    MarkingContext& m_run;

private:
    PageOrientation m_orientation;
    MarkerPainter m_painter;
    SheetCodeSigner m_sheetCodes;
    QByteArray m_guardToken;  // the run's page guard token
};
