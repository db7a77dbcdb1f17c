/*
 * Carries a marking program from its start to its exit status. Failures travel as texts, an empty
 * one meaning success, and exitStatus turns such a text into 0 or 1.
 */
#include "programsetup.h"

#include "markingcontext.h"
#include "messages.h"
#include "paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIODevice>
#include <QLibraryInfo>

void setUpMarkingProgram(QCoreApplication& app, const QString& programName)
{
    QCoreApplication::setOrganizationName(QStringLiteral("velmaron"));
    QCoreApplication::setApplicationName(programName);
    QCoreApplication::setApplicationVersion(QStringLiteral(PRINTMARKING_VERSION));

    installTranslator(&app, QStringLiteral("qtbase"),
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    installTranslator(&app, programName, LumoTranslationsDir());
}

QStringList positionalArguments(const QCommandLineParser& parser, int count)
{
    const QStringList arguments = parser.positionalArguments();
    // Extra arguments fail just as missing ones do. For a count of 0, success and failure both
    // return an empty list.
    if (arguments.size() == count)
        return arguments;
    printMessage(parser.helpText());
    return QStringList();
}

int exitStatus(const QString& error)
{
    if (error.isEmpty())
        return 0;
    printMessage(error);
    return 1;
}

QString loadMarkerFormatAndFonts(MarkingContext& run, QIODevice* templateFile)
{
    // The parse comes first because the charset and used styles the fonts need are read from the
    // parsed format. The caller gets its template back closed.
    MarkerFormat& format = run.format();
    format.parse(templateFile, run);
    templateFile->close();
    Fonts& fonts = run.fonts();
    fonts.initialize(format.charset());
    fonts.setUsedStyles(format.usedStyles());
    return fonts.loadError();
}

QString sameFileError(const QString& outputPath, const QString& otherPath)
{
    if (otherPath.isEmpty() || !isSameFile(outputPath, otherPath))
        return QString();
    // Both paths go in with one arg call, so a "%2" inside outputPath stays as it is instead of
    // being replaced by otherPath.
    return QCoreApplication::translate("main", "Output file %1 is the same file as %2")
        .arg(outputPath, otherPath);
}
