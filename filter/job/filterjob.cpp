// One run of the filter, step by step.

#include "filterjob.h"

#include "bannersheet.h"
#include "childprocess.h"
#include "documentposition.h"
#include "fileranges.h"
#include "foldedjob.h"
#include "formatcheck.h"
#include "heldwarnings.h"
#include "jobfilters.h"
#include "markedppd.h"
#include "markerjournal.h"
#include "messages.h"
#include "pageguard.h"
#include "paths.h"
#include "privilege.h"
#include "queueppd.h"
#include "sheetcode.h"
#include "stepclock.h"
#include "twosided.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

Q_LOGGING_CATEGORY(lcFilterSteps, "lumo.filter", QtWarningMsg)

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

QString local(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

std::string bytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A queue's default or a job may ask for more marking than the site, never less.
void raiseFromOptions(const JobVariables& variables, SiteConfig& site)
{
    const auto stamp = variables.find("sheetseal-stamp");
    SiteConfig::Stamp asked;
    if (stamp != variables.end()) {
        if (!parseStamp(local(stamp->second), asked))
            cupsMessage("WARNING", tr("Ignoring sheetseal-stamp=%1").arg(local(stamp->second)));
        else if (asked != SiteConfig::Stamp::None)
            site.stamp = asked;
        else if (site.stamp != SiteConfig::Stamp::None)
            cupsMessage("WARNING", tr("The site requires a registration stamp"));
    }
    const auto marking = variables.find("sheetseal-marking");
    SiteConfig::Marking mode;
    if (marking != variables.end()) {
        if (!parseMarking(local(marking->second), mode))
            cupsMessage("WARNING",
                        tr("Ignoring sheetseal-marking=%1").arg(local(marking->second)));
        else if (mode == SiteConfig::Marking::Render)
            site.marking = mode;
        else if (site.marking == SiteConfig::Marking::Render)
            cupsMessage("WARNING", tr("The site requires render marking"));
    }
    const auto duplex = variables.find("sheetseal-duplex-marks");
    bool marks = false;
    if (duplex != variables.end()) {
        if (!parseYesNo(local(duplex->second), marks))
            cupsMessage("WARNING",
                        tr("Ignoring sheetseal-duplex-marks=%1").arg(local(duplex->second)));
        else if (marks)
            site.duplexMarks = true;
        else if (site.duplexMarks)
            cupsMessage("WARNING", tr("The site requires back-page marks"));
    }
}

// The first bytes of a file, for its format; fewer or none when it is short or unreadable.
std::string headOf(const std::string& path)
{
    std::string head(1024, '\0');
    Descriptor file(openFile(path.c_str(), O_RDONLY));
    const ssize_t read = file.get() < 0 ? -1 : readFully(file.get(), &head[0], head.size());
    head.resize(read > 0 ? size_t(read) : 0);
    return head;
}

}  // namespace

