// sheetseal-enable-queue QUEUE: puts sheetseal-filter into an existing
// queue's PPD through lpadmin, on the server CUPS_SERVER names.
#include "messages.h"
#include "paths.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

// Compared with whole PPD lines in main(), so a line that differs by one space does not count as
// ours.
static const char FilterLine[] =
    "*cupsFilter2: \"application/vnd.cups-postscript application/vnd.cups-postscript 0 sheetseal-filter\"";

// The filter makes every copy itself. CUPS's preparation repeats the pages
// for collated copies when the printer cannot collate, so the queue says it
// can; the choices send the printer nothing.
static const char CollateOption[] =
    "*OpenUI *Collate/Collate Copies: Boolean\n"
    "*OrderDependency: 30 AnySetup *Collate\n"
    "*DefaultCollate: False\n"
    "*Collate True/On: \"\"\n"
    "*Collate False/Off: \"\"\n"
    "*CloseUI: *Collate\n";

static int fail(const QString& text)
{
    std::fprintf(stderr, "sheetseal-enable-queue: %s\n", text.toUtf8().constData());
    return 1;
}

static QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

// Fetches the queue's PPD into a temporary file, adds whichever of the two pieces is missing and
// hands the file to lpadmin. Each return after the download removes the file first.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    installTranslator(&app, QStringLiteral("sheetseal-filter"), LumoTranslationsDir());
    // A leading dash, as in --help, gets the usage line instead of being taken for a queue name.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "%s\n", tr("Usage: sheetseal-enable-queue QUEUE").toUtf8().constData());
        return 1;
    }
    const char* queue = argv[1];

    // An empty name makes cupsGetPPD3 choose a temporary file, and time 0 says that no earlier
    // copy is held, so only HTTP_STATUS_OK is a success.
    char ppdPath[1024] = "";
    time_t modified = 0;
    if (cupsGetPPD3(CUPS_HTTP_DEFAULT, queue, &modified, ppdPath, sizeof ppdPath) != HTTP_STATUS_OK)
        return fail(tr("Can not get the PPD of queue %1: %2")
                        .arg(QString::fromUtf8(queue), QString::fromUtf8(cupsLastErrorString())));

    std::string text;
    bool present = false;
    bool otherFilters = false;
    bool collate = false;
    {
        std::ifstream ppd(ppdPath, std::ios::binary);
        for (std::string line; std::getline(ppd, line);) {
            // The carriage return is dropped for the comparisons only; text keeps it, so the
            // driver's lines go back with the line ends they had.
            std::string bare = line;
            if (!bare.empty() && bare.back() == '\r')
                bare.pop_back();
            // Our own line begins with *cupsFilter as well, so it has to be tested before the
            // prefix, or it would count as a filter of the driver's.
            if (bare == FilterLine)
                present = true;
            else if (bare.compare(0, 11, "*cupsFilter") == 0)
                otherFilters = true;
            else if (bare.compare(0, 16, "*OpenUI *Collate") == 0)
                collate = true;
            // A last line without a newline gets one here, so what is appended below starts on a
            // line of its own.
            text += line + '\n';
        }
    }
    // Both pieces are needed: a queue with the filter line but no Collate option goes on and gets
    // just the option.
    if (present && collate) {
        unlink(ppdPath);
        std::printf("%s\n", tr("Queue %1 already uses sheetseal-filter").arg(QString::fromUtf8(queue)).toUtf8().constData());
        return 0;
    }
    if (otherFilters && !present) {
        // A filter line of our own would make CUPS drop or bypass the driver's.
        unlink(ppdPath);
        return fail(tr("The PPD of queue %1 has filters of its own; add this line to it by hand: %2")
                        .arg(QString::fromUtf8(queue), QString::fromLatin1(FilterLine)));
    }
    if (!collate)
        text += CollateOption;
    if (!present) {
        text += FilterLine;
        text += '\n';
    }
    std::ofstream out(ppdPath, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, because the last buffered bytes are written here and a full disk may
    // show only now.
    out.close();
    if (!out) {
        unlink(ppdPath);
        return fail(tr("Can not write %1").arg(QString::fromUtf8(ppdPath)));
    }

    const pid_t pid = fork();
    if (pid == 0) {
        // On success execlp does not return. The _exit below leaves the output buffers inherited
        // from the parent unflushed.
        execlp("lpadmin", "lpadmin", "-p", queue, "-P", ppdPath, static_cast<char*>(nullptr));
        std::perror("lpadmin");
        _exit(127);
    }
    // A raw status of 1 does not read as a normal exit, so a waitpid that fails and leaves it
    // alone counts as a failure.
    int status = 1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    // Removed only after lpadmin has ended, since it reads the file by name.
    unlink(ppdPath);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(tr("lpadmin could not update queue %1").arg(QString::fromUtf8(queue)));
    std::printf("%s\n", tr("Queue %1 now marks its jobs with sheetseal-filter").arg(QString::fromUtf8(queue)).toUtf8().constData());
    return 0;
}
