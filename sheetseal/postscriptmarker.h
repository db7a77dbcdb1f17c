#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "pageorientation.h"

class FontReconciliation;
class LineReader;
class QIODevice;

// Where the marks go, found by the pre-scan. Line numbers are 0-based
// indices of the input lines.
struct DocumentLayout {
    qint64 prologLine = 0;       // first "%%BeginProlog" line, or 0
    qint64 beforeFirstPage = 0;  // first "%%Page:" line minus 1, or 0
    QList<qint64> pageEnds;      // last line copied before each page's markers
    // The input is a job sheetseal marked before (without duplex): its prolog
    // already holds the showpage definitions and each page ends with a
    // "showpagereal" line. Its pages then end before that line, so the new
    // marks join the old ones on the same sheet.
    bool marked = false;
    // No "%%Page:" line at all: the marks go in as an end-of-page procedure.
    bool pageless = false;
    qint64 lineCount = 0;
    PageOrientation orientation;  // the job's own landscape pages

    // Input offsets just after the lines where copying may stop (line index,
    // offset; ascending), so the stretches in between can be copied without
    // reading them line by line.
    QVector<QPair<qint64, qint64>> lineEnds;
    // Offset just after the line, or -1 when it was not noted.
    qint64 lineEnd(qint64 line) const;
};

// The document pass of sheetseal. Keeps only the job's page orientation.
class PostScriptMarker {
public:
    virtual ~PostScriptMarker() = default;

    // The whole pass; every failure ends the process through fatalError.
    void process(const QString& inputPath, const QString& templatePath,
                 const QString& variablesPath, const QString& outputPath, bool duplex);

    // Pre-scan from the current position to the end; reconciles the fonts
    // the document carries with those the markers need and reports them to
    // Fonts. True when pages were found.
    bool scanDocument(LineReader& input, DocumentLayout& layout);
    // The same with the caller's reconciliation, which is not reported.
    static bool scanDocument(LineReader& input, DocumentLayout& layout,
                             FontReconciliation& fonts);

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

    // The markers of one page (drawPageMarkers); the counters of that page
    // are in MarkerVariables when this runs.
    virtual void drawPage(QIODevice* output, int pageNumber, bool isLastPage);

private:
    PageOrientation m_orientation;
};
