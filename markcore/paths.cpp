/*
 * Finds the directories the programs use, letting the environment override built-in defaults, and
 * compares files by identity rather than by path text.
 */
#include "paths.h"

#include <QFile>

#include <sys/stat.h>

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
    // Device and inode, so hard links and symbolic links are both caught.
    struct stat sa, sb;
    // stat follows symbolic links. When either path cannot be examined, such as an output not
    // created yet, the answer is false.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0
        || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
