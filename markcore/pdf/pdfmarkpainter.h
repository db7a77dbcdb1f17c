// The marks of a page or a stamp as PDF: each a form XObject of its own,
// drawn by the caller after the page's content.
//
// STUB of the route's branch: it draws every position's texts stacked from
// the corners and edges of the area, each on its white box, and the codes
// as QR modules, with the shifts of the run's variables; no wrap, no
// underline, no absolute positions. The layout helper's painter, which lays
// the marks out as the PostScript painter does, takes its place.
#pragma once

#include "fontmetrics.h"
#include "markfontset.h"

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
    // Writes the font subsets every form so far uses; call once after the last form (again is
    // harmless). Forms made before finish() stay valid.
    bool finish();
    const QString& error() const { return m_error; }

private:
    bool draw(const MarkArea& area, const PositionEntries& entries, bool stamp,
              QPDFObjectHandle& form);

    QPDF& m_pdf;
    MarkingContext& m_run;
    FontMetrics& m_metrics;
    MarkFontSet m_fonts;
    QString m_error;
};

// A one-page PDF that is the standalone registration stamp (the PostScript stamp document's page
// size and marks), for kolvane and the filter's separate stamp.
bool writeStampPdf(MarkingContext& run, int copies, const QString& outputPath, QString* error);
