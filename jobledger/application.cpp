#include "application.h"

#include "markerjournal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString journalLocaleName()
{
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

int runJobLedger(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("velmaron"));
    QCoreApplication::setApplicationName(QStringLiteral("jobledger"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRINTMARKING_VERSION));

    const QString locale = journalLocaleName();
    QTranslator ownTranslator;
    ownTranslator.load(translationsDirectory() + QStringLiteral("/jobledger_") + locale);
    QCoreApplication::installTranslator(&ownTranslator);
    QTranslator qtTranslator;
    qtTranslator.load(QLibraryInfo::location(QLibraryInfo::TranslationsPath)
                      + QStringLiteral("/qtbase_") + locale);
    QCoreApplication::installTranslator(&qtTranslator);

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
    parser.addOption(fileOption);
    parser.addOption(initOption);
    parser.addOption(addOption);
    parser.addOption(getOption);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // An empty path would open a throw-away temporary database and report
    // records as kept that are gone at exit.
    const QString path = parser.value(fileOption);
    if (path.isEmpty()) {
        qWarning("missing --file option");
        return 1;
    }

    MarkerJournal journal;
    if (!journal.setFile(path)) {
        qWarning("unable to create database");
        return 1;
    }
    if (parser.isSet(initOption))
        return 0;
    if (parser.isSet(addOption))
        return journal.add(parser.value(addOption)) ? 0 : 1;
    if (parser.isSet(getOption))
        return journal.get(parser.value(getOption)) ? 0 : 1;
    return 0;
}
