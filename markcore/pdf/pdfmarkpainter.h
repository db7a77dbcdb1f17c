// The marks of a page or a stamp as PDF: a form XObject drawn from the
// sheet's layout (marklayout.h), with the geometry the PostScript marks
// compute at print time computed here from the fonts' own metrics: every
// box measured as "charpath pathbbox" measures it, the six places, the
// absolute distances, shifts and interval, sizes, styles and underlines,
// the quarter turn, wrapped lines broken as the interpreter breaks them,
// codes as vector QR modules. The texts are drawn with subsets of the very
// fonts the PostScript marks embed and read back through their ToUnicode
// maps. A painter serves one PDF document: its fonts are shared by every
// form it makes.
#pragma once

#include "fontmetrics.h"
#include "markfontset.h"
#include "marklayout.h"

#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

class MarkingContext;

// The area of a sheet the marks are laid out in, in the default user space of the PDF page they are
// drawn on (points): the page's visible box (CropBox clipped to MediaBox, after /UserUnit), which
// stands for the PostScript marks' "clippath pathbbox". landscape: the marks get the quarter turn
// (the PostScript painter's "90 rotate"), laid out in the turned space as PostScript does.
// It is the page's own orientation, as the PostScript painter's jobLandscape: the run's LANDSCAPE
// decides as it does there ("auto", the filter's default, follows it; a list of flags wins).
struct MarkArea {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool landscape = false;
};

class PdfMarkPainter {
public:
    // run: the marking context of this copy (variables, format, fonts) — the same one the PostScript
    // painter would use. pdf: the document the forms are added to. metrics: owned by the caller.
    PdfMarkPainter(QPDF& pdf, MarkingContext& run, FontMetrics& metrics);

    // The marks of page pageNumber (1-based) as a form XObject (own /Resources, /BBox = the area,
    // identity /Matrix) that the caller draws after the page's content with "q /Name Do Q" in the
    // page's default user space. False with error() when a mark cannot be drawn (a text too long for
    // a code): the page must not print without it.
    bool drawPage(const MarkArea& area, int pageNumber, bool isLastPage, QPDFObjectHandle& form);
    // The registration stamp's marks (page set kolvane / kolvane_gt_5 by copies), same contract.
    bool drawStamp(const MarkArea& area, int copies, QPDFObjectHandle& form);
    // A layout made before (its quarter turn as laid out, area.landscape unread), same contract.
    bool draw(const MarkArea& area, const MarkLayout& layout, QPDFObjectHandle& form);
    // Writes the font subsets every form so far uses; call once after the last form (again is
    // harmless). Forms made before finish() stay valid.
    bool finish();
    const QString& error() const { return m_error; }

private:
    class Sheet;

    bool drawLaidOut(const MarkArea& area, bool laidOut, QPDFObjectHandle& form);

    QPDF& m_pdf;
    FontMetrics& m_metrics;
    MarkLayouter m_layouter;
    MarkLayout m_layout;  // reused from page to page
    MarkFontSet m_fonts;
    QString m_error;
};

// A one-page PDF that is the standalone registration stamp (the PostScript stamp document's page
// size and marks), for kolvane and the filter's separate stamp.
// The run as drawStamp takes it, its format parsed and its fonts loaded (SHEET_CODE signed by the
// caller when the format names it); the page is DEVICEWIDTH x DEVICEHEIGHT when PAGE_FORMAT is set
// and both are plain positive numbers, else A4; the stamp turns as the job's last page
// (LAST_PAGE_ORIENTATION). A failure leaves the output empty.
bool writeStampPdf(MarkingContext& run, int copies, const QString& outputPath, QString* error);
