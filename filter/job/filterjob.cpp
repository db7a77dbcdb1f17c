// One run of the filter, step by step.

#include "filterjob.h"

#include "bannersheet.h"
#include "childprocess.h"
#include "documentposition.h"
#include "fileranges.h"
#include "foldedjob.h"
#include "formatcheck.h"
#include "heldwarnings.h"
#include "markerjournal.h"
#include "markedppd.h"
#include "markoverlay.h"
#include "messages.h"
#include "pageguard.h"
#include "paths.h"
#include "queueppd.h"
#include "renderedjob.h"
#include "sheetcode.h"
#include "twosided.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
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

// The time of each step, off unless QT_LOGGING_RULES turns on
// "lumo.filter.debug" (the programs the filter runs keep theirs off).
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

QString defaultBinDir()
{
    // Installed as <prefix>/lib/cups/filter/sheetseal-filter next to <prefix>/bin.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../bin"));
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

QString emptyJobReason(const JobVariables& variables)
{
    const auto range = variables.find("page-ranges");
    if (range != variables.end())
        return tr("Nothing to print: the page range %1 selects no page of the document")
            .arg(local(range->second));
    return tr("Nothing to print: the job is empty");
}

}  // namespace

// Each step's time goes to the trace, for a queue that seems slow.
class StepClock {
public:
    StepClock() { m_clock.start(); }

    // The step's result, its time traced.
    template <typename Result>
    Result timed(const char* step, Result result)
    {
        qCDebug(lcFilterSteps, "%s %.1f ms", step, double(m_clock.nsecsElapsed()) / 1e6);
        m_clock.restart();
        return result;
    }

private:
    QElapsedTimer m_clock;
};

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
    // A job given as a file on standard input is read where it is.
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
    site.binDir = defaultBinDir();
    QString error;
    QStringList warnings;
    const bool configRead =
        readSiteConfig(CupsServerRoot() + QStringLiteral("/sheetseal-filter.conf"), site, error,
                       warnings);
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
    job->m_format = bytes(site.markerFormat);
    job->m_variablesPath = job->m_temp->file("job.vars");
    qCDebug(lcFilterSteps, "set up %.1f ms", double(clock.nsecsElapsed()) / 1e6);
    return job;
}

bool FilterJob::run()
{
    StepClock step;
    const std::optional<PreparedDocument> document = step.timed("prepare", prepare());
    const bool marked = document && markAndSend(*document, step) && !cancelRequested;
    // A cancelled job leaves nothing behind: CUPS stops the guard with it.
    if (cancelRequested) {
        m_proof.discard(QByteArray::fromStdString(m_arguments.jobId));
        forgetDocuments(documentsFile(), processing());
        return false;
    }
    // The proof of a failed run too: the guard must not print what it got.
    return step.timed("prove", document ? prove(marked, document->plan.banner, document->variables)
                                        : prove(false, m_banner, m_variables))
        && marked;
}

bool FilterJob::markAndSend(const PreparedDocument& document, StepClock& step)
{
    const FilterPlan& plan = document.plan;
    std::optional<RenderedSheets> rendered;
    if (plan.render && !(rendered = step.timed("render", render(document.input))))
        return false;
    const std::string& input = rendered ? rendered->blankSheets : document.input;
    // Copy 1 is marked and its pages counted, and a separate stamp made,
    // before anything is printed.
    std::optional<FirstCopy> first = step.timed("mark", markFirstCopy(document, input));
    if (!first || !pagesCounted(plan, *first))
        return false;
    const int pages = first->pages;
    // Without the guard the stream reaches the device as it is written: the
    // row goes in before it. The guard holds the stream until it has read
    // the proof, so there the row waits until the whole document has gone
    // to it: a job stopped or cancelled on the way leaves none.
    const bool recordFirst = !m_proof.owed();
    if ((recordFirst && !step.timed("record", record(document, std::move(*first))))
        || (plan.stamp == SiteConfig::Stamp::Separate && !step.timed("stamp", stamp(plan))))
        return false;

    if (!step.timed("stream", sendCopies(document, input, pages))
        || (plan.render && !step.timed("deliver", deliver(plan, *rendered))))
        return false;
    return recordFirst
        || (outputPassed(document) && step.timed("record", record(document, std::move(*first))));
}