std::unique_ptr<FilterJob> FilterJob::create(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "%s\n",
                     tr("Usage: sheetseal-filter job-id user title copies options [file]")
                         .toUtf8().constData());
        return nullptr;
    }
    std::unique_ptr<FilterJob> job(new FilterJob);
    JobArguments& arguments = job->m_arguments;
    arguments.jobId = argv[1];
    arguments.user = argv[2];
    arguments.title = argv[3];
    char* end = nullptr;
    errno = 0;
    const long copies = std::strtol(argv[4], &end, 10);
    if (end == argv[4] || *end || errno || copies < 1 || copies > 9999) {
        job->fail(tr("Invalid copy count %1").arg(local(argv[4])));
        return nullptr;
    }
    arguments.copies = static_cast<int>(copies);
    arguments.options = argv[5];
    if (argc == 7)
        arguments.spoolFile = argv[6];
    // A job given as a file on standard input is read where it is. Marking
    // included, it is read with the suite's group set aside, as this user
    // could read it.
    if (arguments.spoolFile.empty())
        arguments.spoolFile = regularFileBehind(STDIN_FILENO);
    arguments.printer = std::getenv("PRINTER") ? std::getenv("PRINTER") : "";
    arguments.ppdPath = std::getenv("PPD") ? std::getenv("PPD") : "";
    arguments.preparedByCups = preparedByCups(std::getenv("CONTENT_TYPE"));
    // CUPS runs the filter once for each banner sheet of a job as well.
    BannerRun run;
    run.fileType = std::getenv("CUPS_FILETYPE");
    run.contentType = std::getenv("CONTENT_TYPE");
    run.requestRoot = std::getenv("CUPS_REQUESTROOT") ? std::getenv("CUPS_REQUESTROOT") : "";
    run.jobId = arguments.jobId;
    run.bannerDir = bytes(CupsDataDir()) + "/banners";
    job->m_banner = isBannerSheet(run);
    if (!job->m_banner && flaggedAsBanner(run.fileType))
        cupsMessage("DEBUG", QStringLiteral("CUPS calls this document a banner sheet, which it "
                                            "is not: it is recorded as a document"));
    job->m_printerFormat = printerFormatFor(std::getenv("FINAL_CONTENT_TYPE"));

    SiteConfig& site = job->m_site;
    site.markerFormat = CupsDataDir() + QStringLiteral("/sheetseal/marker.fmt");
    QString error;
    QStringList warnings;
    const bool configRead =
        readSiteConfig(siteConfigPath(), site, error, warnings);
    for (const QString& warning : warnings)
        cupsMessage("WARNING", warning);
    if (!configRead) {
        job->fail(error);
        return nullptr;
    }

    std::string badName;
    if (!buildJobVariables(arguments, job->m_variables, badName)) {
        job->fail(tr("Job attribute %1 holds a line break").arg(local(badName)));
        return nullptr;
    }
    raiseFromOptions(job->m_variables, site);
    job->holdToQueueTimeLimit();
    // Stream marking writes PostScript: a printer that takes PDF gets its jobs rendered.
    if (job->m_printerFormat == PrinterFormat::Pdf && site.marking != SiteConfig::Marking::Render) {
        cupsMessage("DEBUG", QStringLiteral("The printer takes PDF: render marking"));
        site.marking = SiteConfig::Marking::Render;
    }
    // A guarded queue's key, before any work that could not be proved.
    if (!job->m_proof.begin(&error)) {
        job->fail(error);
        return nullptr;
    }

    job->m_temp.emplace();
    if (!job->m_temp->valid()) {
        job->fail(tr("Can not create a temporary directory in %1: %2")
                      .arg(local(temporaryBase()), job->m_temp->errorString()));
        return nullptr;
    }
    job->m_variablesPath = job->m_temp->file("job.vars");
    job->m_marking.emplace(bytes(site.markerFormat), job->m_variablesPath);
    qCDebug(lcFilterSteps, "set up %.1f ms", double(clock.nsecsElapsed()) / 1e6);
    return job;
}

// CUPS's own limit for the job is what the job asked for, which may be
// anything; this filter runs from the start of the job's processing beside
// CUPS's filters, and ends theirs with its own (run()).
void FilterJob::holdToQueueTimeLimit()
{
    if (m_site.queueTimeLimit <= 0)
        return;
    const auto started = m_variables.find("time-at-processing");
    const long long since = started == m_variables.end()
        ? 0
        : std::max<long long>(0, std::time(nullptr) - std::atoll(started->second.c_str()));
    cancelAfter(unsigned(std::max<long long>(1, m_site.queueTimeLimit - since)));
}

bool FilterJob::run()
{
    StepClock step;
    const std::optional<PreparedDocument> document = step.timed("prepare", prepare());
    const bool marked = document && markAndSend(*document, step) && !cancelRequested;
    // A cancelled job leaves nothing behind: CUPS stops the guard with it.
    // One stopped at the queue's time limit keeps its failed proof, the
    // guard's reason to print nothing of what it got.
    if (cancelRequested)
        forgetDocuments(documentsFile(), processing());
    if (cancelRequested && !cancelTimedOut) {
        m_proof.discard(QByteArray::fromStdString(m_arguments.jobId));
        return false;
    }
    // The proof of a failed run too: the guard must not print what it got.
    const bool proved =
        step.timed("prove", document ? prove(marked, document->plan.banner, document->variables)
                                     : prove(false, m_banner, m_variables));
    if (cancelTimedOut) {
        cupsMessage("ERROR", tr("The job took longer than %1 s in the queue's filters; it was "
                                "stopped")
                                 .arg(m_site.queueTimeLimit));
        stopOtherJobFilters(m_arguments.jobId);
    }
    return proved && marked;
}

