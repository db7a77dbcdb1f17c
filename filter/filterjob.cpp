// One run of the filter, step by step.

#include "filterjob.h"

#include "childprocess.h"
#include "descriptorwrite.h"
#include "documentposition.h"
#include "fileranges.h"
#include "foldedjob.h"
#include "formatcheck.h"
#include "heldwarnings.h"
#include "markerjournal.h"
#include "markoverlay.h"
#include "messages.h"
#include "pageguard.h"
#include "paths.h"
#include "queueppd.h"
#include "renderedjob.h"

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

// For example /usr/lib/cups/filter/../../../bin cleans up to /usr/bin.
QString defaultBinDir()
{
    // Installed as <prefix>/lib/cups/filter/sheetseal-filter next to <prefix>/bin.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../bin"));
}

// A queue's default or a job may ask for more marking than the site, never less.
void raiseFromOptions(const JobVariables& variables, SiteConfig& site)
{
    // The three options take the same course: an unreadable value is ignored with a warning, and
    // one asking for less is refused, with a warning only if the site asks for more. Between two
    // real kinds of stamp the job's choice replaces the site's.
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
    // Only Render can change the site's mode. Any other readable value leaves it alone, and is
    // worth a warning just when the site insists on Render.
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

// Serves both an input of no bytes and an interpreted job without sheets. A page range, when
// given, is named as the likely cause, since the user can change it.
QString emptyJobReason(const JobVariables& variables)
{
    const auto range = variables.find("page-ranges");
    if (range != variables.end())
        return tr("Nothing to print: the page range %1 selects no page of the document")
            .arg(local(range->second));
    return tr("Nothing to print: the job is empty");
}

}  // namespace