bool FilterJob::sendCopies(const PreparedDocument& document, const std::string& input, int pages)
{
    const FilterPlan& plan = document.plan;
    JobStream output(stdout);
    File marks;
    if (!startStream(plan, output, marks))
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
    return finishStream(output, marks);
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
    return fail(what.arg(failureReason(ran.lastLine, ran.ioError)));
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

QString FilterJob::failureReason(const std::string& error, bool ioError) const
{
    const bool full = temporaryFull() || (ioError && m_temp->full(2 * m_jobSize + (1 << 20)));
    return full ? temporaryFullReason() : withoutTemporaryPaths(local(error));
}

// One program of the suite (or Ghostscript), its errors passed on to the job log.
ProgramRun FilterJob::runProgram(const char* program, const std::vector<std::string>& arguments,
                                 const std::function<void()>& meanwhile)
{
    return runPath(bytes(m_site.binDir) + '/' + program, program, arguments, meanwhile);
}

ProgramRun FilterJob::runPath(const std::string& path, const char* name,
                              const std::vector<std::string>& arguments,
                              const std::function<void()>& meanwhile)
{
    ChildProcess child;
    // Its output is the files it writes; what it says goes to the job log.
    ChildProcess::Setup setup;
    setup.errors = ChildProcess::Stream::Pipe;
    // Ghostscript's temporary files with ours, so that one killed by a
    // cancel leaves none in the spool's.
    if (std::strcmp(name, "gs") == 0)
        setup.environment = {"TMPDIR=" + m_temp->path()};
    child.start(path, arguments, setup);
    if (meanwhile)
        meanwhile();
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
        ran.ioError |= std::strcmp(name, "gs") == 0 && line.find("ioerror") != std::string::npos;
    }
    std::fflush(stderr);
    if (status == 127 || (status < 0 && !cancelRequested && ran.lastLine.empty()))
        ran.lastLine = bytes(tr("Can not run %1").arg(local(path)));
    ran.ok = status == 0 && !ran.ioError;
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
        {"rendered.pdf", title}, {"sheets.ps", title}, {"marks.ps", tr("(the marks)")},
        {"marks.pdf", tr("(the marks)")}, {"marked.pdf", tr("(the marked job)")},
        {"printer.ps", tr("(the marked job)")},
        {"job.vars", tr("(the job's variables)")}, {"stamp.ps", tr("(the registration stamp)")},
        {"last.ps", tr("(the registration stamp)")}};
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
    PreparedJob prepared;
    if (const QString why = prepareForMarking(plan, document.input, prepared); !why.isEmpty()) {
        fail(why);
        return std::nullopt;
    }

    // Two-sided only as the preparation asked the printer for it.
    const MarkedChoice duplex = markedChoice(m_arguments.ppdPath, m_arguments.options, "Duplex");
    TwoSidedEvidence twoSided;
    twoSided.markedChoice = duplex.choice;
    // Rendered, the setup (printeroutput.h) or the job language around the PDF is ours.
    twoSided.rendered = plan.render
        && (plan.format == PrinterFormat::PostScript
                ? duplex.section == MarkedChoice::Section::Setup
                : duplex.section == MarkedChoice::Section::JobLanguage
                    && !pdfJobLanguage(m_arguments.ppdPath, m_arguments.options).begin.empty());
    twoSided.prepared = m_arguments.preparedByCups;
    twoSided.featureChoices = prepared.duplexFeatures;
    plan.twoSided = printsTwoSided(twoSided);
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
        || (prepared.pageStarts.empty() && !plan.render);
    return document;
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
    m_jobSize = prepared.size;
    if (prepared.size == 0)
        return emptyJobReason(m_variables);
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
    ProgramRun ran = runPath(ghostscript, "gs", splitArguments(input, split));
    // The setup in front of the pages is the preparation's: a job that skipped it has none.
    if (!ran.ok || !addPreparedSetup(input, prepared.folded ? prepared : PreparedJob(), split,
                                     unfolded)) {
        if (temporaryFull())
            return unreadable.arg(temporaryFailureReason());
        if (ran.ok)
            return emptyJobReason(m_variables);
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

std::optional<RenderedSheets> FilterJob::render(const std::string& input)
{
    QElapsedTimer clock;
    clock.start();
    const std::string ghostscript = findOnPath("gs");
    if (ghostscript.empty()) {
        fail(tr("Render marking needs Ghostscript (gs), which is not installed"));
        return std::nullopt;
    }
    RenderedSheets rendered;
    rendered.pdf = m_temp->file("rendered.pdf");
    ProgramRun ran = runPath(ghostscript, "gs", renderArguments(input, rendered.pdf));
    if (!ran.ok) {
        if (!ran.interpreterError.empty())
            ran.lastLine = ran.interpreterError;
        stepFailed(tr("The job can not be interpreted: %1"), ran);
        return std::nullopt;
    }
    qCDebug(lcFilterSteps, "render: interpreted %.1f ms", double(clock.nsecsElapsed()) / 1e6);
    std::vector<Sheet> sheets;
    std::string error;
    if (!readSheets(rendered.pdf, sheets, error)) {
        // Ghostscript may end well with its output cut short by a full disk.
        fail(tr("The interpreted job can not be read: %1")
                 .arg(failureReason(error)));
        return std::nullopt;
    }
    if (sheets.empty()) {
        fail(emptyJobReason(m_variables));
        return std::nullopt;
    }
    rendered.sheets = static_cast<int>(sheets.size());
    cupsMessage("DEBUG", QStringLiteral("Ghostscript printed %1 sheets").arg(rendered.sheets));
    rendered.blankSheets = m_temp->file("sheets.ps");
    if (!writeBlankSheets(sheets, rendered.blankSheets)) {
        temporaryFailed(tr("Can not write the sheets to mark: %1"));
        return std::nullopt;
    }
    return rendered;
}

bool FilterJob::mark(const PreparedDocument& document, const std::string& input, int copy,
                     const std::function<void()>& meanwhile)
{
    JobVariables copyVariables = document.variables;
    copyVariables["CURRENT_COPY"] = std::to_string(copy);
    copyVariables["PAGE_GUARD"] = m_guardToken;
    if (!writeVariablesFile(m_variablesPath, copyVariables))
        return temporaryFailed(tr("Can not write the variables file: %1"));
    std::vector<std::string> arguments;
    if (document.plan.duplexMarks)
        arguments.push_back("--duplex");
    arguments.insert(arguments.end(),
                     {input, m_format, m_variablesPath, markedPath(document.plan, copy)});
    const ProgramRun ran = runProgram("sheetseal", arguments, meanwhile);
    return ran.ok || stepFailed(tr("The job can not be marked: %1"), ran);
}

std::optional<FirstCopy> FilterJob::markFirstCopy(const PreparedDocument& document,
                                                  const std::string& input)
{
    FirstCopy first;
    // The journal opens while the first copy is marked: the row goes in
    // as soon as the pages are counted.
    const bool marked = document.plan.banner
        ? mark(document, input, 1)
        : mark(document, input, 1,
               [this, &first, &document] { first.journal = openJournal(document.variables); });
    if (!marked)
        return std::nullopt;
    const JobVariables written = readVariablesFile(m_variablesPath);
    for (const char* name : {"NUM_PAGES", "NUM_PAGES_CONTINUOUS"}) {
        const auto it = written.find(name);
        if (it != written.end())
            first.pageCounts[name] = it->second;
    }
    const auto pageCount = written.find("NUM_PAGES");
    first.pages = pageCount == written.end() ? 0 : std::atoi(pageCount->second.c_str());
    if (const int unmarked = firstUnmarkedPage(m_site.markerFormat, first.pages); unmarked > 0) {
        fail(tr("The marker format %1 puts no mark on page %2 of the job")
                 .arg(m_site.markerFormat).arg(unmarked));
        return std::nullopt;
    }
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
    const std::string copies = std::to_string(m_arguments.copies);
    std::vector<std::string> arguments = {m_format, m_variablesPath, stampPath(plan), copies};
    if (plan.stamp == SiteConfig::Stamp::Embed)
        // kolvane repeats the last page before the stamp; the stream leaves it out.
        arguments.insert(arguments.begin(), {"--embed", markedPath(plan, m_arguments.copies)});
    const ProgramRun ran = runProgram("kolvane", arguments);
    return ran.ok || stepFailed(tr("Can not write the registration stamp: %1"), ran);
}

bool FilterJob::startStream(const FilterPlan& plan, JobStream& stream, File& marks)
{
    static char outputBuffer[1 << 16];
    if (plan.render) {
        // The marks alone, which deliver() puts onto the sheets.
        marks = openStream(m_temp->file("marks.ps"), "w");
        if (!marks)
            return temporaryFailed(tr("Can not write the marks: %1"));
        stream = JobStream(marks.get());
    } else {
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
        if (!startOutput(FilterOutputType))
            return false;
    }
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

bool FilterJob::finishStream(JobStream& stream, File& marks)
{
    std::string error;
    if (!stream.finish(error))
        return writeFailed(error);
    if (marks && std::fclose(marks.release()) != 0)
        return temporaryFailed(tr("Can not write the marks: %1"));
    return true;
}

bool FilterJob::deliver(const FilterPlan& plan, const RenderedSheets& rendered)
{
    QElapsedTimer clock;
    clock.start();
    auto part = [&clock](const char* what) {
        qCDebug(lcFilterSteps, "deliver: %s %.1f ms", what, double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    };
    const std::string ghostscript = findOnPath("gs");
    const std::string marks = m_temp->file("marks.pdf");
    const ProgramRun made = runPath(ghostscript, "gs", renderArguments(m_temp->file("marks.ps"), marks));
    if (!made.ok)
        return stepFailed(tr("The marks can not be made: %1"), made);
    part("marks made");
    const std::string marked = m_temp->file("marked.pdf");
    int placed = 0;
    std::string error;
    if (!overlayMarks(rendered.pdf, marks, marked, placed, error))
        return fail(tr("The marks can not be put onto the sheets: %1")
                        .arg(failureReason(error)));
    // Every sheet of every copy, no more and no fewer.
    if (placed != rendered.sheets * m_arguments.copies)
        return fail(tr("%1 of %2 sheets carry their marks: nothing is printed")
                        .arg(placed).arg(rendered.sheets * m_arguments.copies));
    part("marks put onto the sheets");
    std::string printed = marked;
    PdfJobLanguage language;
    if (plan.format == PrinterFormat::Pdf) {
        language = pdfJobLanguage(m_arguments.ppdPath, m_arguments.options);
    } else {
        printed = m_temp->file("printer.ps");
        const ProgramRun written =
            runPath(ghostscript, "gs",
                    postScriptArguments(marked, printed,
                                        printerSetup(m_arguments.ppdPath, m_arguments.options)));
        if (!written.ok)
            return stepFailed(tr("The marked job can not be written for the printer: %1"), written);
    }
    Descriptor from(openFile(printed.c_str(), O_RDONLY));
    struct stat info;
    if (from.get() < 0 || fstat(from.get(), &info) != 0)
        return temporaryFailed(tr("Can not read the marked job: %1"));
    if (!startOutput(printerContentType(plan.format)))
        return false;
    if (!writeAll(STDOUT_FILENO, language.begin.data(), language.begin.size())
        || !copyFileRange(from.get(), STDOUT_FILENO, 0, info.st_size)
        || !writeAll(STDOUT_FILENO, language.end.data(), language.end.size()))
        return writeFailed(std::strerror(errno));
    return true;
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
