// The marked PDF: the job's pages as forms, each side's marks after them.

#include "markedpdf.h"

#include "descriptors.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <exception>

namespace {

using Kind = PrintedSide::Kind;

std::string number(double value)
{
    return pdfNumber(value).unparse();
}

}  // namespace

MarkArea pageMarkArea(const PageGeometry& page)
{
    return {0, 0, page.width, page.height, page.contentTurn % 2 == 1};
}

bool halfTurned(const PageGeometry& page)
{
    return page.contentTurn >= 2;
}

PageMatrix reservedPlace(const PageGeometry& page, const MarkArea& free)
{
    const double width = free.right - free.left, height = free.top - free.bottom;
    if (!(width >= 1 && height >= 1))
        return {};
    const double scale = std::min({1.0, width / page.width, height / page.height});
    return {scale, 0, 0, scale, free.left + (width - scale * page.width) / 2,
            free.bottom + (height - scale * page.height) / 2};
}

MarkedPdf::MarkedPdf(PdfJob& job, bool reserve)
    : m_job(job), m_reserve(reserve), m_out(job.pdf())
{
}

void MarkedPdf::setStampForm(QPDFObjectHandle form)
{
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
    if (pages.empty())
        return false;
    QPDFPageDocumentHelper document(m_out);
    const PageGeometry& last = pages.back().geometry;
    double stampWidth = last.width, stampHeight = last.height;
    if (m_stampPage.isDictionary()) {
        const QPDFObjectHandle::Rectangle box =
            QPDFPageObjectHelper(m_stampPage).getMediaBox().getArrayAsRectangle();
        stampWidth = box.urx - box.llx;
        stampHeight = box.ury - box.lly;
    }
    try {
        // A catalogue of its own, with what a reader shows of the job's pages
        // besides their content: which optional content prints, the colours
        // the job was made for. Nothing else of the job's document is reached.
        QPDFObjectHandle from = m_out.getRoot();
        QPDFObjectHandle root = m_out.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Catalog /Pages << /Type /Pages /Kids [] /Count 0 >> >>"));
        root.replaceKey("/Pages", m_out.makeIndirectObject(root.getKey("/Pages")));
        for (const char* key : {"/OCProperties", "/OutputIntents"}) {
            QPDFObjectHandle value = from.getKey(key);
            if (value.isDictionary() || value.isArray())
                root.replaceKey(key, value);
        }
        m_out.getTrailer().replaceKey("/Root", root);
        m_out.updateAllPagesCache();
        for (const PrintedSide& side : sides) {
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            if (side.kind == Kind::Stamp) {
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
            if (side.kind == Kind::Blank && side.page == 0) {
                document.addPage(newPage(stampWidth, stampHeight, "", xobjects), false);
                continue;
            }
            const size_t index = size_t(side.page - 1);
            const PageGeometry& geometry = pages.at(index).geometry;
            std::string content, marksContent;
            PageMatrix place;
            if (side.kind == Kind::MarkedPage || side.kind == Kind::Marks) {
                SideForm marked;
                if (!marks(side, geometry, marked, error))
                    return false;
                xobjects.replaceKey("/M", marked.form);
                // The area is the page: turned half round about its centre it is the page again.
                const double w = geometry.width, h = geometry.height;
                marksContent = marked.halfTurn
                    ? "q -1 0 0 -1 " + number(w) + ' ' + number(h) + " cm /M Do Q\n"
                    : std::string("q /M Do Q\n");
                MarkArea& free = marked.free;
                if (marked.halfTurn)
                    free = {w - free.right, h - free.top, w - free.left, h - free.bottom,
                            free.landscape};
                if (m_reserve && side.kind == Kind::MarkedPage)
                    place = reservedPlace(geometry, free);
            }
            if (side.kind == Kind::MarkedPage || side.kind == Kind::Page) {
                xobjects.replaceKey("/P", pages[index].form);
                content += place.a == 1 && place.e == 0 && place.f == 0
                    ? std::string("q /P Do Q\n")
                    : "q " + place.text() + " cm /P Do Q\n";
                for (int open = pages[index].openSequences; open > 0; --open)
                    content += "EMC\n";
            }
            content += marksContent;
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
        writer.setPreserveEncryption(false);
        writer.setOutputFile(name, stream, false);
        writer.setObjectStreamMode(qpdf_o_disable);
        // The job's streams as they are, the marks' own as made (their fonts
        // compressed, the few lines of a sheet's marks not worth a deflate each).
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.write();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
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
    const bool closed = std::fclose(file.release()) == 0;
    if (written && !closed)
        error = std::strerror(errno);
    return written && closed;
}
