// The marked PDF for the printer: the queue's setup code, Ghostscript's arguments.

#include "printeroutput.h"

#include "hexdigits.h"
#include "markedppd.h"
#include "queueppd.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>

namespace {

const char PdfType[] = "application/pdf";

}  // namespace

PrinterFormat printerFormatFor(const char* finalContentType)
{
    // A null type counts as PostScript, and so does any spelling that differs from PdfType, even
    // in case.
    return finalContentType && std::strcmp(finalContentType, PdfType) == 0
        ? PrinterFormat::Pdf
        : PrinterFormat::PostScript;
}

const char* printerContentType(PrinterFormat format)
{
    return format == PrinterFormat::Pdf ? PdfType : FilterOutputType;
}

namespace {

std::string emitted(ppd_file_t* ppd, ppd_section_t section)
{
    std::string code;
    // ppdEmitString returns null when the section has no code, which becomes an empty string here;
    // otherwise the caller owns the text and must free it.
    if (char* text = ppdEmitString(ppd, section, 0.0)) {
        code = text;
        std::free(text);
    }
    return code;
}

// A PPD string with its <hexadecimal> bytes decoded.
std::string decoded(const char* value)
{
    std::string text;
    for (const char* p = value; *p;) {
        const char* close = *p == '<' ? std::strchr(p, '>') : nullptr;
        // A "<" without a closing ">" is kept as an ordinary character, so the scan cannot run
        // past the end of the string.
        if (!close) {
            text += *p++;
            continue;
        }
        // Only what stands between the brackets is decoded: "<0A>" becomes one newline byte.
        text += QByteArray::fromHex(QByteArray(p + 1, int(close - p - 1))).toStdString();
        p = close + 1;
    }
    return text;
}

}  // namespace

std::string printerSetup(const std::string& ppdPath, const std::string& options)
{
    // The PPD interface is the one CUPS's own PostScript preparation uses.
    const MarkedPpd ppd = markedPpd(ppdPath, options);
    if (!ppd)
        return {};
    return emitted(ppd.get(), PPD_ORDER_DOCUMENT) + emitted(ppd.get(), PPD_ORDER_ANY);
}

bool preparationReverses(const std::string& ppdPath, const std::string& options,
                         Preparation preparation)
{
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &parsed);
    const auto option = [&](const char* name) { return cupsGetOption(name, count, parsed); };
    // -1 means that no option decided. An option that is present settles the matter even when it
    // says no: OutputOrder=Normal gives 0, and the PPD is not consulted.
    int reversed = -1;
    if (const char* order = option("OutputOrder"))
        reversed = strcasecmp(order, "Reverse") == 0;
    else if (const char* delivery = option("page-delivery"))
        reversed = strcasecmp(delivery, "reverse-order") == 0;
    else if (const char* order = preparation == Preparation::Pdf ? option("output-order") : nullptr)
        reversed = strncasecmp(order, "reverse", 7) == 0;
    // The values that option() returns belong to this array, so the comparisons must be finished
    // before it is freed.
    cupsFreeOptions(count, parsed);
    if (reversed >= 0)
        return reversed == 1;
    const MarkedPpd ppd = markedPpd(ppdPath, options);
    if (!ppd)
        return false;
    const ppd_choice_t* bin = ppdFindMarkedChoice(ppd.get(), "OutputBin");
    const ppd_attr_t* stack = bin ? ppdFindAttr(ppd.get(), "PageStackOrder", bin->choice) : nullptr;
    // Only a missing PageStackOrder falls through to the default; a bin that states another order
    // keeps it, even if DefaultOutputOrder is Reverse.
    if (!stack || !stack->value)
        stack = ppdFindAttr(ppd.get(), "DefaultOutputOrder", nullptr);
    return stack && stack->value && strcasecmp(stack->value, "Reverse") == 0;
}

PdfJobLanguage pdfJobLanguage(const std::string& ppdPath, const std::string& options)
{
    const MarkedPpd ppd = markedPpd(ppdPath, options);
    const ppd_attr_t* toPdf = ppd ? ppdFindAttr(ppd.get(), "JCLToPDFInterpreter", nullptr) : nullptr;
    // Without both the switch and a JCL start the result is empty, so begin is never a switch
    // outside the job language; a missing JCL end only leaves end empty.
    if (!toPdf || !toPdf->value || !ppd->jcl_begin)
        return {};
    // As CUPS's own PDF preparation sends it, which our filter takes the place of.
    return {ppd->jcl_begin + emitted(ppd.get(), PPD_ORDER_JCL) + decoded(toPdf->value),
            ppd->jcl_end ? ppd->jcl_end : ""};
}

std::vector<std::string> postScriptArguments(const std::string& pdf, const std::string& output,
                                             const std::string& setup)
{
    // The setup as a hexadecimal string: whatever the PPD holds, it stays data.
    std::string hex;
    hex.reserve(2 * setup.size());
    for (const unsigned char c : setup) {
        char digits[2];
        putHex2(digits, c);
        hex.append(digits, 2);
    }
    // The order matters: the code after -c runs before the PDF is opened, so the setup is in place
    // when pages are written, and -f ends that code so that the path is taken as a file. A setup
    // of the single byte "A" is passed as <41>.
    return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
            "-sOutputFile=" + output, "-c", "<< /PSDocOptions <" + hex + "> >> setdistillerparams",
            "-f", pdf};
}
