#include "filterrun.h"

#include "childprocess.h"
#include "jobstream.h"
#include "jobvariables.h"
#include "paths.h"
#include "siteconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <sys/sendfile.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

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

// CUPS reads one message per line; the prefix stays English.
void report(const char* prefix, const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s: %s\n", prefix, line.toUtf8().constData());
    std::fflush(stderr);
}

int fail(const QString& text)
{
    report("ERROR", text);
    return 1;
}

// A private 0700 directory under TMPDIR, removed with everything in it.
class TempDirectory {
public:
    TempDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sheetseal-filter.XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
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
    std::string file(const char* name) const { return m_path + '/' + name; }

private:
    std::string m_path;
};

// Copies a descriptor into a file, in the kernel where it can; false on an
// error or a cancel.
bool spool(int from, const std::string& path)
{
    const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (to < 0)
        return false;
    static char buffer[1 << 16];
    bool ok = true;
    bool kernel = true;
    for (;;) {
        ssize_t got;
        if (kernel) {
            // A pipe (as CUPS gives it) splices; a file (a test, a bench) is sent.
            got = splice(from, nullptr, to, nullptr, 1 << 20, SPLICE_F_MOVE);
            if (got < 0 && errno == EINVAL)
                got = sendfile(to, from, nullptr, 1 << 20);
            if (got < 0 && errno == EINVAL) {
                kernel = false;
                continue;
            }
        } else {
            got = read(from, buffer, sizeof buffer);
        }
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR && !cancelRequested)
                continue;
            ok = false;
            break;
        }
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
    return close(to) == 0 && ok;
}

QString defaultBinDir()
{
    // Installed as <prefix>/lib/cups/filter/sheetseal-filter next to <prefix>/bin.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../bin"));
}

// One program of the suite, its errors passed on to the job log.
class Step {
public:
    Step(const TempDirectory& temp, const QString& binDir) : m_temp(temp), m_binDir(binDir) {}

    bool run(const char* program, const std::vector<std::string>& arguments)
    {
        const std::string path = bytes(m_binDir) + '/' + program;
        const std::string errors = m_temp.file("errors");
        const int status = runProgram(path, arguments, errors);
        std::ifstream log(errors);
        m_lastError.clear();
        for (std::string line; std::getline(log, line);) {
            if (line.empty())
                continue;
            std::fprintf(stderr, "DEBUG: %s: %s\n", program, line.c_str());
            m_lastError = line;
        }
        std::fflush(stderr);
        if (status == 127 || (status < 0 && !cancelRequested && m_lastError.empty()))
            m_lastError = bytes(tr("Can not run %1").arg(local(path)));
        return status == 0;
    }
    QString lastError() const { return local(m_lastError); }

private:
    const TempDirectory& m_temp;
    QString m_binDir;
    std::string m_lastError;
};

// A queue's default or a job may ask for more marking than the site, never less.
void raiseFromOptions(const JobVariables& variables, SiteConfig& site)
{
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

}  // namespace

