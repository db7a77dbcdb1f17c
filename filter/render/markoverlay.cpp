// The marks over the rendered sheets, page by page, with the qpdf library.

#include "markoverlay.h"

#include "renderedjob.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <map>

namespace {

// A job's PostScript that the PDF writer keeps (a /PS pdfmark makes a
// PostScript XObject, and a form may carry a /PS alternative) runs on a
// PostScript device reading the PDF, after the marks are made: the
// XObjects become empty forms, the alternatives go.
void dropPostScript(QPDF& pdf)
{
    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dictionary = object.getDict();
        if (dictionary.getKey("/Subtype").isNameAndEquals("/PS")) {
            object.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] >>"));
            object.replaceStreamData("", QPDFObjectHandle::newNull(),
                                     QPDFObjectHandle::newNull());
        } else if (dictionary.hasKey("/PS")) {
            dictionary.removeKey("/PS");
        }
    }
}

}  // namespace

bool overlayMarks(const std::string& jobPdf, const std::string& marksPdf,
                  const std::string& output, int& sheetsPlaced, std::string& error)
{
    sheetsPlaced = 0;
    try {
        QPDF job;
        job.setSuppressWarnings(true);
        job.processFile(jobPdf.c_str());
        QPDFPageDocumentHelper jobDocument(job);
        jobDocument.flattenAnnotations(an_print);
        dropPostScript(job);
        std::vector<QPDFPageObjectHelper> sheets = jobDocument.getAllPages();

        QPDF marks;
        marks.setSuppressWarnings(true);
        marks.processFile(marksPdf.c_str());

        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outDocument(out);
        // One form per sheet, shared by its copies.
        std::map<size_t, QPDFObjectHandle> sheetForms;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(marks).getAllPages()) {
            QPDFObjectHandle named = page.getObjectHandle().getKey(SheetKey);
            if (!named.isInteger()) {
                outDocument.addPage(page, false);
                continue;
            }
            const long long number = named.getIntValue();
            if (number < 1 || number > static_cast<long long>(sheets.size())) {
                error = "the marks name sheet " + std::to_string(number) + " of "
                    + std::to_string(sheets.size());
                return false;
            }
            const size_t index = static_cast<size_t>(number - 1);
            QPDFPageObjectHelper& sheet = sheets[index];
            auto form = sheetForms.find(index);
            // Without the page's rotation and unit: a printer does not see them either.
            if (form == sheetForms.end())
                form = sheetForms
                           .emplace(index,
                                    out.copyForeignObject(sheet.getFormXObjectForPage(false)))
                           .first;
            QPDFObjectHandle marksForm = out.copyForeignObject(page.getFormXObjectForPage(false));

            QPDFObjectHandle box =
                QPDFObjectHandle::newFromRectangle(sheet.getMediaBox().getArrayAsRectangle());
            QPDFPageObjectHelper marked(QPDFObjectHandle::newDictionary());
            QPDFObjectHandle dictionary = marked.getObjectHandle();
            dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            dictionary.replaceKey("/MediaBox", box);
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Sheet", form->second);
            xobjects.replaceKey("/Marks", marksForm);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            dictionary.replaceKey("/Resources", resources);
            // Both in the page's own space; the marks were made on a sheet
            // of this size whose corner is at the origin.
            const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
            const std::string content = "q /Sheet Do Q q 1 0 0 1 "
                + QPDFObjectHandle::newReal(std::min(rect.llx, rect.urx), 4).unparse() + ' '
                + QPDFObjectHandle::newReal(std::min(rect.lly, rect.ury), 4).unparse()
                + " cm /Marks Do Q\n";
            dictionary.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, content));
            outDocument.addPage(QPDFPageObjectHelper(out.makeIndirectObject(dictionary)), false);
            ++sheetsPlaced;
        }
        QPDFWriter writer(out, output.c_str());
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}
