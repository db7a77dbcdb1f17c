#include "paths.h"

#include <QFileInfo>

static QString fromEnvironment(const char* name, const char* fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString CupsServerRoot()
{
    return fromEnvironment("CUPS_SERVERROOT", "/etc/cups");
}

QString CupsDataDir()
{
    return fromEnvironment("CUPS_DATADIR", "/usr/share/cups");
}

QString LumoTranslationsDir()
{
    return fromEnvironment("LUMO_TRANSLATIONS_DIR", "/usr/share/lumo/translations");
}

bool isSameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    return fa.canonicalFilePath() == fb.canonicalFilePath();
}
