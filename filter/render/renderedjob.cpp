// The job interpreted into a PDF, its sheets, and the blank sheets sheetseal marks.

#include "renderedjob.h"

#include "descriptors.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

std::vector<std::string> renderArguments(const std::string& job, const std::string& pdf)
{
    // What the job prints goes to the job's log, with the interpreter's errors.
    return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr", "-sDEVICE=pdfwrite",
            // Pages as the job set them up, not turned by their text.
            "-dAutoRotatePages=/None",
            // Images as the job drew them: no lossy compression, no resampling.
            "-dAutoFilterColorImages=false", "-dColorImageFilter=/FlateEncode",
            "-dAutoFilterGrayImages=false", "-dGrayImageFilter=/FlateEncode",
            "-dDownsampleColorImages=false", "-dDownsampleGrayImages=false",
            "-dDownsampleMonoImages=false", "-sOutputFile=" + pdf, "-f", job};
}

bool readSheets(const std::string& pdf, std::vector<Sheet>& sheets, std::string& error)
{
    sheets.clear();
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processFile(pdf.c_str());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
            const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
            Sheet sheet{std::min(box.llx, box.urx), std::min(box.lly, box.ury),
                        std::fabs(box.urx - box.llx), std::fabs(box.ury - box.lly)};
            // A sheet the marks cannot be placed on would print unlabelled.
            if (!(sheet.width >= 1 && sheet.height >= 1 && sheet.width < 1e6
                  && sheet.height < 1e6)) {
                error = "sheet " + std::to_string(sheets.size() + 1) + " has no usable size";
                return false;
            }
            sheets.push_back(sheet);
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool writeBlankSheets(const std::vector<Sheet>& sheets, const std::string& path)
{
    File file = openStream(path, "w");
    if (!file)
        return false;
    std::FILE* out = file.get();
    std::fprintf(out, "%%!PS-Adobe-3.0\n%%%%Pages: %zu\n%%%%EndComments\n"
                      "%%%%BeginProlog\n%%%%EndProlog\n",
                 sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        const Sheet& s = sheets[i];
        // The page size goes in the page's setup, so that the marks measure
        // the sheet they go onto.
        std::fprintf(out,
                     "%%%%Page: %zu %zu\n%%%%BeginPageSetup\n"
                     "<< /PageSize [%.4f %.4f] >> setpagedevice\n%%%%EndPageSetup\n"
                     "[ %s %zu /PAGE pdfmark\nshowpage\n",
                     i + 1, i + 1, s.width, s.height, SheetKey, i + 1);
    }
    std::fprintf(out, "%%%%Trailer\n%%%%EOF\n");
    const bool ok = std::fflush(out) == 0 && !std::ferror(out);
    return std::fclose(file.release()) == 0 && ok;
}
