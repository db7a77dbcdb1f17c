#pragma once

// One run of the filter: a document of a job (or a banner sheet) of one
// queue, from CUPS's arguments to the marked job on standard output.
//
// The steps, in the order run() takes them; each returns what the next ones
// need, and one that fails has said why in its ERROR: line (none after a
// cancel), which ends the run but for the proof:
//
//   prepare   the job spooled when CUPS gives it through a pipe; what CUPS's
//             preparation made of it read and undone; the plan made
//   render    render marking only: the job interpreted into a PDF by
//             Ghostscript; from here on sheetseal marks blank sheets of the
//             sizes of the sheets it printed
//   mark      copy 1 marked by sheetseal, its pages counted and checked to
//             carry marks; the journal opens meanwhile
//   record    without the guard: the journal row, written in this process
//             (banner sheets aside), before anything is printed
//   stamp     a separate registration stamp, before anything is printed
//   stream    every copy, each marked in turn (uncollated: all before the
//             first sheet), then the stamp, which an embedded stamp makes
//             only now, from the last copy; to standard output, or when
//             rendered to the file of marks
//   deliver   render marking only: the marks made into a PDF and put onto
//             the rendered sheets, every sheet of every copy checked to
//             carry them, the result sent in the printer's format
//   record    on a guarded queue: the row, once the guard has the whole
//             document (it prints nothing before the proof)
//   prove     on a guarded queue, whatever came of the others: the run's
//             proof for the guard backend, marked only with the row written
//             (or not required); after a cancel, the job's proofs removed
//
// Render marking marks blank sheets with the same steps, so that copies,
// two-sided marks, stamps and the journal work as in stream marking; what
// the stream gets of them is the marks alone, which deliver puts onto the
// sheets.

#include "fileranges.h"
#include "jobstream.h"
#include "jobvariables.h"
#include "markerjournal.h"
#include "pageguard.h"
#include "preparedjob.h"
#include "printeroutput.h"
#include "proofstep.h"
#include "siteconfig.h"
#include "tempdirectory.h"

#include <QString>
#include <QStringList>

#include <functional>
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
    bool render = false;    // the job interpreted here, the marks put onto its sheets
    PrinterFormat format = PrinterFormat::PostScript;  // what the printer gets, rendered
};

// prepare(): the document as sheetseal is to mark it, and what is made of it.
struct PreparedDocument {
    std::string input;
    FilterPlan plan;
    JobVariables variables;  // the job's, with this document's position among its documents
};

// render(): the job as Ghostscript printed it, and the blank sheets that
// stand for its sheets.
struct RenderedSheets {
    std::string pdf;
    int sheets = 0;
    std::string blankSheets;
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

// mark() of copy 1: what sheetseal counted, and the journal opened meanwhile.
struct FirstCopy {
    int pages = 0;            // pages of one copy
    JobVariables pageCounts;  // NUM_PAGES and NUM_PAGES_CONTINUOUS
    OpenedJournal journal;    // none for a banner sheet
};

// How a program the run started ended.
struct ProgramRun {
    bool ok = false;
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

    // The steps of the table above; render() to deliver() are taken by
    // markAndSend(), and sendCopies() is the stream step.
    std::optional<PreparedDocument> prepare();
    bool markAndSend(const PreparedDocument& document, StepClock& step);
    std::optional<RenderedSheets> render(const std::string& input);
    std::optional<FirstCopy> markFirstCopy(const PreparedDocument& document,
                                           const std::string& input);
    bool record(const PreparedDocument& document, FirstCopy first);
    bool stamp(const FilterPlan& plan);
    bool sendCopies(const PreparedDocument& document, const std::string& input, int pages);
    bool deliver(const FilterPlan& plan, const RenderedSheets& rendered);
    bool prove(bool marked, bool banner, const JobVariables& variables);
    JobProof proofOf(bool banner, const JobVariables& variables) const;

    // One copy marked by sheetseal into markedPath(); meanwhile runs in the
    // filter while it marks.
    bool mark(const PreparedDocument& document, const std::string& input, int copy,
              const std::function<void()>& meanwhile = {});
    // The stream's output: standard output, or rendered the file of marks.
    bool startStream(const FilterPlan& plan, JobStream& stream, File& marks);
    // One part appended to the stream.
    bool stream(JobStream& stream, const std::string& part, JobStream::Part which,
                int pages = -1);
    // The marked copies sheet by sheet; sent false, with nothing written,
    // when they cannot go so.
    bool streamUncollated(JobStream& stream, const std::vector<std::string>& copies, bool& sent);
    bool finishStream(JobStream& stream, File& marks);

    bool fail(const QString& text) const;
    bool stepFailed(const QString& what, const ProgramRun& ran) const;
    bool temporaryFailed(const QString& what) const;
    bool writeFailed(const std::string& error) const;
    // The temporary directory is full, or has no room left for a copy of the job.
    bool temporaryFull() const;
    // Why a step failed: a full temporary directory explains any failure
    // (an I/O error of Ghostscript's one that leaves no room for a copy of
    // the job and its interpretation), else what the step said.
    QString failureReason(const std::string& error, bool ioError = false) const;
    // Before the first byte of the job goes out, of this type.
    bool startOutput(const char* contentType);
    // After the last: every byte went on (the guard kept them all), and the
    // room for the proof is taken.
    bool outputPassed(const PreparedDocument& document);
    bool pagesCounted(const FilterPlan& plan, const FirstCopy& first) const;
    ProgramRun runProgram(const char* program, const std::vector<std::string>& arguments,
                          const std::function<void()>& meanwhile = {});
    // meanwhile runs in the filter while the program does.
    ProgramRun runPath(const std::string& path, const char* name,
                       const std::vector<std::string>& arguments,
                       const std::function<void()>& meanwhile = {});
    // Open, and the rows of the job the variables name read.
    OpenedJournal openJournal(const JobVariables& variables);
    QString withoutTemporaryPaths(QString text) const;
    QString temporaryFailureReason() const;
    QString temporaryFullReason() const;
    QString prepareForMarking(const FilterPlan& plan, std::string& input, PreparedJob& prepared);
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
    std::string m_format;        // the marker format file
    off_t m_jobSize = 0;         // of the job as read, once prepare() read it
    std::string m_variablesPath;
    // One page guard for every copy: uncollated copies print their pages
    // inside the first copy's document.
    std::string m_guardToken = PageGuard::newToken().toStdString();
    ProofStep m_proof;
};