bool FilterJob::markAndSend(const PreparedDocument& document, StepClock& step)
{
    const FilterPlan& plan = document.plan;
    if (plan.pdf)
        return markAsPdf(document, step);
    const std::string& input = document.input;
    // Copy 1 is marked and its pages counted, and a separate stamp made,
    // before anything is printed.
    std::optional<FirstCopy> first = step.timed("mark", markFirstCopy(document, input));
    if (!first || !pagesCounted(plan, *first))
        return false;
    const int pages = first->pages;
    const bool recordFirst = recordsBeforeOutput();
    if ((recordFirst && !step.timed("record", record(document, std::move(*first))))
        || (plan.stamp == SiteConfig::Stamp::Separate && !step.timed("stamp", stamp(plan))))
        return false;

    return step.timed("stream", sendCopies(document, input, pages))
        && recordedAfterOutput(document, *first, step);
}

// Without the guard the output reaches the device as it is written: the row
// goes in before it. The guard holds the output until it has read the
// proof, so there the row waits until the whole document has gone to it: a
// job stopped or cancelled on the way leaves none.
bool FilterJob::recordsBeforeOutput() const
{
    return !m_proof.owed();
}

bool FilterJob::recordedAfterOutput(const PreparedDocument& document, FirstCopy& first,
                                    StepClock& step)
{
    return recordsBeforeOutput()
        || (outputPassed(document) && step.timed("record", record(document, std::move(first))));
}

bool FilterJob::sendCopies(const PreparedDocument& document, const std::string& input, int pages)
{
    const FilterPlan& plan = document.plan;
    JobStream output(stdout);
    if (!startStream(plan, output))
        return false;
    // Pages each copy prints, for a blank back between two-sided copies.
    const int printedPages = pages > 0 ? (plan.duplexMarks ? 2 * pages : pages) : -1;
    const int copies = m_arguments.copies;
    bool sent = false;
    if (!plan.collated) {
        std::vector<std::string> marked = {markedPath(plan, 1)};
        for (int copy = 2; copy <= copies; ++copy) {
            if (!mark(document, input, copy))
                return false;
            marked.push_back(markedPath(plan, copy));
        }
        if (!streamUncollated(output, marked, sent))
            return false;
    }
    // Copies that cannot go sheet by sheet go one after the other.
    for (int copy = 1; !sent && copy <= copies; ++copy) {
        if ((plan.collated && copy > 1 && !mark(document, input, copy))
            || !stream(output, markedPath(plan, copy), JobStream::Part::Whole, printedPages))
            return false;
    }
    // An embedded stamp is made only now, from the last copy.
    if (plan.stamp == SiteConfig::Stamp::Embed
        && !(stamp(plan) && stream(output, stampPath(plan), JobStream::Part::WithoutFirstPage)))
        return false;
    if (plan.stamp == SiteConfig::Stamp::Separate
        && !stream(output, stampPath(plan), JobStream::Part::Whole, 1))
        return false;
    return finishStream(output);
}

bool FilterJob::fail(const QString& text) const
{
    if (!cancelRequested)
        cupsMessage("ERROR", text);
    return false;
}

// Why a step failed: a full temporary directory explains any failure, else
// the program's own last line.
bool FilterJob::stepFailed(const QString& what, const ProgramRun& ran) const
{
    if (const QString limit = limitReason(ran); !limit.isEmpty())
        return fail(limit);
    return fail(what.arg(failureReason(local(ran.lastLine), ran.ioError)));
}

bool FilterJob::stepFailed(const QString& what, const QString& lastLine) const
{
    return fail(what.arg(failureReason(lastLine)));
}

bool FilterJob::temporaryFailed(const QString& what) const
{
    return fail(what.arg(temporaryFailureReason()));
}

bool FilterJob::writeFailed(const std::string& error) const
{
    return fail(tr("Can not write the job: %1")
                    .arg(errno == ENOSPC && temporaryFull() ? temporaryFullReason()
                                                           : withoutTemporaryPaths(local(error))));
}

bool FilterJob::temporaryFull() const
{
    return m_temp->full(m_jobSize);
}

QString FilterJob::failureReason(const QString& error, bool ioError) const
{
    const bool full = temporaryFull() || (ioError && m_temp->full(2 * m_jobSize + (1 << 20)));
    return full ? temporaryFullReason() : withoutTemporaryPaths(error);
}

void FilterJob::startLimits(const std::string& input)
{
    struct stat info;
    m_jobSize = stat(input.c_str(), &info) == 0 ? info.st_size : 0;
    m_limits = jobLimits(m_site, m_jobSize);
    m_interpretMsLeft = m_limits.seconds * 1000LL;
}

