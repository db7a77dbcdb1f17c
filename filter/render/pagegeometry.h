// Where a page of a job's PDF prints and how its content stands on the
// sheet, for the marks drawn over it.
//
// Every marked page is normalised: a page of its own whose media box is the
// job page's visible box (its CropBox clipped to its MediaBox, scaled by its
// /UserUnit, turned by its /Rotate), with its corner at the origin and no
// /Rotate, CropBox or /UserUnit that a printer could apply to the marks
// too. The job's content goes on it through a form whose /Matrix does what
// those keys did and whose /BBox clips to the visible box; the marks are
// drawn in the new page's own space, upright on the sheet as it prints.
//
// CUPS's PDF preparation puts each page of the job into a form of its own
// on the printer's paper, turned when the page is landscape on portrait
// paper; the marks follow that turn (contentTurn), as they follow a
// PostScript job's orientation comments.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>

// A PDF matrix [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct PageMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This matrix, then next.
    PageMatrix then(const PageMatrix& next) const;
    // The content stream's text: "a b c d e f".
    std::string text() const;
};

struct PageGeometry {
    QPDFObjectHandle::Rectangle visible;  // in the page's own space
    int rotate = 0;                       // /Rotate, clockwise: 0, 90, 180 or 270
    double unit = 1;                      // /UserUnit
    double width = 0;                     // the normalised page, in points
    double height = 0;
    PageMatrix toSheet;                   // the page's space onto the normalised page's
    // Counter-clockwise quarter turns of the content on the sheet, 0 to 3:
    // 1 when its text runs up the sheet (a landscape page on portrait paper).
    int contentTurn = 0;
};

// A number of a page box or matrix as a PDF object: an integer when it is
// whole (sheets mostly are, and integers cost far less to make), else a
// real of four decimals.
QPDFObjectHandle pdfNumber(double value);
QPDFObjectHandle pdfRectangle(const QPDFObjectHandle::Rectangle& box);
QPDFObjectHandle pdfMatrix(const PageMatrix& matrix);

// The geometry of a page as its dictionary gives it (inherited keys
// included); false with the reason when it has no visible area a sheet can
// have (empty, not finite, or beyond a kilometre).
bool readPageGeometry(QPDFPageObjectHelper& page, PageGeometry& geometry, std::string& error);

// The quarter turns of a content stream's one placed form, as CUPS's
// preparation draws a page ("q q a b c d e f cm /Name Do Q Q", the form's
// own /Matrix after it), on a page of this geometry; 0 for any other
// content.
int contentTurnOf(const std::string& content, QPDFObjectHandle xobjects,
                  const PageGeometry& geometry);
