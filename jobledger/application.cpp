/*
 * Runs one command on a marking journal, from start-up to exit status. The command line is checked
 * first, then turned into an access mode, and the journal is opened in that mode before the chosen
 * action runs on it. Actions are tested in a fixed order, and the first one given wins, so the
 * choice of access and the dispatch must keep the same order. Results of the reading actions and
 * of a copy go through a final close of standard output, which can still turn success into
 * failure. Messages go through translators that are installed before the first text is looked up.
 */
#include "application.h"

#include "markerjournal.h"
#include "sheetcode.h"
#include "sheettrace.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Messages of the journal, in the catalogue of jobledger.
static QString tr(const char* text)
{
    // The options' help texts use the context "main" instead; both contexts are looked up in the
    // same installed translators, and a text without a translation comes out as written here.
    return QCoreApplication::translate("journal", text);
}

QString journalLocaleName()
{
    // qgetenv gives an empty value for an unset variable as for an empty one, so both fall through
    // to the next. With LC_ALL empty, LC_MESSAGES unset and LANG=de_DE.UTF-8 the result is de_DE:
    // QLocale drops the encoding.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return QLocale(QString::fromLatin1(value)).name();
    }
    return QLocale::system().name();
}

QString translationsDirectory()
{
    const QString directory = qEnvironmentVariable("LUMO_TRANSLATIONS_DIR");
    return directory.isEmpty() ? QStringLiteral("/usr/share/lumo/translations") : directory;
}

