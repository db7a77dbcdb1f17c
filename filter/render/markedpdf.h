// The marked PDF of a job, made with the qpdf library: a new document of
// the sides the printer prints, in their order (printedsides.h). A side
// with a page of the job draws that page's form (the same object for every
// copy: a page's content is in the file once) in a graphics state of its
// own, then its marks' form after it in the page's initial one; a page of
// marks, a blank back and the stamp are pages of the same normalised size
// (pagegeometry.h). Nothing else of the job's document is kept.
#pragma once

#include "pagegeometry.h"
#include "pdfjob.h"
#include "pdfmarkpainter.h"
#include "printedsides.h"

#include <QString>

#include <qpdf/QPDF.hh>

#include <functional>
#include <string>

// The area a page's marks are laid out in: the normalised page, with the
// quarter turn when its content stands turned a quarter on the sheet.
MarkArea pageMarkArea(const PageGeometry& page);
// Whether the content stands turned half round (upside down, or a quarter
// the other way): marks that follow it are turned half round too.
bool halfTurned(const PageGeometry& page);

class MarkedPdf {
public:
    // The marks of a page side (MarkedPage or Marks): a form made in
    // pdf() over the page's area, turned half round when halfTurn is set.
    // False with the reason when a mark cannot be drawn.
    using SideMarks = std::function<bool(const PrintedSide& side, const PageGeometry& page,
                                         QPDFObjectHandle& form, bool& halfTurn,
                                         QString& error)>;

    explicit MarkedPdf(PdfJob& job);

    QPDF& pdf() { return m_out; }
    // The job's last page, which an embedded stamp follows.
    const PageGeometry& lastPage() const { return m_job.pages().back().geometry; }

    // The stamp side: a form drawn on a page of the last page's size (the
    // stamp embedded after the job), or the page of a one-page PDF (a stamp
    // of its own). Before addSides().
    void setStampForm(QPDFObjectHandle form);
    bool setStampPage(const std::string& path, std::string& error);

    // Appends every side; false with the reason when a side's marks cannot
    // be drawn, or the plan has a stamp side and no stamp was set.
    bool addSides(const std::vector<PrintedSide>& sides, const SideMarks& marks, QString& error);

    // The document, without object streams, to stream (standard output,
    // say; not closed) or to path; false with the reason.
    bool write(std::FILE* stream, const char* name, std::string& error);
    bool write(const std::string& path, std::string& error);

private:
    QPDFObjectHandle newPage(double width, double height, const std::string& content,
                             QPDFObjectHandle xobjects);

    PdfJob& m_job;
    QPDF m_out;
    QPDF m_stampPdf;
    QPDFObjectHandle m_stampForm;
    QPDFObjectHandle m_stampPage;
};
