#pragma once

#include <QString>
#include <QtGlobal>

#include "markerpainter.h"
#include "pageorientation.h"
#include "sheetcodesigner.h"
#include "prescan.h"

class LineReader;
class QIODevice;

// The document pass of sheetseal. Keeps the job's page orientation, the
// painter of its pages and the signer of their codes.
class PostScriptMarker {
public:
    PostScriptMarker();
    virtual ~PostScriptMarker() = default;

    // The whole pass; every failure ends the process through fatalError.
    void process(const QString& inputPath, const QString& templatePath,
                 const QString& variablesPath, const QString& outputPath, bool duplex);

    // Pre-scan from the current position to the end; reconciles the fonts
    // the document carries with those the markers need and reports them to
    // Fonts. True when pages were found.
    bool scanDocument(LineReader& input, DocumentLayout& layout);

protected:
    struct Pass;
    // The steps of the copy pass, in this order.
    void writeProlog(Pass& pass, bool duplex);
    void writePagelessProlog(Pass& pass);
    void writePlainPage(Pass& pass, int page);
    void writeDuplexPage(Pass& pass, int page);
    void writeRest(Pass& pass, bool duplex);

    // The markers of one page (MarkerPainter::drawPage); the counters of that page
    // are in MarkerVariables when this runs.
    virtual void drawPage(QIODevice* output, int pageNumber, bool isLastPage);
    // The marks the page guard draws on a sheet printed without a page end
    // of ours: those of pageNumber's page set, without page numbers.
    QByteArray fallbackMarks(int pageNumber);

    // CURRENT_PAGE, CURRENT_PAGE_CONTINUOUS and SHEET_CODE of a page.
    void setPageCounters(int page, int pageCount);

private:
    PageOrientation m_orientation;
    MarkerPainter m_painter;
    SheetCodeSigner m_sheetCodes;
    QByteArray m_guardToken;  // the run's page guard token
};