ProgramRun FilterJob::runInterpreter(const std::string& ghostscript,
                                     const std::vector<std::string>& arguments)
{
    ChildProcess::Setup setup;
    if (m_limits.seconds > 0) {
        // The job's time is shared by all of its runs; the last one gets
        // what the others left, a second at least, which then strikes.
        const int left = int(std::max<long long>(1, (m_interpretMsLeft + 999) / 1000));
        setup.limits.wallSeconds = left;
        // The kernel's, for a run that outlives this filter: a second later
        // than ours, which names the time taken.
        setup.limits.cpuSeconds = left + 1;
    }
    setup.limits.addressSpace = m_limits.addressSpace;
    // Its own temporary files with ours, so that one killed leaves none behind.
    setup.environment = {"TMPDIR=" + m_temp->path()};
    QElapsedTimer clock;
    clock.start();
    ProgramRun ran = runPath(ghostscript, "gs", arguments, setup);
    m_interpretMsLeft -= clock.elapsed();
    return ran;
}

QString FilterJob::limitReason(const ProgramRun& ran) const
{
    switch (ran.struck) {
    case ChildProcess::Struck::WallTime:
        return tr("The job took longer than %1 s to interpret; it was stopped")
            .arg(m_limits.seconds);
    case ChildProcess::Struck::CpuTime:
        return tr("The job took more than %1 s of processor time to interpret; it was stopped")
            .arg(m_limits.seconds);
    case ChildProcess::Struck::None:
        break;
    }
    if (ran.outOfMemory)
        return tr("The job needed more than %1 MB of memory to interpret; it was stopped")
            .arg(m_limits.addressSpace >> 20);
    return {};
}

// Ghostscript, its errors passed on to the job log; never with the suite's
// group (ChildProcess gives it only when asked).
ProgramRun FilterJob::runPath(const std::string& path, const char* name,
                              const std::vector<std::string>& arguments, ChildProcess::Setup setup)
{
    ChildProcess child;
    // Its output is the files it writes; what it says goes to the job log.
    setup.errors = ChildProcess::Stream::Pipe;
    child.start(path, arguments, setup);
    // At most its first MB: a full temporary directory must not cost its reason.
    std::istringstream log(child.readErrors(1 << 20));
    child.wait();
    const int status = child.status();
    ProgramRun ran;
    for (std::string line; std::getline(log, line);) {
        if (line.empty())
            continue;
        std::fprintf(stderr, "DEBUG: %s: %s\n", name, line.c_str());
        ran.lastLine = line;
        if (ran.interpreterError.empty() && line.rfind("Error: ", 0) == 0)
            ran.interpreterError = line;
        // Ghostscript's words for an allocation the address space refused.
        if (setup.limits.addressSpace > 0
            && (line.find("VMerror") != std::string::npos
                || line.find("ut of memory") != std::string::npos))
            ran.outOfMemory = true;
        // It could not write (or read) a file, after which it may even end
        // well, its output cut short.
        ran.ioError |= line.find("ioerror") != std::string::npos;
    }
    std::fflush(stderr);
    if (status == 127 || (status < 0 && !cancelRequested && ran.lastLine.empty()))
        ran.lastLine = bytes(tr("Can not run %1").arg(local(path)));
    ran.ok = status == 0 && !ran.ioError;
    ran.struck = child.struck();
    ran.outOfMemory = ran.outOfMemory && !ran.ok;
    return ran;
}

// What the temporary files (and CUPS's spool file of the job) stand for, in
// a message meant for the administrator.
QString FilterJob::withoutTemporaryPaths(QString text) const
{
    const QString title = QStringLiteral("\"%1\"").arg(local(m_arguments.title));
    if (!m_arguments.spoolFile.empty())
        text.replace(local(m_arguments.spoolFile), title);
    const std::pair<const char*, QString> roles[] = {
        {"job.ps", title}, {"one-copy.ps", title}, {"unfolded.ps", title}, {"split.ps", title},
        {"rendered.pdf", title}, {"marked.pdf", tr("(the marked job)")},
        {"printer.ps", tr("(the marked job)")},
        {"job.vars", tr("(the job's variables)")}, {"stamp.ps", tr("(the registration stamp)")},
        {"last.ps", tr("(the registration stamp)")}, {"stamp.pdf", tr("(the registration stamp)")}};
    const QString directory = local(m_temp->path());
    for (const auto& [name, role] : roles)
        text.replace(directory + QLatin1Char('/') + QLatin1String(name), role);
    // The marked copies: marked.ps, marked-2.ps, ...
    text.replace(QRegularExpression(QRegularExpression::escape(directory)
                                    + QStringLiteral("/marked[-0-9]*\\.ps")),
                 tr("(the marked copy)"));
    return text.replace(directory, tr("(the filter's temporary directory)"));
}

