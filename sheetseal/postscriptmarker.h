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

// The document pass of sheetseal over a run's context (its variables, format
// and fonts, loaded before). Keeps the job's page orientation, the painter
// of its pages and the signer of their codes.
class PostScriptMarker {
public:
    explicit PostScriptMarker(MarkingContext& run);
    virtual ~PostScriptMarker() = default;

    // The whole pass; every failure ends the process through fatalError.
    void process(const QString& inputPath, const QString& templatePath,
                 const QString& variablesPath, const QString& outputPath, bool duplex);

    // Pre-scan from the current position to the end; reconciles the fonts
    // the document carries with those the markers need and reports them to
    // the run's fonts. True when pages were found.
    bool scanDocument(LineReader& input, DocumentLayout& layout);

    // Index of the line that begins with "%!" in the head of a file, after a
    // byte-order mark or a job-language prefix; -1 when it is no PostScript.
    static qint64 postScriptLine(const QByteArray& head);

protected:
    struct Pass;
    // The steps of the copy pass, in this order.
    void writeProlog(Pass& pass, bool duplex);
    void writePagelessProlog(Pass& pass);
    void writePlainPage(Pass& pass, int page);
    void writeDuplexPage(Pass& pass, int page);
    void writeRest(Pass& pass, bool duplex);

    // The markers of one page (MarkerPainter::drawPage); the counters of that page
    // are in the run's variables when this runs.
    virtual void drawPage(QIODevice* output, int pageNumber, bool isLastPage);
    // The marks the page guard draws on a sheet printed without a page end
    // of ours: those of pageNumber's page set, without page numbers.
    QByteArray fallbackMarks(int pageNumber);

    // CURRENT_PAGE, CURRENT_PAGE_CONTINUOUS and SHEET_CODE of a page.
    void setPageCounters(int page, int pageCount);

    MarkingContext& m_run;

private:
    PageOrientation m_orientation;
    MarkerPainter m_painter;
    SheetCodeSigner m_sheetCodes;
    QByteArray m_guardToken;  // the run's page guard token
};
