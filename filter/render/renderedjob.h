// Render marking, first half: the job interpreted on the server. Ghostscript
// (with -dSAFER) writes every sheet the job prints, however it prints it, as
// a page of a PDF; the sheets are read back with the qpdf library, and
// sheetseal gets a document of blank sheets of the same sizes to mark, each
// naming the sheet it stands for. The job's code has all run before any
// mark is made.
#pragma once

#include <string>
#include <vector>

// A rendered sheet: its media box in points.
struct Sheet {
    double left = 0;
    double bottom = 0;
    double width = 0;
    double height = 0;
};

// Ghostscript's arguments that interpret the PostScript job into the PDF.
// Pages keep their orientation, images their every pixel.
std::vector<std::string> renderArguments(const std::string& job, const std::string& pdf);

// The sheets of the rendered PDF; false with the reason when it cannot be
// read or a sheet has no usable size.
bool readSheets(const std::string& pdf, std::vector<Sheet>& sheets, std::string& error);

// The page key by which a page of marks names the sheet under it (1-based).
inline const char* const SheetKey = "/SheetsealSheet";

// A DSC document of blank pages, one per sheet and of its size, each of
// which names its sheet through a /PAGE pdfmark (ignored by every device
// but the PDF writer that makes the marks). False when it cannot be written.
bool writeBlankSheets(const std::vector<Sheet>& sheets, const std::string& path);