// Returns a job ready for run(), or null once the reason has been reported. The order matters: the
// variables are built from the arguments, the options that raise the site's settings are read from
// the variables, and the temporary directory comes last, so that an earlier failure creates none.
std::unique_ptr<FilterJob> FilterJob::create(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    // Five arguments, or six with a file. Without the file the job comes on standard input, which
    // prepare() sorts out.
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
    // Refuses an empty argument, trailing characters as in "3x", a number too large for strtol,
    // and whatever lies outside 1 to 9999. The cast to int below relies on that range.
    if (end == argv[4] || *end || errno || copies < 1 || copies > 9999) {
        job->fail(tr("Invalid copy count %1").arg(local(argv[4])));
        return nullptr;
    }
    arguments.copies = static_cast<int>(copies);
    arguments.options = argv[5];
    if (argc == 7)
        arguments.spoolFile = argv[6];
    // A std::string must not be made from a null pointer, so an unset variable becomes an empty
    // string.
    arguments.printer = std::getenv("PRINTER") ? std::getenv("PRINTER") : "";
    arguments.ppdPath = std::getenv("PPD") ? std::getenv("PPD") : "";
    // CUPS runs the filter once for each banner sheet of a job as well.
    const char* fileType = std::getenv("CUPS_FILETYPE");
    job->m_plan.banner = fileType && std::strcmp(fileType, "job-sheet") == 0;
    job->m_plan.format = printerFormatFor(std::getenv("FINAL_CONTENT_TYPE"));

    SiteConfig& site = job->m_site;
    // Set before readSiteConfig gets the structure; set after it, these two would overwrite
    // whatever it had put there.
    site.markerFormat = CupsDataDir() + QStringLiteral("/sheetseal/marker.fmt");
    site.binDir = defaultBinDir();
    QString error;
    QStringList warnings;
    const bool configRead =
        readSiteConfig(CupsServerRoot() + QStringLiteral("/sheetseal-filter.conf"), site, error,
                       warnings);
    // Passed on before the result is looked at, so the warnings reach the job log even when the
    // configuration is refused.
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
    // Has to come before the PDF check below, which needs the marking mode the job ends up with:
    // one that asked for Render itself needs no switch.
    raiseFromOptions(job->m_variables, site);
    // Stream marking writes PostScript: a printer that takes PDF gets its jobs rendered.
    if (job->m_plan.format == PrinterFormat::Pdf && site.marking != SiteConfig::Marking::Render) {
        cupsMessage("DEBUG", QStringLiteral("The printer takes PDF: render marking"));
        site.marking = SiteConfig::Marking::Render;
    }
    // A guarded queue's key, before any work that could not be proved.
    if (!job->m_proof.begin(&error)) {
        job->fail(error);
        return nullptr;
    }

    // stepFailed(), temporaryFailed() and withoutTemporaryPaths() look into m_temp, so they may be
    // called only from here on; until then errors go through fail() alone.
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

// Runs the steps in a chain that stops at the first failure. prepare() has to be first because it
// fills in m_plan, which the later conditions read. An embedded stamp is missing from the chain
// since it needs the last copy's marked file; stream() makes it.
bool FilterJob::run()
{
    // Each step's time goes to the trace, for a queue that seems slow.
    QElapsedTimer clock;
    clock.start();
    // The step is the argument, so it has already run when the clock is read. The restart makes
    // each figure the time of one step, not a running total.
    auto timed = [&clock](const char* step, bool ok) {
        qCDebug(lcFilterSteps, "%s %.1f ms", step, double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        return ok;
    };
    // Copy 1 is marked and the job recorded before anything is printed, and
    // a separate stamp made.
    const bool marked = timed("prepare", prepare())
        && (!m_plan.render || timed("render", render())) && timed("mark", mark(1))
        && timed("record", record())
        && (m_plan.stamp != SiteConfig::Stamp::Separate || timed("stamp", stamp()))
        && timed("stream", stream()) && (!m_plan.render || timed("deliver", deliver()))
        && !cancelRequested;
    // prove() stands first so that it runs after a failure too, with marked false; the other way
    // round, a failed job would skip it.
    return timed("prove", prove(marked)) && marked;
}

// Stays quiet after a cancel, when steps fail just because their program was terminated. The
// result is false in either case, so a caller can return it directly.
bool FilterJob::fail(const QString& text) const
{
    if (!cancelRequested)
        cupsMessage("ERROR", text);
    return false;
}

// Why a step failed: a full temporary directory explains any failure, else
// the program's own last line.
bool FilterJob::stepFailed(const QString& what) const
{
    // m_lastError belongs to the latest program run and is cleared by the next, so this must be
    // called before another one is started.
    return fail(what.arg(m_temp->full() ? temporaryFailureReason()
                                       : withoutTemporaryPaths(local(m_lastError))));
}

bool FilterJob::temporaryFailed(const QString& what) const
{
    // For failures whose cause is in errno: call it directly after the operation that failed.
    return fail(what.arg(temporaryFailureReason()));
}

bool FilterJob::writeFailed() const
{
    return fail(tr("Can not write the job: %1").arg(withoutTemporaryPaths(local(m_streamError))));
}

// One program of the suite (or Ghostscript), its errors passed on to the job log.
bool FilterJob::runProgram(const char* program, const std::vector<std::string>& arguments,
                           const std::function<void()>& meanwhile)
{
    return runPath(bytes(m_site.binDir) + '/' + program, program, arguments, meanwhile);
}

// meanwhile runs in the filter while the program does.
bool FilterJob::runPath(const std::string& path, const char* name,
                        const std::vector<std::string>& arguments,
                        const std::function<void()>& meanwhile)
{
    // start() does not wait for the program, which leaves time for meanwhile; the exit status and
    // the error text are collected by finish() afterwards. A slow meanwhile therefore delays the
    // step even if the program is long done.
    ChildProcess child;
    child.start(path, arguments);
    if (meanwhile)
        meanwhile();
    std::string errors;
    const int status = child.finish(errors);
    std::istringstream log(errors);
    // Cleared for each program, so that an earlier one's message can not be given as the reason
    // for a later failure.
    m_lastError.clear();
    m_interpreterError.clear();
    for (std::string line; std::getline(log, line);) {
        if (line.empty())
            continue;
        std::fprintf(stderr, "DEBUG: %s: %s\n", name, line.c_str());
        // The last non-empty line wins here, while m_interpreterError keeps the first that starts
        // with "Error: ". If a program prints "Error: /undefined in x" and then "Unrecoverable
        // error", the first goes to m_interpreterError and the second to m_lastError.
        m_lastError = line;
        if (m_interpreterError.empty() && line.rfind("Error: ", 0) == 0)
            m_interpreterError = line;
    }
    std::fflush(stderr);
    // Status 127 replaces anything that was logged. A negative status does so only if the program
    // said nothing and the job was not cancelled, so a real message is kept.
    if (status == 127 || (status < 0 && !cancelRequested && m_lastError.empty()))
        m_lastError = bytes(tr("Can not run %1").arg(local(path)));
    return status == 0;
}

// What the temporary files (and CUPS's spool file of the job) stand for, in
// a message meant for the administrator.
QString FilterJob::withoutTemporaryPaths(QString text) const
{
    // The files that hold the job's own pages are shown under its title, the name the
    // administrator can find in the queue.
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
    // Each name is matched with the directory in front, so a "job.ps" that belongs to some other
    // path in the message stays as it is.
    const QString directory = local(m_temp->path());
    for (const auto& [name, role] : roles)
        text.replace(directory + QLatin1Char('/') + QLatin1String(name), role);
    // The marked copies: marked.ps, marked-2.ps, ...
    text.replace(QRegularExpression(QRegularExpression::escape(directory)
                                    + QStringLiteral("/marked[-0-9]*\\.ps")),
                 tr("(the marked copy)"));
    // The bare directory goes last: replaced any earlier, it would no longer stand in front of the
    // file names, and none of the replacements above would match.
    return text.replace(directory, tr("(the filter's temporary directory)"));
}

// Why a temporary file could not be written or read back.
QString FilterJob::temporaryFailureReason() const
{
    // Saved before anything else, because full() and the building of the message may change errno.
    const int error = errno;
    if (m_temp->full())
        return tr("the temporary directory %1 is full").arg(local(temporaryBase()));
    return local(std::strerror(error));
}

// Settles what the later steps rely on: m_input, the file to be marked, and m_plan, what this run
// does. The render flag is set first because prepareForMarking() already depends on it.
bool FilterJob::prepare()
{
    m_plan.render = m_site.marking == SiteConfig::Marking::Render;
    // A file is used where it lies, whether named as an argument or found behind standard input;
    // only a real stream is copied. The file found is also stored as spoolFile, so that
    // withoutTemporaryPaths() hides its path in messages.
    if (!m_arguments.spoolFile.empty()) {
        m_input = m_arguments.spoolFile;
    } else if (const std::string file = regularFileBehind(STDIN_FILENO); !file.empty()) {
        m_input = m_arguments.spoolFile = file;
    } else {
        m_input = m_temp->file("job.ps");
        if (!spool(STDIN_FILENO, m_input))
            return temporaryFailed(tr("Can not read the job: %1"));
    }
    if (const QString why = prepareForMarking(); !why.isEmpty())
        return fail(why);

    // Two-sided as the stream will print, which the job's options alone do not tell.
    m_plan.twoSided = m_prepared.duplexRequest >= 0 ? m_prepared.duplexRequest == 1
                                                     : isTwoSided(m_variables);
    // Marks on the back need a back, so on a one-sided job the site's setting has no effect.
    m_plan.duplexMarks = m_site.duplexMarks && m_plan.twoSided;
    m_plan.stamp = m_site.stamp;
    if (m_plan.banner && m_plan.stamp != SiteConfig::Stamp::None) {
        // The stamp registers the job's documents, not its banner sheets.
        m_plan.stamp = SiteConfig::Stamp::None;
    } else if (m_plan.duplexMarks && m_plan.stamp == SiteConfig::Stamp::Embed) {
        // A page of marks follows every page, so there is no last page to share.
        cupsMessage("INFO",
                    tr("Two-sided job: the registration stamp is printed as a page of its own"));
        // m_site keeps what was asked for, and only the plan changes. The later steps therefore
        // look at m_plan.stamp, not at m_site.stamp.
        m_plan.stamp = SiteConfig::Stamp::Separate;
    }
    // A banner sheet must not be counted as a document, or the documents after it would get
    // numbers one too high.
    if (!m_plan.banner)
        setDocumentPosition();
    // Uncollated copies go sheet by sheet, which needs the pages told apart
    // (rendered sheets always are).
    m_plan.collated = m_arguments.copies == 1 || wantsCollatedCopies(m_variables)
        || (m_prepared.pageStarts.empty() && !m_plan.render);
    return true;
}

// The job as sheetseal is to mark it: one copy of its pages (CUPS's own
// copies of them taken back), each page under a page comment of its own
// (pages CUPS folded into one split again). Returns the error line, or nothing.
QString FilterJob::prepareForMarking()
{
    // Each rewrite below follows one pattern: write a new file from m_input and m_prepared, make
    // it m_input, and read m_prepared again, because its description of the old file does not fit
    // the new one.
    const QString unreadable = tr("Can not read the job: %1");
    if (!readPreparedJob(m_input, m_prepared))
        return unreadable.arg(temporaryFailureReason());
    if (m_prepared.size == 0)
        return emptyJobReason(m_variables);
    const int copies = m_arguments.copies;
    // With 3 copies asked for and 12 pages in the stream that are 4 pages repeated, this gives 4,
    // and only the first 4 are kept. Zero means that no such repetition was found.
    if (const int pages = pagesPerRepeatedCopy(m_input, m_prepared, copies)) {
        // The preparation repeated the pages for collated copies; the copies are ours to make.
        cupsMessage("DEBUG", QStringLiteral("The job holds %1 copies of %2 pages; marking one")
                                 .arg(copies).arg(pages));
        const std::string oneCopy = m_temp->file("one-copy.ps");
        if (!writeFirstPages(m_input, m_prepared, pages, oneCopy)
            || !readPreparedJob(oneCopy, m_prepared))
            return unreadable.arg(temporaryFailureReason());
        m_input = oneCopy;
    } else if (copies > 1 && m_prepared.copyRequest == 1) {
        // Just a warning, and the job goes on: 3 copies already in the stream, each made 3 times
        // here, come out as 9.
        cupsMessage("WARNING",
                    tr("CUPS made the copies of this job before the filter, which makes them "
                       "again: give the queue's PPD a Collate option (sheetseal-enable-queue "
                       "adds one)"));
    }
    // Interpreted here, every page the job shows is a sheet of its own anyway.
    if (!m_prepared.folded || m_plan.render)
        return {};
    // The two files are separate because Ghostscript's output is only halfway: addPreparedSetup()
    // combines it with the job's own file to make the one that is marked.
    const std::string split = m_temp->file("split.ps");
    const std::string unfolded = m_temp->file("unfolded.ps");
    const std::string ghostscript = findOnPath("gs");
    if (ghostscript.empty() || !runPath(ghostscript, "gs", splitArguments(m_input, split))
        || !addPreparedSetup(m_input, m_prepared, split, unfolded)) {
        // Ghostscript was probably stopped by the cancel, which deserves no warning. The empty
        // result does not let the job through, since run() checks cancelRequested at its end.
        if (cancelRequested)
            return {};
        cupsMessage("WARNING",
                    tr("The job has no page comments and Ghostscript could not split its pages: "
                       "they are marked without page numbers"));
        // The fallback writes the same file name, so the lines below need not know which way it
        // was made.
        if (!writeUnfolded(m_input, m_prepared, unfolded))
            return unreadable.arg(temporaryFailureReason());
    }
    m_input = unfolded;
    if (!readPreparedJob(m_input, m_prepared))
        return unreadable.arg(temporaryFailureReason());
    return {};
}

// The document of its job this run marks: its number, the count when the
// job says it, and the name given for that document.
void FilterJob::setDocumentPosition()
{
    // Taken from the option string and not from m_variables, as the option may occur once for each
    // document and a map holds one value to a name.
    const std::vector<std::string> names =
        optionValues(m_arguments.options, "document-name-supplied");
    // Identifies one processing of one job by UUID and time together, so two runs of the same job
    // at different times differ. It stays empty if either is missing.
    std::string processing;
    if (m_variables.count("job-uuid") && m_variables.count("time-at-processing"))
        processing = m_variables["job-uuid"] + ' ' + m_variables["time-at-processing"];
    std::string queue = m_arguments.printer;
    // The queue name becomes part of a file name below, where a slash would be read as a
    // directory.
    std::replace(queue.begin(), queue.end(), '/', '_');
    const DocumentPosition position =
        nextDocument(temporaryBase() + "/sheetseal-filter." + queue + ".documents", processing,
                     static_cast<int>(names.size()));
    m_variables["document-number"] = std::to_string(position.number);
    // A count of zero means the total is not known, and then the variable is left as the job gave
    // it.
    if (position.count > 0)
        m_variables["number-of-documents"] = std::to_string(position.count);
    // Document 2 takes names[1]. If the job has more documents than names, the variable keeps the
    // value it already had.
    if (position.number <= static_cast<int>(names.size()))
        m_variables["document-name-supplied"] = names[static_cast<size_t>(position.number) - 1];
}

// When collated, marking copy 2 overwrites copy 1, so a copy has to be in the stream before the
// next mark(). Uncollated output needs all copies at once, and there copy 2 gets its own
// marked-2.ps.
std::string FilterJob::markedPath(int copy) const
{
    // Collated copies go out one by one, each through the same file.
    return m_temp->file(m_plan.collated ? std::string("marked.ps")
                                       : "marked-" + std::to_string(copy) + ".ps");
}

std::string FilterJob::stampPath() const
{
    return m_temp->file(m_plan.stamp == SiteConfig::Stamp::Embed ? "last.ps" : "stamp.ps");
}

// Has Ghostscript turn the job into a PDF of its sheets, then makes m_input a file of blank sheets
// to match. mark() and stream() thus produce marks alone, which deliver() lays over the PDF kept
// in m_renderedPdf.
bool FilterJob::render()
{
    QElapsedTimer clock;
    clock.start();
    const std::string ghostscript = findOnPath("gs");
    if (ghostscript.empty())
        return fail(tr("Render marking needs Ghostscript (gs), which is not installed"));
    m_renderedPdf = m_temp->file("rendered.pdf");
    if (!runPath(ghostscript, "gs", renderArguments(m_input, m_renderedPdf))) {
        // stepFailed() reports m_lastError, so the interpreter's first error line is put there in
        // place of the last line printed, which seldom tells the cause.
        if (!m_interpreterError.empty())
            m_lastError = m_interpreterError;
        return stepFailed(tr("The job can not be interpreted: %1"));
    }
    qCDebug(lcFilterSteps, "render: interpreted %.1f ms", double(clock.nsecsElapsed()) / 1e6);
    std::vector<Sheet> sheets;
    std::string error;
    if (!readSheets(m_renderedPdf, sheets, error))
        return fail(tr("The interpreted job can not be read: %1")
                        .arg(withoutTemporaryPaths(local(error))));
    if (sheets.empty())
        return fail(emptyJobReason(m_variables));
    // The sheets of one copy; deliver() multiplies it by the copies to check that no sheet went
    // without its marks.
    m_sheets = static_cast<int>(sheets.size());
    cupsMessage("DEBUG", QStringLiteral("Ghostscript printed %1 sheets").arg(m_sheets));
    m_input = m_temp->file("sheets.ps");
    if (!writeBlankSheets(sheets, m_input))
        return temporaryFailed(tr("Can not write the sheets to mark: %1"));
    return true;
}

// Marks one copy of m_input into markedPath(copy). The first call, from run(), also learns the
// page counts and checks the marker format; the further copies are marked from stream().
bool FilterJob::mark(int copy)
{
    // Works on a copy, because record() builds the journal row from m_variables and the two names
    // added here belong to one marked copy, not to the job.
    JobVariables copyVariables = m_variables;
    copyVariables["CURRENT_COPY"] = std::to_string(copy);
    copyVariables["PAGE_GUARD"] = m_guardToken;
    if (!writeVariablesFile(m_variablesPath, copyVariables))
        return temporaryFailed(tr("Can not write the variables file: %1"));
    std::vector<std::string> arguments;
    if (m_plan.duplexMarks)
        arguments.push_back("--duplex");
    arguments.insert(arguments.end(), {m_input, m_format, m_variablesPath, markedPath(copy)});
    // The journal opens while the first copy is marked: the row goes in
    // as soon as the pages are counted.
    const bool marked = copy == 1 && !m_plan.banner
        ? runProgram("sheetseal", arguments, [this] { openJournal(); })
        : runProgram("sheetseal", arguments);
    if (!marked)
        return stepFailed(tr("The job can not be marked: %1"));
    // The page counts were taken from copy 1, and each copy is made from the same m_input.
    if (copy > 1)
        return true;

    // Read back after the program has run, as the page counts are looked for in this file. They
    // are kept in m_pageCounts because the next mark() writes the file anew.
    const JobVariables written = readVariablesFile(m_variablesPath);
    for (const char* name : {"NUM_PAGES", "NUM_PAGES_CONTINUOUS"}) {
        const auto it = written.find(name);
        if (it != written.end())
            m_pageCounts[name] = it->second;
    }
    const auto pageCount = written.find("NUM_PAGES");
    // A missing count becomes 0, which stream() passes on as -1, an unknown number of pages.
    m_plan.pages = pageCount == written.end() ? 0 : std::atoi(pageCount->second.c_str());
    // Checked before record() and stream(), so a format that leaves a page bare stops the job with
    // no journal row written and nothing printed.
    if (const int unmarked = firstUnmarkedPage(m_site.markerFormat, m_plan.pages); unmarked > 0)
        return fail(tr("The marker format %1 puts no mark on page %2 of the job")
                        .arg(m_site.markerFormat).arg(unmarked));
    return true;
}

// Writes the job's row into the journal before any page is sent. Whether a failure stops the job
// depends on journalRequired; without it the job prints with a warning.
bool FilterJob::record()
{
    // Banner sheets are not the user's pages.
    if (m_plan.banner)
        return true;
    JobVariables record = m_variables;
    for (const auto& [name, value] : m_pageCounts)
        record[name] = value;
    record["printer-name"] = m_arguments.printer;
    if (!record.count("job-printer-uri"))
        record["job-printer-uri"] = "ipp://localhost/printers/" + m_arguments.printer;
    // The moment of recording, which comes before the pages go out, not the end of printing.
    record["time-at-completed"] = std::to_string(std::time(nullptr));
    // The row is written here, from this map: no option string in between
    // that a title or an option name could break.
    const AttributeMap attributes = storedAttributes(record);
    // The temporary QDebug hands its text over when it is destroyed at the end of the next
    // statement, so shown is complete only after that.
    QString shown;
    QDebug(&shown).nospace() << attributes;
    cupsMessage("DEBUG", QStringLiteral("Journal row: %1").arg(shown));

    // Usually mark(1) has opened the journal already while the first copy was being marked.
    if (!m_journal)
        openJournal();
    HeldWarnings held;
    QElapsedTimer clock;
    clock.start();
    // A journal that did not open gets no addRecord(); its messages from opening are already in
    // m_journalLines and serve as the reason below.
    const bool recorded = m_journalOpen && m_journal->addRecord(attributes);
    qCDebug(lcFilterSteps, "record: row committed %.1f ms", double(clock.nsecsElapsed()) / 1e6);
    QString holder;
    // Must be asked before the reset below, which destroys the object that knows who holds the
    // lock.
    if (!recorded && m_journal->failedOnLock())
        holder = m_journal->lockHolder() > 0
            ? tr("the journal is locked by another process (PID %1)").arg(m_journal->lockHolder())
            : tr("the journal is locked by another process");
    // Destroyed while warnings are still being held, so that a line written on closing is
    // collected with the rest.
    m_journal.reset();
    held.stop();
    m_journalLines += held.held();
    // The journal's own lines go to the job log as they always did.
    for (const QString& line : m_journalLines)
        cupsMessage("DEBUG", QStringLiteral("jobledger: ") + line);
    if (recorded)
        return true;
    if (cancelRequested)
        return false;
    // Without a lock holder the journal's last line is the reason. If there are no lines the index
    // is -1, for which value() gives an empty string.
    const QString reason = holder.isEmpty() ? m_journalLines.value(m_journalLines.size() - 1) : holder;
    const QString why = tr("Can not record the job in the journal %1: %2").arg(m_site.journal, reason);
    if (m_site.journalRequired)
        return fail(why);
    cupsMessage("WARNING", why);
    return true;
}

// Runs beside the first sheetseal process, or from record() if that has not happened. It reports
// no failure itself: the result waits in m_journalOpen and the messages in m_journalLines until
// record() looks at them.
void FilterJob::openJournal()
{
    QElapsedTimer clock;
    clock.start();
    HeldWarnings held;
    m_journal = std::make_unique<MarkerJournal>();
    m_journalOpen = m_journal->setFile(m_site.journal, JournalAccess::Append);
    held.stop();
    m_journalLines += held.held();
    qCDebug(lcFilterSteps, "record: journal opened %.1f ms", double(clock.nsecsElapsed()) / 1e6);
}

// Called from run() for a separate stamp, right after copy 1, and from stream() for an embedded
// one, after the last copy. It uses the variables file as the latest mark() left it.
bool FilterJob::stamp()
{
    const std::string copies = std::to_string(m_arguments.copies);
    std::vector<std::string> arguments = {m_format, m_variablesPath, stampPath(), copies};
    if (m_plan.stamp == SiteConfig::Stamp::Embed)
        // kolvane repeats the last page before the stamp; stream() leaves it out.
        arguments.insert(arguments.begin(), {"--embed", markedPath(m_arguments.copies)});
    if (!runProgram("kolvane", arguments))
        return stepFailed(tr("Can not write the registration stamp: %1"));
    return true;
}

// Puts all copies and the stamp into one stream, marking copies 2 and up on the way. In render
// mode the stream goes to marks.ps for deliver(); otherwise it goes to the printer at once.
bool FilterJob::stream()
{
    // Static because stdout keeps using the buffer after this function has returned, up to the
    // flush at exit.
    static char outputBuffer[1 << 16];
    File marks;
    if (m_plan.render) {
        // The marks alone, which deliver() puts onto the sheets.
        marks.reset(std::fopen(m_temp->file("marks.ps").c_str(), "we"));
        if (!marks)
            return temporaryFailed(tr("Can not write the marks: %1"));
        m_stream = JobStream(marks.get());
    } else {
        // setvbuf is allowed only before the first output on stdout, so it comes ahead of
        // startOutput().
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
        if (!startOutput(FilterOutputType))
            return false;
    }
    m_stream.setTwoSided(m_plan.twoSided);
    m_stream.setGuardToken(m_guardToken);
    // Pages each copy prints, for a blank back between two-sided copies.
    const int printedPages =
        m_plan.pages > 0 ? (m_plan.duplexMarks ? 2 * m_plan.pages : m_plan.pages) : -1;
    const int copies = m_arguments.copies;
    bool sent = false;
    // Copies that are not collated go out sheet by sheet, which needs the marked files of all
    // copies at the same time.
    if (!m_plan.collated) {
        // Every copy is marked before the first sheet goes out.
        std::vector<std::string> marked = {markedPath(1)};
        for (int copy = 2; copy <= copies; ++copy) {
            if (!mark(copy))
                return false;
            marked.push_back(markedPath(copy));
        }
        // A false result with no error text means the copies were not sent this way; sent stays
        // false and the loop below writes them one after another from the files already marked.
        sent = m_stream.appendUncollated(marked, m_streamError);
        if (!sent && !m_streamError.empty())
            return writeFailed();
    }
    // Copy 1 was marked by run(). A later collated copy is marked just before it is appended,
    // since it reuses the file of the one before.
    for (int copy = 1; !sent && copy <= copies; ++copy) {
        if (m_plan.collated && copy > 1 && !mark(copy))
            return false;
        // printedPages counts the back-page marks too: 3 pages with marks on their backs print as
        // 6, an odd count without them may need a blank back before the next copy.
        if (!m_stream.append(markedPath(copy), JobStream::Part::Whole, m_streamError,
                             printedPages))
            return writeFailed();
    }
    // An embedded stamp is built from the last copy's marked file, which is certain to exist only
    // after the loop.
    if (m_plan.stamp == SiteConfig::Stamp::Embed) {
        if (!stamp())
            return false;
        if (!m_stream.append(stampPath(), JobStream::Part::WithoutFirstPage, m_streamError))
            return writeFailed();
    } else if (m_plan.stamp == SiteConfig::Stamp::Separate
               && !m_stream.append(stampPath(), JobStream::Part::Whole, m_streamError, 1)) {
        return writeFailed();
    }
    if (!m_stream.finish(m_streamError))
        return writeFailed();
    // The last buffered marks are written on closing, so a full directory may show only here.
    // release() gives up ownership first, or the file would be closed twice.
    if (marks && std::fclose(marks.release()) != 0)
        return temporaryFailed(tr("Can not write the marks: %1"));
    return true;
}

// Turns marks.ps into a PDF, lays it over the rendered sheets and, unless the printer takes PDF,
// converts the result to PostScript. Standard output is not written until the finished file is
// open, so a failure in these steps prints nothing.
bool FilterJob::deliver()
{
    QElapsedTimer clock;
    clock.start();
    auto part = [&clock](const char* what) {
        qCDebug(lcFilterSteps, "deliver: %s %.1f ms", what, double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    };
    // Not checked for empty, because render() has already stopped a job for which gs was not
    // found.
    const std::string ghostscript = findOnPath("gs");
    const std::string marks = m_temp->file("marks.pdf");
    if (!runPath(ghostscript, "gs", renderArguments(m_temp->file("marks.ps"), marks)))
        return stepFailed(tr("The marks can not be made: %1"));
    part("marks made");
    const std::string marked = m_temp->file("marked.pdf");
    // Counts sheets over all copies: a job of 5 sheets in 2 copies has to reach 10 below, or it is
    // not printed.
    int placed = 0;
    std::string error;
    if (!overlayMarks(m_renderedPdf, marks, marked, placed, error))
        return fail(tr("The marks can not be put onto the sheets: %1")
                        .arg(withoutTemporaryPaths(local(error))));
    // Every sheet of every copy, no more and no fewer.
    if (placed != m_sheets * m_arguments.copies)
        return fail(tr("%1 of %2 sheets carry their marks: nothing is printed")
                        .arg(placed).arg(m_sheets * m_arguments.copies));
    part("marks put onto the sheets");
    std::string printed = marked;
    // Stays empty unless the printer takes PDF, so the writes around the file then add nothing;
    // the printer's setup goes into printer.ps instead.
    PdfJobLanguage language;
    if (m_plan.format == PrinterFormat::Pdf) {
        language = pdfJobLanguage(m_arguments.ppdPath, m_arguments.options);
    } else {
        printed = m_temp->file("printer.ps");
        if (!runPath(ghostscript, "gs",
                     postScriptArguments(marked, printed,
                                         printerSetup(m_arguments.ppdPath, m_arguments.options))))
            return stepFailed(tr("The marked job can not be written for the printer: %1"));
    }
    // Opened and measured before startOutput(), so that an unreadable file is noticed while no
    // output has begun.
    Descriptor from(open(printed.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (from.get() < 0 || fstat(from.get(), &info) != 0)
        return temporaryFailed(tr("Can not read the marked job: %1"));
    if (!startOutput(printerContentType(m_plan.format)))
        return false;
    // Stops at the first write that fails, so the errno read below belongs to that write.
    if (!writeAll(STDOUT_FILENO, QByteArray::fromStdString(language.begin))
        || !copyFileRange(from.get(), STDOUT_FILENO, 0, info.st_size)
        || !writeAll(STDOUT_FILENO, QByteArray::fromStdString(language.end))) {
        m_streamError = std::strerror(errno);
        return writeFailed();
    }
    return true;
}

// fail() returns false, so the result is true only if the proof let the output start.
bool FilterJob::startOutput(const char* contentType)
{
    QString error;
    return m_proof.startOutput(contentType, &error) || fail(error);
}

// Closes the proof for failed runs as well as good ones, marked telling which. A failure here
// makes run() fail even if everything was printed.
bool FilterJob::prove(bool marked)
{
    // A variable the job does not have gives an empty value. For document-number that converts to
    // 0, the same as for a banner sheet.
    const auto value = [this](const char* name) {
        const auto it = m_variables.find(name);
        return it == m_variables.end() ? QByteArray() : QByteArray::fromStdString(it->second);
    };
    JobProof job = JobProof::forJob(QByteArray::fromStdString(m_arguments.jobId),
                                    value("time-at-creation"), value("time-at-processing"),
                                    value("job-uuid"));
    // A banner sheet is no document of the job's own.
    job.document = m_plan.banner ? 0 : value("document-number").toInt();
    QString error;
    return m_proof.finish(marked, job, &error) || fail(error);
}
