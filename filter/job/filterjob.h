#pragma once

// One run of the filter: a document of a job (or a banner sheet) of one
// queue, from CUPS's arguments to the marked job on standard output.
//
// The steps, in the order run() takes them; each returns what the next ones
// need, and one that fails has said why in its ERROR: line (none after a
// cancel), which ends the run but for the proof:
//
//   prepare   the job spooled when CUPS gives it through a pipe; a PostScript
//             job: what CUPS's preparation made of it read and undone; the
//             plan made
//   mark      copy 1 marked (the document pass of sheetseal, in this
//             process), its pages counted and checked to carry marks
//   record    without the guard: the journal row, written in this process
//             (banner sheets aside), before anything is printed
//   stamp     a separate registration stamp, before anything is printed
//   stream    every copy, each marked in turn (uncollated: all before the
//             first sheet), then the stamp, which an embedded stamp makes
//             only now, from the last copy; to standard output
//   record    on a guarded queue: the row, once the guard has the whole
//             document (it prints nothing before the proof)
//   prove     on a guarded queue, whatever came of the others: the run's
//             proof for the guard backend, marked only with the row written
//             (or not required); after a cancel, the job's proofs removed
//             (a job stopped at the queue's time limit keeps its failed one)
//
// A PDF job, and any job of render marking or for a printer that takes
// PDF, takes the PDF route instead of mark to stream (pdfsteps.cpp):
//
//   interpret a PostScript job: interpreted into a PDF by Ghostscript, once;
//             from here on it is the sheets it printed
//   read      the PDF read with the qpdf library, each page's content a form
//             of its own, the pages in the job's order
//   count     the pages counted, the marking context loaded, every page
//             checked to carry marks
//   record    as above, without the guard
//   mark      every side the printer prints, in its order: each copy's
//             pages with their own marks (or pages of marks after them),
//             blank backs, the stamp; the page forms shared by the copies
//   deliver   the marked PDF to standard output, inside the printer's job
//             language where its PPD has one, or written as PostScript by
//             Ghostscript for a PostScript printer
//   record    as above, on a guarded queue

#include "childprocess.h"
#include "fileranges.h"
#include "jobmarking.h"
#include "jobstream.h"
#include "jobvariables.h"
#include "markedpdf.h"
#include "markerjournal.h"
#include "markingcontext.h"
#include "pageguard.h"
#include "pdfjob.h"
#include "preparedjob.h"
#include "printeroutput.h"
#include "proofstep.h"
#include "siteconfig.h"
#include "tempdirectory.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

// What the run prints, decided once the job is read.
struct FilterPlan {
    bool banner = false;    // a banner sheet: marked, but no row and no stamp
    bool twoSided = false;  // as the prepared stream prints
    bool duplexMarks = false;  // a page of marks after every page
    bool collated = true;   // copy after copy, else sheet after sheet
    SiteConfig::Stamp stamp = SiteConfig::Stamp::None;
    bool render = false;    // render marking: a PostScript job interpreted here
    bool pdf = false;       // marked as PDF: a PDF job, or one render marking interprets
    bool pdfInput = false;  // the job is a PDF already
    bool reversed = false;  // CUPS's preparation of the job reversed its pages
    bool printReversed = false;  // and the unmarked queue's printer gets them reversed
    PrinterFormat format = PrinterFormat::PostScript;  // what the printer gets of a PDF route
};

// prepare(): the document as sheetseal is to mark it, and what is made of it.
struct PreparedDocument {
    std::string input;
    FilterPlan plan;
    JobVariables variables;  // the job's, with this document's position among its documents
};

// The journal as it was opened for the row; what it said, for the job log.
struct OpenedJournal {
    std::unique_ptr<MarkerJournal> journal;
    bool open = false;
    // Rows it holds of the same job and document (a restarted job prints
    // again); -1 when they could not be read.
    int earlierRows = -1;
    QStringList lines;
};

// mark() of copy 1: what its document pass counted, and the journal opened
// once it had (before anything is printed).
struct FirstCopy {
    int pages = 0;            // pages of one copy
    JobVariables pageCounts;  // NUM_PAGES and NUM_PAGES_CONTINUOUS
    OpenedJournal journal;    // none for a banner sheet
};

// How a program the run started ended.
struct ProgramRun {
    bool ok = false;
    ChildProcess::Struck struck = ChildProcess::Struck::None;
    bool outOfMemory = false;  // it said so, in an address space of a limit
    std::string lastLine;          // its last line: why it failed
    std::string interpreterError;  // its first "Error: " line (Ghostscript's reason)
    // Ghostscript could not write (or read) a file: an "ioerror", after
    // which it may even end well, its output cut short.
    bool ioError = false;
};

class StepClock;

class FilterJob {
public:
    // CUPS's arguments and environment, the site file, the job's variables
    // and the temporary directory; null after the usage or an ERROR: line.
    static std::unique_ptr<FilterJob> create(int argc, char** argv);

    bool run();

private:
    FilterJob() = default;

