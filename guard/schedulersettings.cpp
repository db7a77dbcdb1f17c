// Reading the scheduler's user, group and file-device setting.
#include "schedulersettings.h"

#include "paths.h"

#include <QCoreApplication>
#include <QFile>

#include <grp.h>
#include <pwd.h>

#include <cstdlib>

namespace {

// Reads three settings line by line over built-in defaults, then turns the user and group into
// numeric ids. read() picks the path and hands it to read(path), which returns a plain value;
// nothing is kept between calls. ids() works on that value, trying numeric() first and the
// system's user and group databases second, so a lookup happens only for text that is not a
// number.
QString tr(const char* text)
{
    return QCoreApplication::translate("SchedulerSettings", text);
}

// A name, or a number as the scheduler also takes it.
bool numeric(const QString& text, unsigned long* value)
{
    bool ok = false;
    *value = text.toULong(&ok);
    return ok;
}

}  // namespace

SchedulerSettings SchedulerSettings::read()
{
    return read(CupsServerRoot() + QStringLiteral("/cups-files.conf"));
}

SchedulerSettings SchedulerSettings::read(const QString& path)
{
    // Starts from the member defaults, so a file that cannot be opened gives those, with no error
    // to tell the caller.
    SchedulerSettings settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Splits at the first whitespace: "User   lp" gives the name "User" and the value "lp". A
        // name without a value is skipped, and a later line of the same name overrides an earlier
        // one.
        int blank = 0;
        while (blank < line.size() && !line[blank].isSpace())
            ++blank;
        if (blank == line.size())
            continue;
        const QString name = line.left(blank);
        const QString value = line.mid(blank).trimmed();
        if (name.compare(QLatin1String("User"), Qt::CaseInsensitive) == 0)
            settings.user = value;
        else if (name.compare(QLatin1String("Group"), Qt::CaseInsensitive) == 0)
            settings.group = value;
        else if (name.compare(QLatin1String("FileDevice"), Qt::CaseInsensitive) == 0)
            settings.fileDevice = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
                || value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0
                || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return settings;
}

// The user is resolved first, so *uid may already be set when the group fails: use the ids only
// after true.
bool SchedulerSettings::ids(uid_t* uid, gid_t* gid, QString* error) const
{
    unsigned long number = 0;
    if (numeric(user, &number)) {
        *uid = uid_t(number);
    } else if (const passwd* entry = getpwnam(QFile::encodeName(user).constData())) {
        *uid = entry->pw_uid;
    } else {
        *error = tr("Unknown user %1 (User in cups-files.conf)").arg(user);
        return false;
    }
    if (numeric(group, &number)) {
        *gid = gid_t(number);
    } else if (const struct group* entry = getgrnam(QFile::encodeName(group).constData())) {
        *gid = entry->gr_gid;
    } else {
        *error = tr("Unknown group %1 (Group in cups-files.conf)").arg(group);
        return false;
    }
    return true;
}
