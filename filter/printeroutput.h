// Render marking's last step: the marked PDF in the form the printer takes.
// The PDF itself for a printer that reads PDF; for a PostScript printer,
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