int runFilter(int argc, char** argv)
{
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
    errno = 0;
    const long copies = std::strtol(argv[4], &end, 10);
    if (end == argv[4] || *end || errno || copies < 1 || copies > 9999)
        return fail(tr("Invalid copy count %1").arg(local(argv[4])));
    job.copies = static_cast<int>(copies);
    job.options = argv[5];
    job.printer = std::getenv("PRINTER") ? std::getenv("PRINTER") : "";
    job.ppdPath = std::getenv("PPD") ? std::getenv("PPD") : "";

    SiteConfig site;
    site.markerFormat = CupsDataDir() + QStringLiteral("/sheetseal/marker.fmt");
    site.binDir = defaultBinDir();
    QString error;
    QStringList warnings;
    const bool configRead =
        readSiteConfig(CupsServerRoot() + QStringLiteral("/sheetseal-filter.conf"), site, error,
                       warnings);
    for (const QString& warning : warnings)
        report("WARNING", warning);
    if (!configRead)
        return fail(error);

    JobVariables variables;
    std::string badName;
    if (!buildJobVariables(job, variables, badName))
        return fail(tr("Job attribute %1 holds a line break").arg(local(badName)));
    raiseFromOptions(variables, site);

    const bool duplex = site.duplexMarks && isTwoSided(variables);
    if (duplex && site.stamp == SiteConfig::Stamp::Embed) {
        // A page of marks follows every page, so there is no last page to share.
        report("INFO", tr("Two-sided job: the registration stamp is printed as a page of its own"));
        site.stamp = SiteConfig::Stamp::Separate;
    }

    TempDirectory temp;
    if (!temp.valid())
        return fail(tr("Can not create a temporary directory: %1").arg(local(std::strerror(errno))));

    std::string input;
    if (argc == 7) {
        input = argv[6];
    } else {
        input = temp.file("job.ps");
        if (!spool(STDIN_FILENO, input)) {
            if (cancelRequested)
                return 1;
            return fail(tr("Can not read the job: %1").arg(local(std::strerror(errno))));
        }
    }

    const std::string format = bytes(site.markerFormat);
    const std::string variablesPath = temp.file("job.vars");
    const std::string marked = temp.file("marked.ps");
    const std::string copiesText = std::to_string(job.copies);
    Step step(temp, site.binDir);

    auto markCopy = [&](int copy) {
        JobVariables copyVariables = variables;
        copyVariables["CURRENT_COPY"] = std::to_string(copy);
        if (!writeVariablesFile(variablesPath, copyVariables))
            return fail(tr("Can not write the variables file: %1").arg(local(std::strerror(errno))));
        std::vector<std::string> arguments;
        if (duplex)
            arguments.push_back("--duplex");
        arguments.insert(arguments.end(), {input, format, variablesPath, marked});
        if (!step.run("sheetseal", arguments))
            return cancelRequested ? 1 : fail(tr("The job can not be marked: %1").arg(step.lastError()));
        return 0;
    };

    if (const int status = markCopy(1))
        return status;

    // The journal row goes in before anything is printed.
    const JobVariables written = readVariablesFile(variablesPath);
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
    if (!step.run("jobledger", {"--file", bytes(site.journal), "--add", journalAttributes(record)})) {
        if (cancelRequested)
            return 1;
        const QString why = tr("Can not record the job in the journal %1: %2")
                                .arg(site.journal, step.lastError());
        if (site.journalRequired)
            return fail(why);
        report("WARNING", why);
    }

    const std::string stamp = temp.file("stamp.ps");
    if (site.stamp == SiteConfig::Stamp::Separate
        && !step.run("kolvane", {format, variablesPath, stamp, copiesText}))
        return cancelRequested ? 1 : fail(tr("Can not write the registration stamp: %1").arg(step.lastError()));

    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    JobStream stream(stdout);
    std::string streamError;
    auto writeFailed = [&]() {
        return cancelRequested ? 1 : fail(tr("Can not write the job: %1").arg(local(streamError)));
    };
    for (int copy = 1; copy <= job.copies; ++copy) {
        if (copy > 1) {
            if (const int status = markCopy(copy))
                return status;
        }
        if (!stream.append(marked, JobStream::Part::Whole, streamError))
            return writeFailed();
    }
    if (site.stamp == SiteConfig::Stamp::Embed) {
        // kolvane repeats the last page before the stamp; the job has it already.
        const std::string lastPage = temp.file("last.ps");
        if (!step.run("kolvane", {"--embed", marked, format, variablesPath, lastPage, copiesText}))
            return cancelRequested ? 1 : fail(tr("Can not write the registration stamp: %1").arg(step.lastError()));
        if (!stream.append(lastPage, JobStream::Part::WithoutFirstPage, streamError))
            return writeFailed();
    } else if (site.stamp == SiteConfig::Stamp::Separate
               && !stream.append(stamp, JobStream::Part::Whole, streamError)) {
        return writeFailed();
    }
    if (!stream.finish(streamError))
        return writeFailed();
    return cancelRequested ? 1 : 0;
}
