// What sheetseal-enable-queue does to a queue's PPD, as text in and text
// out. Every way CUPS has into the printer must pass through our filter: the
// PPD's own filter lines are commented out (so that undoing gives them
// back), and one line of ours brings every job to the printer in a format
// it takes as it is, PostScript or, for a printer that takes PDF
// (driverless printers, PDF printers), PDF. The filter makes every copy
// itself, so a Collate option whose choices send the printer nothing keeps
// CUPS from repeating the pages of collated copies before it, and copies
// made by hand (cupsManualCopies) are put out of use too. A PPD whose printer takes
// neither format but through a driver of its own is refused, unchanged.
#pragma once

#include <string>

// What the filter takes (CUPS's prepared PostScript) and what it writes for
// a PostScript printer, as its line declares them.
extern const char FilterInputType[];
extern const char FilterOutputType[];
// Our filter line of a PostScript printer's queue, and of a PDF printer's.
extern const char QueueFilterLine[];
extern const char PdfQueueFilterLine[];

enum class PpdChange { Changed, Unchanged, Refused };

// Routes the PPD's every job through the filter; Refused leaves it as it was.
PpdChange enablePpd(std::string& ppd);
// Whether an enabled PPD sends its printer PDF (render marking only).
bool marksAsPdf(const std::string& ppd);
// Gives back the PPD enablePpd was given, byte for byte (so does the rest
// of a PPD changed by hand since): what enabling added goes, the lines it
// put out of use come back, a filter line of ours or a Collate option the
// PPD had before stays. A PPD enabled before enabling marked its additions
// (our line and our Collate option, no marks) loses both.
PpdChange disablePpd(std::string& ppd);
// Whether the PPD still sends jobs through the filter (a line of the PPD's own).
bool usesFilter(const std::string& ppd);