// A standard descriptor the caller left closed would go to the database
// file, and records meant for standard output would be written into it.
// Held by a read-only /dev/null instead, writes to it fail as they should.
static void holdClosedStandardDescriptors()
{
    // Going upwards matters: open returns the lowest free descriptor, so with 0 open and 1 closed
    // it returns 1 itself and nothing needs moving. The dup2 covers the case where another number
    // comes back.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// Buffered records may only fail to leave when standard output closes.
static bool closeStandardOutput(bool ok)
{
    // fclose comes first in the condition so that it runs even when the action has failed; such a
    // failure is returned without a second message. Nothing may be printed to standard output
    // after this call, so it has to be the last step of an action.
    if (std::fclose(stdout) != 0 && ok) {
        qWarning("%s", qUtf8Printable(tr("unable to write to standard output")));
        return false;
    }
    return ok;
}

// Opening that fails has said why in one line; a file journal that was to
// be made adds the summary its callers have always matched, unless the line
// named the file already or the journal was locked.
static bool openJournal(MarkerJournal& journal, const QString& path, JournalAccess access)
{
    if (journal.setFile(path, access))
        return true;
    // A lock is reported for every access mode, with the PID only when the holder is known, that
    // is, greater than 0. The summary after it is for Create and Append alone, so a failed Read or
    // Write adds nothing here.
    if (journal.failedOnLock())
        qWarning("%s", qUtf8Printable(journal.lockHolder() > 0
                                          ? tr("the journal %1 is locked by another process (PID %2)")
                                                .arg(path).arg(journal.lockHolder())
                                          : tr("the journal %1 is locked by another process").arg(path)));
    else if (!journal.isServer() && !journal.failureTold()
             && (access == JournalAccess::Create || access == JournalAccess::Append))
        qWarning("%s", qUtf8Printable(tr("unable to create database")));
    return false;
}

int runJobLedger(int argc, char** argv)
{
    // Has to come before anything that may open a descriptor, since a new one would take the free
    // number 0, 1 or 2.
    holdClosedStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("velmaron"));
    QCoreApplication::setApplicationName(QStringLiteral("jobledger"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRINTMARKING_VERSION));

    const QString locale = journalLocaleName();
    // installTranslator does not take ownership, so both translators are locals of this function
    // and live until the run ends. A catalogue that fails to load is no error: the texts stay in
    // the source language.
    QTranslator ownTranslator;
    ownTranslator.load(translationsDirectory() + QStringLiteral("/jobledger_") + locale);
    QCoreApplication::installTranslator(&ownTranslator);
    QTranslator qtTranslator;
    qtTranslator.load(QLibraryInfo::location(QLibraryInfo::TranslationsPath)
                      + QStringLiteral("/qtbase_") + locale);
    QCoreApplication::installTranslator(&qtTranslator);

    // The option texts are translated as the options are built, which is why the translators are
    // installed above.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Marking Journal Access Application"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
        QCoreApplication::translate("main", "Database file path."), QStringLiteral("path"));
    const QCommandLineOption initOption(QStringLiteral("init"),
        QCoreApplication::translate("main", "Create database."));
    const QCommandLineOption addOption(QStringLiteral("add"),
        QCoreApplication::translate("main", "Add record."), QStringLiteral("attributes"));
    const QCommandLineOption getOption(QStringLiteral("get"),
        QCoreApplication::translate("main", "Get records."), QStringLiteral("attributes"));
    const QCommandLineOption copyOption(QStringLiteral("copy-to"),
        QCoreApplication::translate("main", "Copy every record to another journal."),
        QStringLiteral("path"));
    const QCommandLineOption traceOption(QStringLiteral("trace"),
        QCoreApplication::translate("main", "Check a sheet code and print its job, copy and page."),
        QStringLiteral("code"));
    const QCommandLineOption verifyOption(QStringLiteral("verify"),
        QCoreApplication::translate("main", "Check that no record was changed, removed or inserted."));
    const QCommandLineOption reportOption(QStringLiteral("report"),
        QCoreApplication::translate("main", "Write a report of the records the query selects to an HTML file."),
        QStringLiteral("file"));
    const QCommandLineOption headsOption(QStringLiteral("heads"),
        QCoreApplication::translate("main", "With --verify: check the journal against the heads in a file, a system "
                                            "log or another journal (may be given more than once)."),
        QStringLiteral("place"));
    const QCommandLineOption headEveryOption(QStringLiteral("head-every"),
        QCoreApplication::translate("main", "Write a signed head after every N records (site file: HeadEvery)."),
        QStringLiteral("N"));
    const QCommandLineOption headToOption(QStringLiteral("head-to"),
        QCoreApplication::translate("main", "Where heads go: syslog, a file's path, none (site file: HeadTo)."),
        QStringLiteral("places"));
    parser.addOption(fileOption);
    parser.addOption(initOption);
    parser.addOption(addOption);
    parser.addOption(getOption);
    parser.addOption(copyOption);
    parser.addOption(traceOption);
    parser.addOption(verifyOption);
    parser.addOption(reportOption);
    parser.addOption(headsOption);
    parser.addOption(headEveryOption);
    parser.addOption(headToOption);
    parser.addPositionalArgument(QStringLiteral("query"),
        QCoreApplication::translate("main", "The records a report takes, as --get selects them."),
        QStringLiteral("[query]"));
    parser.addHelpOption();
    parser.addVersionOption();
    // process ends the program itself on --help, --version or an unknown option, so the code below
    // sees only a command line that parsed.
    parser.process(app);

    // An empty path would open a throw-away temporary database and report
    // records as kept that are gone at exit.
    const QString path = parser.value(fileOption);
    if (path.isEmpty()) {
        qWarning("%s", qUtf8Printable(tr("missing --file option")));
        return 1;
    }

    // A journal named without an action would be made, or nothing done,
    // and either reported as success.
    const QCommandLineOption* actions[] = {&initOption,  &addOption,    &getOption,   &copyOption,
                                           &traceOption, &verifyOption, &reportOption};
    if (std::none_of(std::begin(actions), std::end(actions),
                     [&](const QCommandLineOption* action) { return parser.isSet(*action); })) {
        qWarning("%s", qUtf8Printable(tr("missing action: give --init, --add, --get, --copy-to, --trace, "
                                         "--verify or --report")));
        return 1;
    }

    // Which action runs decides what opening may do: a query never makes a
    // journal, a copy's source must be there already.
    JournalAccess access = JournalAccess::Create;
    // Tested in the order of the dispatch further down. With --get and --copy-to together the
    // journal is opened for Read and only --get runs; testing --copy-to first would open it with
    // more access than the action needs.
    if (!parser.isSet(initOption)) {
        if (parser.isSet(addOption))
            access = JournalAccess::Append;
        else if (parser.isSet(getOption) || parser.isSet(traceOption) || parser.isSet(verifyOption)
                 || parser.isSet(reportOption))
            access = JournalAccess::Read;
        else if (parser.isSet(copyOption))
            access = JournalAccess::Write;
    }
    // A code that does not verify names nothing, whatever the journal holds.
    SheetCode sheet;
    // Repeats the precedence of the actions, so that a bad code given beside --add or --get, where
    // it is not used, does not stop the run.
    const bool tracing = !parser.isSet(initOption) && !parser.isSet(addOption)
                         && !parser.isSet(getOption) && parser.isSet(traceOption);
    if (tracing && !verifySheetCode(parser.value(traceOption), &sheet))
        return 1;

    // The site file, then the command line over it.
    QString settingsError;
    // A complaint about the site file is only a warning and the run goes on with the settings
    // returned; a bad value on the command line below ends it with status 1, before the journal is
    // opened.
    HeadSettings heads = HeadSettings::ofSite(&settingsError);
    if (!settingsError.isEmpty())
        qWarning("%s", qUtf8Printable(settingsError));
    if ((parser.isSet(headEveryOption) && !heads.setEvery(parser.value(headEveryOption), &settingsError))
        || (parser.isSet(headToOption) && !heads.setPlaces(parser.value(headToOption), &settingsError))) {
        qWarning("%s", qUtf8Printable(settingsError));
        return 1;
    }

    // Declared after app, so the journal is destroyed before the application object on every
    // return below.
    MarkerJournal journal;
    journal.setHeadSettings(heads);
    if (!openJournal(journal, path, access))
        return 1;
    // Opening with Create was the whole of --init, so nothing is left to do.
    if (parser.isSet(initOption))
        return 0;
    if (parser.isSet(addOption))
        return journal.add(parser.value(addOption)) ? 0 : 1;
    if (parser.isSet(getOption))
        return closeStandardOutput(journal.get(parser.value(getOption))) ? 0 : 1;
    if (tracing)
        return closeStandardOutput(journal.trace(sheet)) ? 0 : 1;
    // values, not value: --heads may be repeated, and each place given is passed on. Without it
    // the list is empty.
    if (parser.isSet(verifyOption))
        return closeStandardOutput(journal.verify(parser.values(headsOption))) ? 0 : 1;
    if (parser.isSet(reportOption)) {
        // Only a report reads the positional argument. With none given, value(0) below yields an
        // empty string instead of failing.
        const QStringList query = parser.positionalArguments();
        if (parser.value(reportOption).isEmpty() || query.size() > 1) {
            qWarning("--report takes a file and at most one query");
            return 1;
        }
        // Standard output is not closed here as for the other reading actions, because the report
        // goes to the named file. Its language is passed as a BCP 47 tag, with hyphens where the
        // locale name has underscores.
        return journal.report(query.value(0), parser.value(reportOption),
                              QLocale(journalLocaleName()).bcp47Name())
                   ? 0
                   : 1;
    }
    if (parser.isSet(copyOption)) {
        const QString targetPath = parser.value(copyOption);
        if (targetPath.isEmpty()) {
            qWarning("%s", qUtf8Printable(tr("missing --copy-to journal")));
            return 1;
        }
        // A second journal, open together with the source and using the same head settings. It is
        // opened only after the source, so a source that cannot be opened leaves the target path
        // untouched.
        MarkerJournal target(QStringLiteral("target"));
        target.setHeadSettings(heads);
        if (!openJournal(target, targetPath, JournalAccess::Create))
            return 1;
        return closeStandardOutput(journal.copyTo(target)) ? 0 : 1;
    }
    return 0;
}
