#include "programsetup.h"

#include "messages.h"
#include "paths.h"

#include <QCoreApplication>
#include <QLibraryInfo>

void setUpMarkingProgram(QCoreApplication& app, const QString& programName)
{
    QCoreApplication::setOrganizationName(QStringLiteral("velmaron"));
    QCoreApplication::setApplicationName(programName);
    QCoreApplication::setApplicationVersion(QStringLiteral("29.29"));

    installTranslator(&app, QStringLiteral("qtbase"),
                      QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    installTranslator(&app, programName, LumoTranslationsDir());
}
