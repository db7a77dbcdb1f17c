/*
 * Turns one CUPS job, or one banner sheet, into a marked job on standard output. runFilter settles
 * the input in a private temporary directory, has sheetseal mark each copy, jobledger add the
 * journal row and kolvane make the stamp, and joins the results through one JobStream. Its state
 * lives in local variables that the helpers and lambdas change by reference, so the order counts:
 * the variables are complete before copy 1 is marked, the page count comes out of that marking,
 * and the row and a separate stamp are done before anything is printed. Failures become one ERROR
 * line and exit status 1; steps that fail after a cancel mostly return 1 without that line.
 */
#include "filterrun.h"

#include "childprocess.h"
#include "documentposition.h"
#include "foldedjob.h"
#include "formatcheck.h"
#include "journallock.h"
#include "jobstream.h"
#include "jobvariables.h"
#include "pageguard.h"
#include "paths.h"
#include "preparedjob.h"
#include "siteconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <sys/sendfile.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

// Reads up to the first NUL; bytes that are not valid UTF-8 come out as replacement characters, so
// a title in another encoding still gives a printable message.
QString local(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

std::string bytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// CUPS reads one message per line; the prefix stays English.
void report(const char* prefix, const QString& text)
{
    QString line = text;
    // A title or file name may hold a line break, and the part after it would reach CUPS as a line
    // without a prefix: "a\nb" goes out as "a b".
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s: %s\n", prefix, line.toUtf8().constData());
    std::fflush(stderr);
}

// Returns the exit status, so that a caller can report and leave in one statement.
int fail(const QString& text)
{
    report("ERROR", text);
    return 1;
}

// An empty TMPDIR counts as unset; taken as it is, it would put the temporary files in the root
// directory.
std::string temporaryBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// A private 0700 directory under TMPDIR, removed with everything in it.
class TempDirectory {
public:
    // mkdtemp writes the final name over the X's in pattern. On failure m_path stays empty, which
    // is what valid() tests, and errno is left for the caller's message.
    TempDirectory()
    {
        std::string pattern = temporaryBase() + "/sheetseal-filter.XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    // Files must lie directly in the directory, since unlink removes no subdirectory and rmdir
    // needs an empty one. Hand the object on by reference: the destructor of a copy would remove
    // the directory while the run still uses it.
    ~TempDirectory()
    {
        if (m_path.empty())
            return;
        if (DIR* dir = opendir(m_path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    unlink((m_path + '/' + entry->d_name).c_str());
            }
            closedir(dir);
        }
        rmdir(m_path.c_str());
    }
    bool valid() const { return !m_path.empty(); }
    std::string file(const std::string& name) const { return m_path + '/' + name; }
    const std::string& path() const { return m_path; }
    // Out of space or of inodes: what a failed write there most likely met.
    bool full() const
    {
        struct statvfs info;
        // The limit is 65536 bytes open to ordinary users: with blocks of 4096 bytes, 15 free ones
        // (61440) count as full and 16 do not. If statvfs itself fails the answer is false, and
        // the caller falls back on errno or the program's message.
        return statvfs(m_path.c_str(), &info) == 0
            && (info.f_bavail * info.f_frsize < (64u << 10) || info.f_favail == 0);
    }

private:
    std::string m_path;
};

// Copies a descriptor into a file, in the kernel where it can; false on an
// error or a cancel.
bool spool(int from, const std::string& path)
{
    // Mode 0600 keeps the spooled document readable by the filter's own user alone.
    const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (to < 0)
        return false;
    static char buffer[1 << 16];
    bool ok = true;
    // True until both kernel calls refuse these descriptors, then false for the rest of the input.
    bool kernel = true;
    for (;;) {
        ssize_t got;
        if (kernel) {
            // A pipe (as CUPS gives it) splices; a file (a test, a bench) is sent.
            got = splice(from, nullptr, to, nullptr, 1 << 20, SPLICE_F_MOVE);
            if (got < 0 && errno == EINVAL)
                got = sendfile(to, from, nullptr, 1 << 20);
            // EINVAL from splice and then sendfile means that neither takes this pair of
            // descriptors. Nothing was moved, so the read below starts at the very byte they were
            // asked for.
            if (got < 0 && errno == EINVAL) {
                kernel = false;
                continue;
            }
        } else {
            got = read(from, buffer, sizeof buffer);
        }
        if (got == 0)
            break;
        // A signal that is no cancel only interrupts the call, which is tried again; after a
        // cancel the same EINTR ends the copy as a failure.
        if (got < 0) {
            if (errno == EINTR && !cancelRequested)
                continue;
            ok = false;
            break;
        }
        // Needed only after read: the kernel calls have already put their bytes in the file. A
        // short write goes on from where it stopped, so of 65536 bytes with 40000 written, the
        // next write takes 25536 from buffer + 40000.
        for (ssize_t done = 0; !kernel && ok && done < got;) {
            const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR && !cancelRequested)
                continue;
            if (put <= 0)
                ok = false;
            else
                done += put;
        }
        if (!ok)
            break;
    }
    // close comes first in the condition so that it runs after a failure too. Its own error
    // counts, because some file systems report a failed write only then.
    return close(to) == 0 && ok;
}

// Three levels up from the filter's directory is the prefix: /usr/lib/cups/filter gives /usr/bin.
// The path is worked out as text, without a look at whether it exists.
QString defaultBinDir()
{
    // Installed as <prefix>/lib/cups/filter/sheetseal-filter next to <prefix>/bin.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../bin"));
}

// One program of the suite (or Ghostscript), its errors passed on to the job log.
class Step {
public:
    explicit Step(const QString& binDir) : m_binDir(binDir) {}

    bool run(const char* program, const std::vector<std::string>& arguments)
    {
        return runPath(bytes(m_binDir) + '/' + program, program, arguments);
    }
    // Waits for the program, then logs each nonempty line of its errors and keeps the last as the
    // reason for lastError(). The old reason is cleared first, so a silent failure does not repeat
    // what an earlier program said.
    bool runPath(const std::string& path, const char* name,
                 const std::vector<std::string>& arguments)
    {
        std::string errors;
        const int status = runProgram(path, arguments, errors);
        std::istringstream log(errors);
        m_lastError.clear();
        for (std::string line; std::getline(log, line);) {
            if (line.empty())
                continue;
            std::fprintf(stderr, "DEBUG: %s: %s\n", name, line.c_str());
            m_lastError = line;
        }
        std::fflush(stderr);
        // Status 127 is the usual sign of a program that could not be started, and replaces
        // whatever was logged. A negative status gets the same text only if the program said
        // nothing and no cancel explains it.
        if (status == 127 || (status < 0 && !cancelRequested && m_lastError.empty()))
            m_lastError = bytes(tr("Can not run %1").arg(local(path)));
        return status == 0;
    }
    QString lastError() const { return local(m_lastError); }

private:
    QString m_binDir;
    std::string m_lastError;
};

// A queue's default or a job may ask for more marking than the site, never less.
void raiseFromOptions(const JobVariables& variables, SiteConfig& site)
{
    // Separate and Embed replace each other freely, as both are a stamp. Asking for none changes
    // nothing: against a site set to Embed it leaves Embed and warns, and against a site without a
    // stamp it passes silently.
    const auto stamp = variables.find("sheetseal-stamp");
    SiteConfig::Stamp asked;
    if (stamp != variables.end()) {
        if (!parseStamp(local(stamp->second), asked))
            report("WARNING", tr("Ignoring sheetseal-stamp=%1").arg(local(stamp->second)));
        else if (asked != SiteConfig::Stamp::None)
            site.stamp = asked;
        else if (site.stamp != SiteConfig::Stamp::None)
            report("WARNING", tr("The site requires a registration stamp"));
    }
    // Works the same way: yes turns the marks on, no can not turn the site's marks off, and a
    // value that does not parse is ignored with a warning.
    const auto duplex = variables.find("sheetseal-duplex-marks");
    bool marks = false;
    if (duplex != variables.end()) {
        if (!parseYesNo(local(duplex->second), marks))
            report("WARNING", tr("Ignoring sheetseal-duplex-marks=%1").arg(local(duplex->second)));
        else if (marks)
            site.duplexMarks = true;
        else if (site.duplexMarks)
            report("WARNING", tr("The site requires back-page marks"));
    }
}

// What the temporary files (and CUPS's spool file of the job) stand for, in
// a message meant for the administrator.
QString withoutTemporaryPaths(QString text, const TempDirectory& temp, const JobArguments& job)
{
    const QString title = QStringLiteral("\"%1\"").arg(local(job.title));
    if (!job.spoolFile.empty())
        text.replace(local(job.spoolFile), title);
    // The first four files all hold the user's document at some stage, so each is shown as its
    // title.
    const std::pair<const char*, QString> roles[] = {
        {"job.ps", title}, {"one-copy.ps", title}, {"unfolded.ps", title}, {"split.ps", title},
        {"job.vars", tr("(the job's variables)")}, {"stamp.ps", tr("(the registration stamp)")},
        {"last.ps", tr("(the registration stamp)")}};
    const QString directory = local(temp.path());
    for (const auto& [name, role] : roles)
        text.replace(directory + QLatin1Char('/') + QLatin1String(name), role);
    // The marked copies: marked.ps, marked-2.ps, ...
    text.replace(QRegularExpression(QRegularExpression::escape(directory)
                                    + QStringLiteral("/marked[-0-9]*\\.ps")),
                 tr("(the marked copy)"));
    // Must come last: the replacements above match the directory together with a file name, and
    // would find nothing once the directory was gone. It catches paths that have no role of their
    // own.
    return text.replace(directory, tr("(the filter's temporary directory)"));
}

// Why a temporary file could not be written or read back.
QString temporaryFailureReason(const TempDirectory& temp)
{
    // Saved before full(), whose statvfs call may overwrite errno. For the same reason callers
    // should come here straight after the call that failed.
    const int error = errno;
    if (temp.full())
        return tr("the temporary directory %1 is full").arg(local(temporaryBase()));
    return local(std::strerror(error));
}

// Why a step failed: a full temporary directory explains any failure, else
// the program's own last line.
QString failureReason(const Step& step, const TempDirectory& temp, const JobArguments& job)
{
    if (temp.full())
        return temporaryFailureReason(temp);
    // Programs name the files they were given, so their messages need the temporary paths taken
    // out.
    return withoutTemporaryPaths(step.lastError(), temp, job);
}

QString journalFailureReason(const Step& step, const QString& journal)
{
    // Only a journal that is not a postgres one is looked up by path for a lock. A holder of 0
    // means none was found, and jobledger's own last line is the reason.
    if (!journal.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive)) {
        if (const pid_t holder = journalLockHolder(bytes(journal)))
            return tr("the journal is locked by another process (PID %1)").arg(holder);
    }
    return step.lastError();
}

