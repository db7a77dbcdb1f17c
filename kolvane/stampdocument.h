#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "pageorientation.h"

class LineReader;
class MarkingContext;
struct StampRequest;

// The two generators of kolvane over a run whose variables are loaded; each
// returns why it failed, the program's one line, or an empty text.
// One-page stamp document, drawn with the run's variables.
QString writeStandaloneStamp(MarkingContext& run, const StampRequest& request);
// Last page of the marked document request.embedPath, then the stamp page.
QString appendStampAfterLastPage(MarkingContext& run, const StampRequest& request);

// What the page scan of a marked document learns.
struct PageScan {
    QList<qint64> pageLines;          // indices of the "%%Page:" lines
    qint64 lastPageOffset = -1;       // where the last "%%Page:" line starts
    // Where the job's trailer starts (its last "%%Trailer", else its last
    // "%%EOF", when after the last page); -1 when it has none. The last page,
    // its closing code included, lies between the two.
    qint64 trailerOffset = -1;
    int firstPageWithoutShowpage = 0; // 1-based; 0 when every page prints itself
    QSet<QString> markerFonts;        // composite fonts defined before page 1
    PageOrientation orientation;      // the stamp follows the last page's
    QByteArray pageGuardToken;        // the document's page guard, if it has one
};

// Reads from the current position to the end; true when a page was found.
bool findPageLines(LineReader& input, PageScan& scan);

// A job value made safe for a DSC comment line: control characters would end
// the comment and turn the rest of the value into PostScript code.
QByteArray dscCommentValue(const QString& value);
