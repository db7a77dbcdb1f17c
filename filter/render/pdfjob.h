// A job's PDF read with the qpdf library for marking: its pages in the
// job's order, each page's content as a form XObject of its own that the
// marked pages draw (shared by every copy), and where each page prints.
//
// Before the forms are made, what would print besides the page content is
// made part of it or taken out: annotations that print are flattened into
// their pages; PostScript the PDF carries for a PostScript device (a /PS
// XObject, a form's /PS alternative), which would run after the marks are
// made, is emptied. A page's content stream goes into its form byte for byte:
// the stream itself becomes the form when no other page shares it (its
// data is then copied encoded, as it is); several streams are joined, their
// bytes unchanged.
#pragma once

#include "pagegeometry.h"

#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

// Whether the first bytes of a job are a PDF file ("%PDF-" within the first
// kilobyte, as readers look for it), and whether CUPS's PDF preparation
// (pdftopdf, which names itself there) wrote it.
bool isPdfFile(const std::string& head);
bool preparedAsPdf(const std::string& head);
// The copies pdftopdf left to the printer, as it writes them there; 0 when
// it does not say.
int preparedCopies(const std::string& head);

class PdfJob {
public:
    struct Page {
        PageGeometry geometry;
        QPDFObjectHandle form;  // of this job's QPDF
    };

    // Reads the PDF at path. reversed: the pages come in reverse order, as
    // CUPS's preparation reverses them for a face-up tray; they are taken
    // back into the job's order, without the blank side that preparation
    // puts first for two-sided printing. False with the reason in one line
    // when the file is no PDF qpdf can read or a page cannot be printed.
    bool read(const std::string& path, bool reversed, bool twoSided, std::string& error);

    PdfJob() = default;
    ~PdfJob();
    PdfJob(const PdfJob&) = delete;
    PdfJob& operator=(const PdfJob&) = delete;

    QPDF& pdf() { return m_pdf; }
    const std::vector<Page>& pages() const { return m_pages; }
    // The blank side the preparation added, which read() dropped.
    bool droppedBlankSide() const { return m_droppedBlank; }

private:
    // The file mapped, for qpdf to read without a system call per object;
    // the kernel's page cache holds it, not the process.
    void* m_mapped = nullptr;
    size_t m_size = 0;
    QPDF m_pdf;
    std::vector<Page> m_pages;
    bool m_droppedBlank = false;
};
