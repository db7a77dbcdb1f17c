// Render marking's last step: the marked PDF in the form the printer takes.
// The PDF itself for a printer that reads PDF (inside the printer's job
// language, when the queue's PPD switches it to PDF that way); for a
// PostScript printer,
// Ghostscript's PostScript writer, which interprets the PDF (its pages are
// no program of the job's) and writes a program of its own, headed by the
// queue's setup for the job's options: the code the queue's PPD gives for
// them, as CUPS's own PostScript preparation sends it, and never code from
// the job.
#pragma once

#include <string>
#include <vector>

enum class PrinterFormat { PostScript, Pdf };

// The format of a queue whose last filter is this one, from the type CUPS
// gives it in FINAL_CONTENT_TYPE: PDF for application/pdf, else PostScript.
PrinterFormat printerFormatFor(const char* finalContentType);
// The type of what the filter writes in that format.
const char* printerContentType(PrinterFormat format);

// The code of the queue's PPD for the job's options (CUPS's option string)
// that goes in a document's setup; empty without a readable PPD.
std::string printerSetup(const std::string& ppdPath, const std::string& options);

// Ghostscript's arguments that write the marked PDF as PostScript with the
// setup code at its start.
std::vector<std::string> postScriptArguments(const std::string& pdf, const std::string& output,
                                             const std::string& setup);

// Whether CUPS's preparation of the job (pstops for PostScript, pdftopdf
// for PDF) printed its pages in reverse order, as it does for a face-up
// tray: the job's OutputOrder, else its page-delivery (else, for PDF, its
// output-order), else the PageStackOrder of the PPD's output bin the job
// takes, else the PPD's DefaultOutputOrder.
enum class Preparation { PostScript, Pdf };
bool preparationReverses(const std::string& ppdPath, const std::string& options,
                         Preparation preparation);

// The printer's job language around a PDF: the PPD's JCL start, the code
// of the job's JCL options (two-sided printing, paper) and its switch to
// PDF; then its JCL end. Both empty when the PPD has no switch to PDF.
struct PdfJobLanguage {
    std::string begin;
    std::string end;
};
PdfJobLanguage pdfJobLanguage(const std::string& ppdPath, const std::string& options);
