// The marked PDF for the printer: the queue's setup code, Ghostscript's arguments.

#include "printeroutput.h"

#include "hexdigits.h"
#include "queueppd.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char PdfType[] = "application/pdf";

}  // namespace

PrinterFormat printerFormatFor(const char* finalContentType)
{
    return finalContentType && std::strcmp(finalContentType, PdfType) == 0
        ? PrinterFormat::Pdf
        : PrinterFormat::PostScript;
}

const char* printerContentType(PrinterFormat format)
{
    return format == PrinterFormat::Pdf ? PdfType : FilterOutputType;
}

std::string printerSetup(const std::string& ppdPath, const std::string& options)
{
    if (ppdPath.empty())
        return {};
    // The PPD interface is the one CUPS's own PostScript preparation uses.
    ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
    if (!ppd)
        return {};
    ppdMarkDefaults(ppd);
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &parsed);
    cupsMarkOptions(ppd, count, parsed);
    cupsFreeOptions(count, parsed);
    std::string setup;
    for (const ppd_section_t section : {PPD_ORDER_DOCUMENT, PPD_ORDER_ANY}) {
        if (char* code = ppdEmitString(ppd, section, 0.0)) {
            setup += code;
            std::free(code);
        }
    }
    ppdClose(ppd);
    return setup;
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
    return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
            "-sOutputFile=" + output, "-c", "<< /PSDocOptions <" + hex + "> >> setdistillerparams",
            "-f", pdf};
}
