// What sheetseal-enable-queue does to a queue's PPD, as text in and text
// out. Every way CUPS has into the printer must pass through our filter: the
// PPD's own filter lines are commented out (so that undoing gives them
// back), and lines of ours bring every job to the printer in a format it
// takes as it is, PostScript or, for a printer that takes PDF (driverless
// printers, PDF printers), PDF. The filter makes every copy
// itself, so a Collate option whose choices send the printer nothing keeps
// CUPS from repeating the pages of collated copies before it, and copies
// made by hand (cupsManualCopies) are put out of use too. A PPD whose printer takes
// neither format but through a driver of its own is refused, unchanged.
#pragma once

#include <optional>
#include <string>

// What the filter takes (CUPS's prepared PostScript) and what it writes for
// a PostScript printer, as its line declares them.
extern const char FilterInputType[];
extern const char FilterOutputType[];
// Our filter lines. A PostScript printer's queue takes CUPS's prepared
// PostScript (QueueFilterLine) and, in render marking, CUPS's prepared PDF
// too (PdfJobFilterLine), and writes PostScript; a PDF printer's takes every
// job as CUPS's PDF (PdfQueueFilterLine) and writes PDF. The chain up to the
// filter is thus the unmarked queue's chain up to the printer: a PostScript
// job reaches a PDF printer through CUPS's own conversion to PDF, a
// PostScript printer through pstops (and the filter's own interpreter). An
// earlier version gave a PDF printer's queue a line for PostScript, which
// enabling replaces.
extern const char QueueFilterLine[];
extern const char PdfJobFilterLine[];
extern const char PdfQueueFilterLine[];
extern const char EarlierPdfQueueFilterLine[];

enum class PpdChange { Changed, Unchanged, Refused };
// How the site marks the jobs of a PostScript printer.
enum class QueueMarking { Stream, Render };

// Routes the PPD's every job through the filter; Refused leaves it as it
// was. Our lines become those the queue's kind and marking want: what it
// adds is marked as added, a line of ours it no longer wants goes where it
// added it and is put out of use where the site wrote it. (A queue
// left as an earlier version or another marking enabled it works as it
// is: the filter takes PostScript and PDF on every queue.)
PpdChange enablePpd(std::string& ppd, QueueMarking marking = QueueMarking::Stream);

// What an enabled PPD does with its jobs.
enum class QueueRoute {
    PostScript,          // PostScript in, marked in the stream
    RenderedPostScript,  // PDF jobs as PDF too, marked as PDF and written as PostScript
    Pdf,                 // every job marked as PDF, the printer gets PDF
};
QueueRoute queueRoute(const std::string& ppd);

// Gives back the PPD enablePpd was given, byte for byte (so does the rest
// of a PPD changed by hand since): what enabling added goes (our lines, our
// Collate option, the time record below), the lines it put out of use come
// back, a filter line of ours or a Collate option the PPD had before stays.
// A PPD enabled before enabling marked its additions (lines of ours beside
// our Collate option or a time record, no marks) loses them all.
PpdChange disablePpd(std::string& ppd);
// Whether the PPD still sends jobs through the filter (a line of the PPD's own).
bool usesFilter(const std::string& ppd);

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
// Adds the line to what enabling added, or replaces the one there.
void writeQueueTimeRecord(std::string& ppd, const QueueTimeRecord& record);