QString emptyJobReason(const JobVariables& variables)
{
    const auto range = variables.find("page-ranges");
    if (range != variables.end())
        return tr("Nothing to print: the page range %1 selects no page of the document")
            .arg(local(range->second));
    return tr("Nothing to print: the job is empty");
}

// The job as sheetseal is to mark it: one copy of its pages (CUPS's own
// copies of them taken back), each page under a page comment of its own
// (pages CUPS folded into one split again). input and prepared describe
// the result; returns the error line, or nothing.
QString prepareForMarking(const JobArguments& job, const JobVariables& variables,
                          const TempDirectory& temp, Step& step, std::string& input,
                          PreparedJob& prepared)
{
    const QString unreadable = tr("Can not read the job: %1");
    if (!readPreparedJob(input, prepared))
        return unreadable.arg(temporaryFailureReason(temp));
    // Checked before any page work; an empty job most often needs its page range named, which
    // emptyJobReason does if one was given.
    if (prepared.size == 0)
        return emptyJobReason(variables);
    // A result of 0 means the pages are not repeated. With 3 copies and a result of 4, pages 1 to
    // 4 are kept and the filter makes the 3 copies itself; marking the input as it came would
    // print 9.
    if (const int pages = pagesPerRepeatedCopy(input, prepared, job.copies)) {
        // The preparation repeated the pages for collated copies; the copies are ours to make.
        report("DEBUG", QStringLiteral("The job holds %1 copies of %2 pages; marking one")
                            .arg(job.copies).arg(pages));
        const std::string oneCopy = temp.file("one-copy.ps");
        if (!writeFirstPages(input, prepared, pages, oneCopy)
            || !readPreparedJob(oneCopy, prepared))
            return unreadable.arg(temporaryFailureReason(temp));
        // input changes only after both calls worked, because writeFirstPages still needs the old
        // input with its old prepared. The two must describe the same file whenever this block is
        // left without an error.
        input = oneCopy;
    } else if (job.copies > 1 && prepared.copyRequest == 1) {
        report("WARNING", tr("CUPS made the copies of this job before the filter, which makes "
                             "them again: give the queue's PPD a Collate option "
                             "(sheetseal-enable-queue adds one)"));
    }
    if (!prepared.folded)
        return {};
    const std::string split = temp.file("split.ps");
    const std::string unfolded = temp.file("unfolded.ps");
    const std::string ghostscript = findOnPath("gs");
    // Each step needs the one before it: Ghostscript found, the pages split, the prepared setup
    // put back with them. Any failure leads to the fallback, which costs the page numbers but not
    // the job.
    if (ghostscript.empty() || !step.runPath(ghostscript, "gs", splitArguments(input, split))
        || !addPreparedSetup(input, prepared, split, unfolded)) {
        // A cancel makes these steps fail too; returning here keeps a misleading warning about
        // Ghostscript out of the log.
        if (cancelRequested)
            return {};
        report("WARNING", tr("The job has no page comments and Ghostscript could not split its "
                             "pages: they are marked without page numbers"));
        if (!writeUnfolded(input, prepared, unfolded))
            return unreadable.arg(temporaryFailureReason(temp));
    }
    // Either branch has written this same path by now. Reading it again gives prepared the page
    // starts of the new file, on which the choice of collated copies depends.
    input = unfolded;
    if (!readPreparedJob(input, prepared))
        return unreadable.arg(temporaryFailureReason(temp));
    return {};
}