    // The steps of the table above; markAndSend() takes mark to stream,
    // sendCopies() being the stream step, or the PDF route.
    std::optional<PreparedDocument> prepare();
    bool markAndSend(const PreparedDocument& document, StepClock& step);
    std::optional<FirstCopy> markFirstCopy(const PreparedDocument& document,
                                           const std::string& input);
    bool record(const PreparedDocument& document, FirstCopy first);
    // Whether the row goes in before the output (no guard), or only once
    // the whole document passed to the guard: then recordedAfterOutput()
    // writes it.
    bool recordsBeforeOutput() const;
    bool recordedAfterOutput(const PreparedDocument& document, FirstCopy& first,
                             StepClock& step);
    bool stamp(const FilterPlan& plan);
    bool sendCopies(const PreparedDocument& document, const std::string& input, int pages);
    bool prove(bool marked, bool banner, const JobVariables& variables);
    JobProof proofOf(bool banner, const JobVariables& variables) const;

    // The PDF route's steps (pdfsteps.cpp).
    bool markAsPdf(const PreparedDocument& document, StepClock& step);
    std::optional<std::string> interpret(const std::string& input);
    bool readPdf(const FilterPlan& plan, const std::string& path, PdfJob& job);
    bool loadMarking(const JobVariables& variables, const char* definitions,
                     const char* program, MarkingContext& run);
    bool makeStamp(const FilterPlan& plan, MarkingContext& run, MarkedPdf& marked);
    bool markSides(const FilterPlan& plan, MarkingContext& run, MarkedPdf& marked, int pages);
    bool deliverPdf(const FilterPlan& plan, MarkedPdf& marked);

    // One copy marked into markedPath(); nothing after its ERROR: line.
    std::optional<CopyMarked> mark(const PreparedDocument& document, const std::string& input,
                                   int copy);
    // The stream's output: standard output.
    bool startStream(const FilterPlan& plan, JobStream& stream);
    // One part appended to the stream.
    bool stream(JobStream& stream, const std::string& part, JobStream::Part which,
                int pages = -1);
    // The marked copies sheet by sheet; sent false, with nothing written,
    // when they cannot go so.
    bool streamUncollated(JobStream& stream, const std::vector<std::string>& copies, bool& sent);
    bool finishStream(JobStream& stream);

    bool fail(const QString& text) const;
    bool stepFailed(const QString& what, const ProgramRun& ran) const;
    bool stepFailed(const QString& what, const QString& lastLine) const;
    bool temporaryFailed(const QString& what) const;
    bool writeFailed(const std::string& error) const;
    // The temporary directory is full, or has no room left for a copy of the job.
    bool temporaryFull() const;
    // Why a step failed: a full temporary directory explains any failure
    // (an I/O error of Ghostscript's one that leaves no room for a copy of
    // the job and its interpretation), else what the step said.
    QString failureReason(const QString& error, bool ioError = false) const;
    // Before the first byte of the job goes out, of this type.
    bool startOutput(const char* contentType);
    // After the last: every byte went on (the guard kept them all), and the
    // room for the proof is taken.
    bool outputPassed(const PreparedDocument& document);
    bool pagesCounted(const FilterPlan& plan, const FirstCopy& first) const;
    // Ghostscript (found on PATH) within what is left of the job's limits.
    ProgramRun runInterpreter(const std::string& ghostscript,
                              const std::vector<std::string>& arguments);
    ProgramRun runPath(const std::string& path, const char* name,
                       const std::vector<std::string>& arguments, ChildProcess::Setup setup);
    // The line of a run that a limit stopped; empty after any other end.
    QString limitReason(const ProgramRun& ran) const;
    void startLimits(const std::string& input);
    void holdToQueueTimeLimit();
    // Open, and the rows of the job the variables name read.
    OpenedJournal openJournal(const JobVariables& variables);
    QString withoutTemporaryPaths(QString text) const;
    QString temporaryFailureReason() const;
    QString temporaryFullReason() const;
    // Why a job with no page to print prints nothing.
    QString emptyJobReason() const;
    QString prepareForMarking(const FilterPlan& plan, std::string& input, PreparedJob& prepared);
    // Two-sided as the printer is asked for it (twosided.h).
    bool twoSidedAsPrinted(const FilterPlan& plan, const PreparedJob& prepared) const;
    JobVariables withDocumentPosition() const;
    // The queue's count of the documents of its job, and the processing of
    // the job it counts (documentposition.h).
    std::string documentsFile() const;
    std::string processing() const;
    std::string markedPath(const FilterPlan& plan, int copy) const;
    std::string stampPath(const FilterPlan& plan) const;

    // Set up by create(), the same for every step.
    JobArguments m_arguments;
    SiteConfig m_site;
    JobVariables m_variables;
    bool m_banner = false;
    PrinterFormat m_printerFormat = PrinterFormat::PostScript;
    std::optional<TempDirectory> m_temp;
    std::string m_variablesPath;
    std::optional<JobMarking> m_marking;
    off_t m_jobSize = 0;  // of the job as given, once prepare() found it
    // One page guard for every copy: uncollated copies print their pages
    // inside the first copy's document.
    std::string m_guardToken = PageGuard::newToken().toStdString();
    ProofStep m_proof;
    JobLimits m_limits;
    long long m_interpretMsLeft = 0;
};