// Why a temporary file could not be written or read back.
QString FilterJob::temporaryFailureReason() const
{
    const int error = errno;
    return temporaryFull() ? temporaryFullReason() : local(std::strerror(error));
}

QString FilterJob::temporaryFullReason() const
{
    return tr("the temporary directory %1 is full").arg(local(temporaryBase()));
}

QString FilterJob::emptyJobReason() const
{
    const auto range = m_variables.find("page-ranges");
    if (range != m_variables.end())
        return tr("Nothing to print: the page range %1 selects no page of the document")
            .arg(local(range->second));
    return tr("Nothing to print: the job is empty");
}

std::optional<PreparedDocument> FilterJob::prepare()
{
    PreparedDocument document;
    FilterPlan& plan = document.plan;
    plan.banner = m_banner;
    plan.format = m_printerFormat;
    plan.render = m_site.marking == SiteConfig::Marking::Render;
    if (!m_arguments.spoolFile.empty()) {
        document.input = m_arguments.spoolFile;
    } else {
        document.input = m_temp->file("job.ps");
        if (!spool(STDIN_FILENO, document.input)) {
            temporaryFailed(tr("Can not read the job: %1"));
            return std::nullopt;
        }
    }
    startLimits(document.input);
    PreparedJob prepared;
    const std::string head = headOf(document.input);
    plan.pdfInput = isPdfFile(head);
    plan.pdf = plan.pdfInput || plan.render;
    if (plan.pdfInput) {
        // CUPS's preparation of a PDF has applied what it undoes for PostScript.
        plan.twoSided = twoSidedAsPrinted(plan, prepared);
        plan.reversed = preparedAsPdf(head)
            && preparationReverses(m_arguments.ppdPath, m_arguments.options, Preparation::Pdf);
        if (m_arguments.copies > 1 && preparedCopies(head) == 1)
            cupsMessage("WARNING",
                        tr("CUPS made the copies of this job before the filter, which makes "
                           "them again: put the *cupsManualCopies line of the queue's PPD out "
                           "of use (sheetseal-enable-queue does)"));
        // The unmarked queue of a PostScript printer sends a PDF job through
        // pstops too, which reverses the pages (again, after pdftopdf).
        plan.printReversed = plan.format == PrinterFormat::Pdf
            ? plan.reversed
            : plan.reversed
                != preparationReverses(m_arguments.ppdPath, m_arguments.options,
                                       Preparation::PostScript);
    } else if (const QString why = prepareForMarking(plan, document.input, prepared);
               !why.isEmpty()) {
        fail(why);
        return std::nullopt;
    } else {
        plan.twoSided = twoSidedAsPrinted(plan, prepared);
        // CUPS's PostScript preparation names the copies it asks for.
        plan.reversed = prepared.copyRequest > 0
            && preparationReverses(m_arguments.ppdPath, m_arguments.options,
                                   Preparation::PostScript);
        plan.printReversed = plan.reversed;
    }
    plan.duplexMarks = m_site.duplexMarks && plan.twoSided;
    plan.stamp = m_site.stamp;
    if (plan.banner && plan.stamp != SiteConfig::Stamp::None) {
        // The stamp registers the job's documents, not its banner sheets.
        plan.stamp = SiteConfig::Stamp::None;
    } else if (plan.duplexMarks && plan.stamp == SiteConfig::Stamp::Embed) {
        // A page of marks follows every page, so there is no last page to share.
        cupsMessage("INFO",
                    tr("Two-sided job: the registration stamp is printed as a page of its own"));
        plan.stamp = SiteConfig::Stamp::Separate;
    }
    document.variables = plan.banner ? m_variables : withDocumentPosition();
    // Uncollated copies go sheet by sheet, which needs the pages told apart
    // (rendered sheets always are).
    plan.collated = m_arguments.copies == 1 || wantsCollatedCopies(m_variables)
        || (prepared.pageStarts.empty() && !plan.pdf);
    return document;
}

// Two-sided only as the printer is asked for it, never as the job's own
// code says.
bool FilterJob::twoSidedAsPrinted(const FilterPlan& plan, const PreparedJob& prepared) const
{
    const MarkedChoice duplex = markedChoice(m_arguments.ppdPath, m_arguments.options, "Duplex");
    TwoSidedEvidence twoSided;
    twoSided.markedChoice = duplex.choice;
    // Marked as PDF, a PostScript printer's setup is ours (printeroutput.h);
    // a PDF printer is asked in the job language we write around the PDF,
    // or by its backend for the sides the same options mark (as the ipp
    // backend asks a driverless printer).
    twoSided.rendered = plan.pdf
        && (plan.format == PrinterFormat::Pdf || duplex.section == MarkedChoice::Section::Setup);
    twoSided.prepared = m_arguments.preparedByCups && !plan.pdfInput;
    twoSided.featureChoices = prepared.duplexFeatures;
    return printsTwoSided(twoSided);
}

