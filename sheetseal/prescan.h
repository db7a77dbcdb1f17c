// The pre-scan of the document pass: one reading of the job that finds its
// prolog, its pages and their ends, and the marker fonts it already carries.
#pragma once

#include <QList>
#include <QStringList>
#include <QPair>
#include <QVector>
#include <QtGlobal>

#include "dscnesting.h"
#include "pageorientation.h"

class FontReconciliation;
class LineReader;

// Where the marks go, found by the pre-scan. Line numbers are 0-based
// indices of the input lines.
struct DocumentLayout {
    qint64 prologLine = 0;       // first "%%BeginProlog" line, or 0
    qint64 beforeFirstPage = 0;  // first "%%Page:" line minus 1, or 0
    qint64 trailer = -1;         // the job's "%%Trailer" line, or -1
    QList<qint64> pageEnds;      // last line copied before each page's markers
    // Last line of everything that belongs to each page, the code after its
    // page trailer included: the line before the next page or the job's
    // trailer. A page of marks of its own goes after it.
    QList<qint64> pageBounds;
    // The input is a job sheetseal marked before (without duplex): its prolog
    // already holds the page guard and each page ends with a "showpagereal"
    // line. Its pages then end before that line, so the new
    // marks join the old ones on the same sheet.
    bool marked = false;
    QByteArray guardToken;  // the token of its page guard, when marked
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

// The pre-scan of one input, for the runs that mark the same unchanged input
// with the same marker format again (the copies of a job): its layout as
// found, and the marker fonts the input carries, equal to ours or not.
struct DocumentScan {
    DocumentLayout layout;
    bool found = false;  // pages, or a job without page comments
    QStringList matchingFonts;
    QStringList conflictingFonts;
};

// What one reading of the job found at its top level (lines inside embedded
// documents, resources and data blocks are theirs). Line indices; -1 when
// there is none.
struct ScanFindings {
    qint64 prologLine = -1;      // first "%%BeginProlog"
    QList<qint64> pageStarts;    // "%%Page:" lines
    QList<qint64> pageTrailers;  // "%%PageTrailer" lines
    qint64 trailer = -1;         // last "%%Trailer"
    qint64 eof = -1;             // last "%%EOF"
    qint64 definitions = -1;     // first line of our own page guard, when it voids showpage
    QByteArray guardToken;       // the token that line names
    QList<qint64> showpageLines; // our own "showpagereal" lines
    qint64 lineCount = 0;
};

// The rules that turn the findings into the page ends: a page ends on its
// own page trailer, else before the next page or the job's trailer; our own
// output ends its pages before their "showpagereal". Its bounds lie before
// the next page or the job's trailer. False when the job is cut short (its
// last page has no end).
bool placePageEnds(const ScanFindings& findings, DocumentLayout& layout);

// Reads the job from the current position to its end, one handler per kind
// of line. With nesting, lines inside embedded documents, resources and data
// blocks belong to them; when such a block never ends the job is read again
// without, after one warning.
class PreScan {
public:
    // Fills layout and tells the fonts which marker fonts the job carries;
    // true when pages were found (or the job has no page comments at all).
    // A marker font file that cannot be read stops the scan (fonts.error()).
    static bool scan(LineReader& input, DocumentLayout& layout, FontReconciliation& fonts);

private:
    PreScan(LineReader& input, DocumentLayout& layout, FontReconciliation& fonts, bool nesting);
    // One reading; false when a nested block never ends.
    bool read();

    // Handlers: each takes the line just read at index k (head folded).
    // Our own page guard and "showpagereal" lines (true for one of the
    // latter), font resources (true when the resource was read whole),
    // the prolog, page, page trailer and trailer comments.
    bool onShowpageCode(qint64 k, const QByteArray& line, bool whole);
    bool onFontResource(const QByteArray& line);
    void onProlog(qint64 k);
    void onPage(qint64 k);
    void onPageTrailer(qint64 k);
    void onTrailer(qint64 k, const QByteArray& line);

    // Where the copy pass may stop: after the line before a page comment, a
    // trailer or a "showpagereal" line, and after a prolog, page trailer or
    // trailer comment. One or two entries a page.
    void noteEnd(qint64 line, qint64 offset);
    void noteBefore(qint64 k);
    void noteAfter(qint64 k);

    LineReader& m_input;
    DocumentLayout& m_layout;
    FontReconciliation& m_fonts;
    const bool m_nesting;
    ScanFindings m_found;
    DscNesting m_objects;
    qint64 m_next = 0;              // index of the next unread line
    qint64 m_guardLine = -1;        // the first line of our page guard
    QByteArray m_guardToken;        // and its token
};