// The document of its job this run marks: its number, the count when the
// job says it, and the name given for that document.
void setDocumentPosition(const JobArguments& job, JobVariables& variables)
{
    const std::vector<std::string> names = optionValues(job.options, "document-name-supplied");
    // Stays empty unless both attributes are there, as one alone does not tell this processing of
    // the job from another.
    std::string processing;
    if (variables.count("job-uuid") && variables.count("time-at-processing"))
        processing = variables["job-uuid"] + ' ' + variables["time-at-processing"];
    std::string queue = job.printer;
    // A slash in the queue name would point into another directory, so "lab/2" becomes "lab_2".
    std::replace(queue.begin(), queue.end(), '/', '_');
    // The file lies beside the private temporary directory, not in it, because the position must
    // outlast this run: the job's next document is marked by another one.
    const DocumentPosition position =
        nextDocument(temporaryBase() + "/sheetseal-filter." + queue + ".documents", processing,
                     static_cast<int>(names.size()));
    variables["document-number"] = std::to_string(position.number);
    if (position.count > 0)
        variables["number-of-documents"] = std::to_string(position.count);
    // Document numbers count from 1 and names from 0, so document 2 takes names[1]. A number past
    // the list leaves the variable as it was.
    if (position.number <= static_cast<int>(names.size()))
        variables["document-name-supplied"] = names[static_cast<size_t>(position.number) - 1];
}

}  // namespace