// The job as sheetseal is to mark it, in input: one copy of its pages
// (CUPS's own copies of them taken back), each page under a page comment of
// its own (pages CUPS folded into one split again), and what CUPS's
// preparation left in it. Returns the error line, or nothing.
QString FilterJob::prepareForMarking(const FilterPlan& plan, std::string& input,
                                     PreparedJob& prepared)
{
    const QString unreadable = tr("Can not read the job: %1");
    if (!readPreparedJob(input, prepared))
        return unreadable.arg(temporaryFailureReason());
    if (prepared.size == 0)
        return emptyJobReason();
    // It would fail at the printer's first PDF token, after the row said it printed.
    if (prepared.pdf)
        return tr("The job is a PDF document sent as PostScript, which a PostScript printer "
                  "can not print: send it as PDF");
    const int copies = m_arguments.copies;
    if (const int pages = pagesPerRepeatedCopy(input, prepared, copies)) {
        // The preparation repeated the pages for collated copies; the copies are ours to make.
        cupsMessage("DEBUG", QStringLiteral("The job holds %1 copies of %2 pages; marking one")
                                 .arg(copies).arg(pages));
        const std::string oneCopy = m_temp->file("one-copy.ps");
        if (!writeFirstPages(input, prepared, pages, oneCopy)
            || !readPreparedJob(oneCopy, prepared))
            return unreadable.arg(temporaryFailureReason());
        input = oneCopy;
    } else if (copies > 1 && prepared.copyRequest == 1) {
        cupsMessage("WARNING",
                    tr("CUPS made the copies of this job before the filter, which makes them "
                       "again: give the queue's PPD a Collate option (sheetseal-enable-queue "
                       "adds one)"));
    }
    // Interpreted here, every page the job shows is a sheet of its own
    // anyway; what is no PostScript sheetseal refuses.
    const bool pageless = prepared.pageStarts.empty();
    if (plan.render || !prepared.postScript || (!prepared.folded && !pageless))
        return {};
    // Pages the stream cannot tell apart would print uncounted: Ghostscript
    // writes them as pages of their own, or the job does not print.
    const std::string split = m_temp->file("split.ps");
    const std::string unfolded = m_temp->file("unfolded.ps");
    const std::string ghostscript = findOnPath("gs");
    if (ghostscript.empty())
        return tr("The job has no page comments, and its pages can not be counted without "
                  "Ghostscript (gs), which is not installed");
    ProgramRun ran = runInterpreter(ghostscript, splitArguments(input, split));
    // The setup in front of the pages is the preparation's: a job that skipped it has none.
    if (!ran.ok || !addPreparedSetup(input, prepared.folded ? prepared : PreparedJob(), split,
                                     unfolded)) {
        if (cancelRequested)
            return {};
        if (const QString limit = limitReason(ran); !limit.isEmpty())
            return limit;
        if (temporaryFull())
            return unreadable.arg(temporaryFailureReason());
        if (ran.ok)
            return emptyJobReason();
        if (!ran.interpreterError.empty())
            ran.lastLine = ran.interpreterError;
        return tr("The job has no page comments, and Ghostscript could not count its pages: %1")
            .arg(withoutTemporaryPaths(local(ran.lastLine)));
    }
    input = unfolded;
    if (!readPreparedJob(input, prepared))
        return unreadable.arg(temporaryFailureReason());
    return {};
}

// The job's variables with the document of its job this run marks: its
// number, the count when the job says it, and the name given for that
// document.
JobVariables FilterJob::withDocumentPosition() const
{
    JobVariables variables = m_variables;
    const std::vector<std::string> names =
        optionValues(m_arguments.options, "document-name-supplied");
    const DocumentPosition position =
        nextDocument(documentsFile(), processing(), static_cast<int>(names.size()));
    variables["document-number"] = std::to_string(position.number);
    if (position.count > 0)
        variables["number-of-documents"] = std::to_string(position.count);
    if (position.number <= static_cast<int>(names.size()))
        variables["document-name-supplied"] = names[static_cast<size_t>(position.number) - 1];
    return variables;
}

