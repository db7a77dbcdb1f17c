// The marked PDF: the job's pages as forms, each side's marks after them.

#include "markedpdf.h"

#include "descriptors.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

using Kind = PrintedSide::Kind;

std::string number(double value)
{
    // Written as the page boxes are, so a turn's offsets agree with the media box: 612 stays
    // "612".
    return pdfNumber(value).unparse();
}

}  // namespace

MarkArea pageMarkArea(const PageGeometry& page)
{
    // Turns 1 and 3 both set the quarter turn. They differ by a half turn, which halfTurned()
    // reports: 3 is a quarter and a half. Width and height stay those of the sheet.
    return {0, 0, page.width, page.height, page.contentTurn % 2 == 1};
}

bool halfTurned(const PageGeometry& page)
{
    return page.contentTurn >= 2;
}

MarkedPdf::MarkedPdf(PdfJob& job) : m_job(job)
{
    // The document must exist before any form, stream or page is made in it.
    m_out.emptyPDF();
}

void MarkedPdf::setStampForm(QPDFObjectHandle form)
{
    // The form must belong to pdf(): addSides() puts it into a page's resources without copying
    // it.
    m_stampForm = form;
}

bool MarkedPdf::setStampPage(const std::string& path, std::string& error)
{
    try {
        m_stampPdf.processFile(path.c_str());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(m_stampPdf).getAllPages();
        if (pages.size() != 1) {
            error = "the stamp has " + std::to_string(pages.size()) + " pages";
            return false;
        }
        // The handle points into m_stampPdf, which is a member so that the stamp's objects outlive
        // this call, until the document is written.
        m_stampPage = pages.front().getObjectHandle();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

QPDFObjectHandle MarkedPdf::newPage(double width, double height, const std::string& content,
                                    QPDFObjectHandle xobjects)
{
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox",
                    pdfRectangle(QPDFObjectHandle::Rectangle(0, 0, width, height)));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", m_out.newStream(content));
    return m_out.makeIndirectObject(page);
}

bool MarkedPdf::addSides(const std::vector<PrintedSide>& sides, const SideMarks& marks,
                         QString& error)
{
    const std::vector<PdfJob::Page>& pages = m_job.pages();
    // Tested first because back() below needs at least one page.
    if (pages.empty())
        return false;
    QPDFPageDocumentHelper document(m_out);
    // The job's forms in this document, each copied once.
    std::vector<QPDFObjectHandle> forms(pages.size());
    const PageGeometry& last = pages.back().geometry;
    double stampWidth = last.width, stampHeight = last.height;
    // A stamp page of its own sets the size of the blank sides that belong to no job page;
    // otherwise they take the last page's size.
    if (m_stampPage.isDictionary()) {
        const QPDFObjectHandle::Rectangle box =
            QPDFPageObjectHelper(m_stampPage).getMediaBox().getArrayAsRectangle();
        stampWidth = box.urx - box.llx;
        stampHeight = box.ury - box.lly;
    }
    try {
        for (const PrintedSide& side : sides) {
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            if (side.kind == Kind::Stamp) {
                // A stamp page takes precedence over a stamp form when both are set.
                if (m_stampPage.isDictionary()) {
                    document.addPage(QPDFPageObjectHelper(m_stampPage), false);
                    continue;
                }
                if (!m_stampForm.isStream()) {
                    error = QStringLiteral("no registration stamp was made");
                    return false;
                }
                xobjects.replaceKey("/M", m_stampForm);
                document.addPage(newPage(last.width, last.height, "q /M Do Q\n", xobjects), false);
                continue;
            }
            // Page 0 means no page of the job. This must be settled before the index is computed,
            // since 0 - 1 would wrap to a huge size_t. A blank side with a page number goes on
            // below and gets an empty page of that page's size.
            if (side.kind == Kind::Blank && side.page == 0) {
                document.addPage(newPage(stampWidth, stampHeight, "", xobjects), false);
                continue;
            }
            const size_t index = size_t(side.page - 1);
            // at() throws on a page number the job does not have, which the catch below turns into
            // the error, and so guards the plain indexing of forms that follows.
            const PageGeometry& geometry = pages.at(index).geometry;
            std::string content;
            if (side.kind == Kind::MarkedPage || side.kind == Kind::Page) {
                // Copied at the first side that draws the page; three copies of page 2 all use
                // forms[1].
                if (!forms[index].isInitialized())
                    forms[index] = m_out.copyForeignObject(pages[index].form);
                xobjects.replaceKey("/P", forms[index]);
                // The q and Q keep the page's graphics state from reaching the marks drawn after
                // it.
                content += "q /P Do Q\n";
            }
            if (side.kind == Kind::MarkedPage || side.kind == Kind::Marks) {
                QPDFObjectHandle form;
                bool halfTurn = false;
                // The callback makes the form in m_out and sets the error itself when it fails.
                // Sides appended before that stay in the document.
                if (!marks(side, geometry, form, halfTurn, error))
                    return false;
                xobjects.replaceKey("/M", form);
                // The area is the page: turned half round about its centre it is the page again.
                content += halfTurn ? "q -1 0 0 -1 " + number(geometry.width) + ' '
                        + number(geometry.height) + " cm /M Do Q\n"
                                    : std::string("q /M Do Q\n");
            }
            document.addPage(newPage(geometry.width, geometry.height, content, xobjects), false);
        }
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool MarkedPdf::write(std::FILE* stream, const char* name, std::string& error)
{
    try {
        QPDFWriter writer(m_out);
        // The false leaves the stream open for its owner to close.
        writer.setOutputFile(name, stream, false);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // Buffered data may fail only when flushed, so success waits for it. The comma expression
    // stores the reason and yields false.
    return std::fflush(stream) == 0 || (error = std::strerror(errno), false);
}

bool MarkedPdf::write(const std::string& path, std::string& error)
{
    File file = openStream(path, "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = write(file.get(), path.c_str(), error);
    // release() gives up ownership, so the file is closed once, here, where a failure can still be
    // seen. An error from writing is kept over one from closing.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && !closed)
        error = std::strerror(errno);
    return written && closed;
}
