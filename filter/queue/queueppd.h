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

#include <optional>
#include <string>

// What the filter writes for a PostScript printer, as its line declares it.
extern const char FilterOutputType[];
// Our filter line of a PostScript printer's queue, and of a PDF printer's.
extern const char QueueFilterLine[];
extern const char PdfQueueFilterLine[];

enum class PpdChange { Changed, Unchanged, Refused };

// Routes the PPD's every job through the filter; Refused leaves it as it was.
PpdChange enablePpd(std::string& ppd);
// Whether an enabled PPD sends its printer PDF (render marking only).
bool marksAsPdf(const std::string& ppd);
// Gives back the PPD enablePpd was given (a Collate option of the PPD's own
// stays; so does the rest of a PPD changed by hand since).
PpdChange disablePpd(std::string& ppd);

// The queue's own CUPS time limit for its jobs (job-cancel-after-default)
// as enabling set it, and the queue's value before (none: it had none of
// its own, and followed the server's MaxJobTime). It is kept in the PPD, as
// one comment line of ours, so that undoing finds it beside the lines it
// gives back, and takes it out with them.
struct QueueTimeRecord {
    int set = 0;                  // seconds
    std::optional<int> previous;  // seconds; 0: no limit
};
std::optional<QueueTimeRecord> readQueueTimeRecord(const std::string& ppd);
// Adds the line, or replaces the one there.
void writeQueueTimeRecord(std::string& ppd, const QueueTimeRecord& record);