std::string FilterJob::documentsFile() const
{
    std::string queue = m_arguments.printer;
    std::replace(queue.begin(), queue.end(), '/', '_');
    return temporaryBase() + "/sheetseal-filter." + queue + ".documents";
}

std::string FilterJob::processing() const
{
    const auto uuid = m_variables.find("job-uuid");
    const auto started = m_variables.find("time-at-processing");
    if (uuid == m_variables.end() || started == m_variables.end())
        return {};
    return uuid->second + ' ' + started->second;
}

std::string FilterJob::markedPath(const FilterPlan& plan, int copy) const
{
    // Collated copies go out one by one, each through the same file.
    return m_temp->file(plan.collated ? std::string("marked.ps")
                                      : "marked-" + std::to_string(copy) + ".ps");
}

std::string FilterJob::stampPath(const FilterPlan& plan) const
{
    return m_temp->file(plan.stamp == SiteConfig::Stamp::Embed ? "last.ps" : "stamp.ps");
}

std::optional<CopyMarked> FilterJob::mark(const PreparedDocument& document,
                                          const std::string& input, int copy)
{
    // The copy's variables reach the marking core as they reach sheetseal.
    JobVariables copyVariables = document.variables;
    copyVariables["CURRENT_COPY"] = std::to_string(copy);
    copyVariables["PAGE_GUARD"] = m_guardToken;
    if (!writeVariablesFile(m_variablesPath, copyVariables)) {
        temporaryFailed(tr("Can not write the variables file: %1"));
        return std::nullopt;
    }
    // The pass does not look at a cancel; it is seen before and after it.
    if (cancelRequested)
        return std::nullopt;
    // A collated copy gets a new file: the file system takes that faster
    // than the last copy's file cut and written again.
    const std::string output = markedPath(document.plan, copy);
    ::unlink(output.c_str());
    CopyMarked marked = m_marking->markCopy(input, output, document.plan.duplexMarks);
    if (cancelRequested)
        return std::nullopt;
    if (!marked.ok()) {
        stepFailed(tr("The job can not be marked: %1"), marked.error);
        return std::nullopt;
    }
    return marked;
}

std::optional<FirstCopy> FilterJob::markFirstCopy(const PreparedDocument& document,
                                                  const std::string& input)
{
    std::optional<CopyMarked> marked = mark(document, input, 1);
    if (!marked)
        return std::nullopt;
    FirstCopy first;
    first.pages = marked->pages;
    first.pageCounts = std::move(marked->pageCounts);
    // The format as the copy's run read it, not read again.
    if (const int unmarked = firstUnmarkedPage(m_marking->format(), first.pages); unmarked > 0) {
        fail(tr("The marker format %1 puts no mark on page %2 of the job")
                 .arg(m_site.markerFormat).arg(unmarked));
        return std::nullopt;
    }
    // Opened before anything is printed, and the job's rows read (a
    // reprint's count): a journal that cannot be opened is known then.
    if (!document.plan.banner)
        first.journal = openJournal(document.variables);
    return first;
}

bool FilterJob::pagesCounted(const FilterPlan& plan, const FirstCopy& first) const
{
    // A row says how many pages print; pages that cannot be counted do not.
    return plan.banner || first.pages >= 1
        || fail(tr("The pages of the job can not be counted: it is not printed"));
}

bool FilterJob::record(const PreparedDocument& document, FirstCopy first)
{
    // Banner sheets are not the user's pages.
    if (document.plan.banner)
        return true;
    JobVariables record = document.variables;
    for (const auto& [name, value] : first.pageCounts)
        record[name] = value;
    record["printer-name"] = m_arguments.printer;
    if (!record.count("job-printer-uri"))
        record["job-printer-uri"] = "ipp://localhost/printers/" + m_arguments.printer;
    record["time-at-completed"] = std::to_string(std::time(nullptr));
    // The row is written here, from this map: no option string in between
    // that a title or an option name could break.
    OpenedJournal& opened = first.journal;
    if (!opened.journal)
        opened = openJournal(document.variables);
    // A restarted job prints again, and its row says so.
    if (opened.earlierRows > 0)
        record["reprint"] = std::to_string(opened.earlierRows);
    const AttributeMap attributes = storedAttributes(record);
    QString shown;
    QDebug(&shown).nospace() << attributes;
    cupsMessage("DEBUG", QStringLiteral("Journal row: %1").arg(shown));

    // The journal's directory and file are the suite's group's.
    const SuiteGroup group;
    HeldWarnings held;
    QElapsedTimer clock;
    clock.start();
    // Not knowing whether it is a reprint, the row would say the wrong thing.
    const bool recorded =
        opened.open && opened.earlierRows >= 0 && opened.journal->addRecord(attributes);
    qCDebug(lcFilterSteps, "record: row committed %.1f ms", double(clock.nsecsElapsed()) / 1e6);
    QString holder;
    if (!recorded && opened.journal->failedOnLock())
        holder = opened.journal->lockHolder() > 0
            ? tr("the journal is locked by another process (PID %1)")
                  .arg(opened.journal->lockHolder())
            : tr("the journal is locked by another process");
    opened.journal.reset();
    held.stop();
    opened.lines += held.held();
    // The journal's own lines go to the job log as they always did.
    for (const QString& line : opened.lines)
        cupsMessage("DEBUG", QStringLiteral("jobledger: ") + line);
    if (recorded)
        return true;
    if (cancelRequested)
        return false;
    const QString reason = holder.isEmpty() ? opened.lines.value(opened.lines.size() - 1) : holder;
    const QString why = tr("Can not record the job in the journal %1: %2").arg(m_site.journal, reason);
    if (m_site.journalRequired)
        return fail(why);
    cupsMessage("WARNING", why);
    return true;
}