int runFilter(int argc, char** argv)
{
    // Comes before there is any temporary file or program, so that a cancel sets a flag and the
    // run ends through its returns, which lets TempDirectory clean up.
    installCancelHandler();
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "%s\n",
                     tr("Usage: sheetseal-filter job-id user title copies options [file]")
                         .toUtf8().constData());
        return 1;
    }

    JobArguments job;
    job.jobId = argv[1];
    job.user = argv[2];
    job.title = argv[3];
    char* end = nullptr;
    // strtol sets errno when the number overflows but never clears it, so an old value would look
    // like a bad count.
    errno = 0;
    const long copies = std::strtol(argv[4], &end, 10);
    // Refuses text without digits, trailing characters and numbers out of range: "3x", "0" and
    // "10000" all fail, "9999" passes.
    if (end == argv[4] || *end || errno || copies < 1 || copies > 9999)
        return fail(tr("Invalid copy count %1").arg(local(argv[4])));
    job.copies = static_cast<int>(copies);
    job.options = argv[5];
    job.printer = std::getenv("PRINTER") ? std::getenv("PRINTER") : "";
    job.ppdPath = std::getenv("PPD") ? std::getenv("PPD") : "";
    // CUPS runs the filter once for each banner sheet of a job as well.
    const char* fileType = std::getenv("CUPS_FILETYPE");
    const bool banner = fileType && std::strcmp(fileType, "job-sheet") == 0;

    SiteConfig site;
    // The defaults go in first, so that they do not overwrite what readSiteConfig puts into site.
    site.markerFormat = CupsDataDir() + QStringLiteral("/sheetseal/marker.fmt");
    site.binDir = defaultBinDir();
    QString error;
    QStringList warnings;
    const bool configRead =
        readSiteConfig(CupsServerRoot() + QStringLiteral("/sheetseal-filter.conf"), site, error,
                       warnings);
    // Reported before the result is looked at, so warnings reach the log even if the configuration
    // then fails.
    for (const QString& warning : warnings)
        report("WARNING", warning);
    if (!configRead)
        return fail(error);

    JobVariables variables;
    std::string badName;
    if (!buildJobVariables(job, variables, badName))
        return fail(tr("Job attribute %1 holds a line break").arg(local(badName)));
    raiseFromOptions(variables, site);

    // Declared before the step, the lambdas and the stream that use its files, so it is destroyed
    // after them. Every return from here on removes the directory.
    TempDirectory temp;
    if (!temp.valid())
        return fail(tr("Can not create a temporary directory in %1: %2")
                        .arg(local(temporaryBase()), local(std::strerror(errno))));
    Step step(site.binDir);
    // For a program that failed. A cancel stops programs as well, so it returns 1 without blaming
    // one.
    auto stepFailed = [&](const QString& what) {
        return cancelRequested ? 1 : fail(what.arg(failureReason(step, temp, job)));
    };
    // For the filter's own file work, where errno and not a program's output holds the reason.
    auto tempFailed = [&](const QString& what) {
        return cancelRequested ? 1 : fail(what.arg(temporaryFailureReason(temp)));
    };

    std::string input;
    if (argc == 7) {
        input = job.spoolFile = argv[6];
    } else {
        input = temp.file("job.ps");
        if (!spool(STDIN_FILENO, input))
            return tempFailed(tr("Can not read the job: %1"));
    }

    PreparedJob prepared;
    if (const QString why = prepareForMarking(job, variables, temp, step, input, prepared);
        !why.isEmpty())
        return cancelRequested ? 1 : fail(why);

    // Two-sided as the stream will print, which the job's options alone do not tell.
    const bool twoSided =
        prepared.duplexRequest >= 0 ? prepared.duplexRequest == 1 : isTwoSided(variables);
    // Marks for back pages are dropped without a message on a one-sided job.
    const bool duplex = site.duplexMarks && twoSided;
    // From here site.stamp is the stamp this run makes, no longer the one the site asks for; the
    // code below relies on that.
    if (banner && site.stamp != SiteConfig::Stamp::None) {
        // The stamp registers the job's documents, not its banner sheets.
        site.stamp = SiteConfig::Stamp::None;
    } else if (duplex && site.stamp == SiteConfig::Stamp::Embed) {
        // A page of marks follows every page, so there is no last page to share.
        report("INFO", tr("Two-sided job: the registration stamp is printed as a page of its own"));
        site.stamp = SiteConfig::Stamp::Separate;
    }
    // Adds to variables, so it must come before the first markCopy and before the journal record,
    // which both copy them.
    if (!banner)
        setDocumentPosition(job, variables);
    // Uncollated copies go sheet by sheet, which needs the pages told apart.
    const bool collated =
        job.copies == 1 || wantsCollatedCopies(variables) || prepared.pageStarts.empty();

    const std::string format = bytes(site.markerFormat);
    const std::string variablesPath = temp.file("job.vars");
    // Collated copies can share a file because each is streamed before the next is marked.
    // Uncollated ones must all exist at once: 3 copies give marked-1.ps to marked-3.ps.
    auto markedPath = [&](int copy) {
        return temp.file(collated ? std::string("marked.ps")
                                  : "marked-" + std::to_string(copy) + ".ps");
    };
    const std::string copiesText = std::to_string(job.copies);
    // One page guard for every copy: uncollated copies print their pages
    // inside the first copy's document.
    const std::string guardToken = PageGuard::newToken().toStdString();

    // Returns 0 or the exit status. The variables file is written anew for each copy from a
    // private map, so CURRENT_COPY never gets into variables or the journal row.
    auto markCopy = [&](int copy) {
        JobVariables copyVariables = variables;
        copyVariables["CURRENT_COPY"] = std::to_string(copy);
        copyVariables["PAGE_GUARD"] = guardToken;
        if (!writeVariablesFile(variablesPath, copyVariables))
            return tempFailed(tr("Can not write the variables file: %1"));
        std::vector<std::string> arguments;
        if (duplex)
            arguments.push_back("--duplex");
        arguments.insert(arguments.end(), {input, format, variablesPath, markedPath(copy)});
        if (!step.run("sheetseal", arguments))
            return stepFailed(tr("The job can not be marked: %1"));
        return 0;
    };

    if (const int status = markCopy(1))
        return status;

    // sheetseal leaves its page counts in the variables file. They are read now because marking
    // copy 2 writes the file again.
    const JobVariables written = readVariablesFile(variablesPath);
    const auto pageCount = written.find("NUM_PAGES");
    const int pages = pageCount == written.end() ? 0 : std::atoi(pageCount->second.c_str());
    // Stops a job with an unmarked page before it is recorded or printed.
    if (const int unmarked = firstUnmarkedPage(site.markerFormat, pages); unmarked > 0)
        return fail(tr("The marker format %1 puts no mark on page %2 of the job")
                        .arg(site.markerFormat).arg(unmarked));

    // The journal row goes in before anything is printed; banner sheets are
    // not the user's pages and get none.
    if (!banner) {
        // A map of its own, so that the page counts and the completion time stay out of the
        // variables of later copies.
        JobVariables record = variables;
        for (const char* name : {"NUM_PAGES", "NUM_PAGES_CONTINUOUS"}) {
            const auto it = written.find(name);
            if (it != written.end())
                record[name] = it->second;
        }
        record["printer-name"] = job.printer;
        if (!record.count("job-printer-uri"))
            record["job-printer-uri"] = "ipp://localhost/printers/" + job.printer;
        record["time-at-completed"] = std::to_string(std::time(nullptr));
        if (!step.run("jobledger",
                      {"--file", bytes(site.journal), "--add", journalAttributes(record)})) {
            if (cancelRequested)
                return 1;
            const QString why = tr("Can not record the job in the journal %1: %2")
                                    .arg(site.journal, journalFailureReason(step, site.journal));
            // A journal that must be kept stops the job while nothing has been printed; otherwise
            // the failure costs only a warning.
            if (site.journalRequired)
                return fail(why);
            report("WARNING", why);
        }
    }

    const std::string stamp = temp.file("stamp.ps");
    // Made before the output starts, so a failure here prints nothing. It reads the variables file
    // as copy 1 left it.
    if (site.stamp == SiteConfig::Stamp::Separate
        && !step.run("kolvane", {format, variablesPath, stamp, copiesText}))
        return stepFailed(tr("Can not write the registration stamp: %1"));

    // Static because stdout goes on using the buffer after this function returns, until it is
    // flushed at exit. setvbuf has to come before the first output.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    JobStream stream(stdout);
    stream.setTwoSided(twoSided);
    std::string streamError;
    auto writeFailed = [&]() {
        return cancelRequested ? 1
                               : fail(tr("Can not write the job: %1")
                                          .arg(withoutTemporaryPaths(local(streamError), temp, job)));
    };
    // Pages each copy prints, for a blank back between two-sided copies.
    const int printedPages = pages > 0 ? (duplex ? 2 * pages : pages) : -1;
    bool sent = false;
    if (!collated) {
        // Every copy is marked before the first sheet goes out.
        std::vector<std::string> marked = {markedPath(1)};
        for (int copy = 2; copy <= job.copies; ++copy) {
            if (const int status = markCopy(copy))
                return status;
            marked.push_back(markedPath(copy));
        }
        // False with an empty streamError is no failure: the copies could not go sheet by sheet,
        // and the loop below sends them one after another.
        sent = stream.appendUncollated(marked, streamError);
        if (!sent && !streamError.empty())
            return writeFailed();
        for (int copy = 1; !sent && copy <= job.copies; ++copy) {
            // printedPages for a document of 3 pages is 3, or 6 with a page of marks after each,
            // and -1 if sheetseal gave no count.
            if (!stream.append(markedPath(copy), JobStream::Part::Whole, streamError, printedPages))
                return writeFailed();
        }
    } else {
        // Copy 1 is already marked. Each append must come before the next markCopy, which writes
        // over the same marked.ps.
        for (int copy = 1; copy <= job.copies; ++copy) {
            if (copy > 1) {
                if (const int status = markCopy(copy))
                    return status;
            }
            if (!stream.append(markedPath(copy), JobStream::Part::Whole, streamError, printedPages))
                return writeFailed();
        }
    }
    if (site.stamp == SiteConfig::Stamp::Embed) {
        // kolvane repeats the last page before the stamp; the job has it already.
        const std::string lastPage = temp.file("last.ps");
        // Has to wait until now, since it works from the last copy as marked, and in a collated
        // job that file exists only after the loop.
        if (!step.run("kolvane",
                      {"--embed", markedPath(job.copies), format, variablesPath, lastPage,
                       copiesText}))
            return stepFailed(tr("Can not write the registration stamp: %1"));
        // The first page of last.ps repeats one that is already in the stream, and would print
        // twice if it were kept.
        if (!stream.append(lastPage, JobStream::Part::WithoutFirstPage, streamError))
            return writeFailed();
    } else if (site.stamp == SiteConfig::Stamp::Separate
               && !stream.append(stamp, JobStream::Part::Whole, streamError, 1)) {
        return writeFailed();
    }
    if (!stream.finish(streamError))
        return writeFailed();
    // A cancel that came after the last write still makes the run count as failed.
    return cancelRequested ? 1 : 0;
}
