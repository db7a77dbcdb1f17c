/*
 * Start-up steps for the marking programs: identity and translations, then the marker format with
 * its fonts, and a check that the output does not overwrite an input. The translations come first
 * so that later error texts can appear in the user's language.
 */
#include "programsetup.h"

#include "fonts.h"
#include "markerformat.h"
#include "messages.h"
#include "paths.h"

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
    // Qt searches the catalogue installed last first, so the program's own texts win over Qt's.
    installTranslator(&app, programName, LumoTranslationsDir());
}

QString loadMarkerFormatAndFonts(QIODevice* templateFile)
{
    MarkerFormat& format = MarkerFormat::instance();
    // The format must be parsed before the fonts are set up, since charset and used styles come
    // out of it.
    format.parse(templateFile);
    templateFile->close();
    Fonts& fonts = Fonts::instance();
    fonts.initialize(format.charset());
    fonts.setUsedStyles(format.usedStyles());
    return fonts.loadError();
}

void refuseOverwrite(const QString& outputPath, const QString& otherPath)
{
    if (!otherPath.isEmpty() && isSameFile(outputPath, otherPath))
        fatalError(QCoreApplication::translate("main", "Output file %1 is the same file as %2")
                       .arg(outputPath, otherPath));
}