OpenedJournal FilterJob::openJournal(const JobVariables& variables)
{
    QElapsedTimer clock;
    clock.start();
    HeldWarnings held;
    const SuiteGroup group;
    OpenedJournal opened;
    opened.journal = std::make_unique<MarkerJournal>();
    opened.open = opened.journal->setFile(m_site.journal, JournalAccess::Append);
    QList<AttributeMap> earlier;
    if (opened.open
        && opened.journal->jobRecords(JobIdentity::fromAttributes(storedAttributes(variables)),
                                      &earlier))
        opened.earlierRows = earlier.size();
    held.stop();
    opened.lines = held.held();
    qCDebug(lcFilterSteps, "record: journal opened %.1f ms", double(clock.nsecsElapsed()) / 1e6);
    return opened;
}

bool FilterJob::stamp(const FilterPlan& plan)
{
    // An embedded stamp repeats the last page before the stamp; the stream leaves it out.
    const std::string embed =
        plan.stamp == SiteConfig::Stamp::Embed ? markedPath(plan, m_arguments.copies) : "";
    if (cancelRequested)
        return false;
    const QString error = m_marking->stamp(stampPath(plan), embed, m_arguments.copies);
    if (cancelRequested)
        return false;
    return error.isEmpty() || stepFailed(tr("Can not write the registration stamp: %1"), error);
}

bool FilterJob::startStream(const FilterPlan& plan, JobStream& stream)
{
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    if (!startOutput(FilterOutputType))
        return false;
    stream.setTwoSided(plan.twoSided);
    stream.setGuardToken(m_guardToken);
    return true;
}

bool FilterJob::stream(JobStream& stream, const std::string& part, JobStream::Part which,
                       int pages)
{
    std::string error;
    return stream.append(part, which, error, pages) || writeFailed(error);
}

bool FilterJob::streamUncollated(JobStream& stream, const std::vector<std::string>& copies,
                                 bool& sent)
{
    std::string error;
    sent = stream.appendUncollated(copies, error);
    return sent || error.empty() || writeFailed(error);
}

bool FilterJob::finishStream(JobStream& stream)
{
    std::string error;
    return stream.finish(error) || writeFailed(error);
}

bool FilterJob::startOutput(const char* contentType)
{
    QString error;
    return m_proof.startOutput(contentType, &error) || fail(error);
}

bool FilterJob::outputPassed(const PreparedDocument& document)
{
    QString error;
    return m_proof.endOutput(proofOf(document.plan.banner, document.variables), &error)
        || fail(error);
}

JobProof FilterJob::proofOf(bool banner, const JobVariables& variables) const
{
    const auto value = [&variables](const char* name) {
        const auto it = variables.find(name);
        return it == variables.end() ? QByteArray() : QByteArray::fromStdString(it->second);
    };
    JobProof job = JobProof::forJob(QByteArray::fromStdString(m_arguments.jobId),
                                    value("time-at-creation"), value("time-at-processing"),
                                    value("job-uuid"));
    // A banner sheet is no document of the job's own.
    job.document = banner ? 0 : value("document-number").toInt();
    return job;
}

bool FilterJob::prove(bool marked, bool banner, const JobVariables& variables)
{
    QString error;
    return m_proof.finish(marked, proofOf(banner, variables), &error) || fail(error);
}
