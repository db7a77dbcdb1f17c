// Reading the heads' site settings.
#include "headsettings.h"

#include "paths.h"

#include <QFile>

// Fills a HeadSettings from key=value lines, or falls back to the defaults as a whole when the
// file cannot be used. read() passes a value to the setter for its key, which changes the field
// once the checks are through. The first refused line ends the reading, its reason prefixed with
// file and line number.
QString HeadSettings::path()
{
    return CupsServerRoot() + QStringLiteral("/jobledger.conf");
}

HeadSettings HeadSettings::ofSite(QString* warning)
{
    HeadSettings settings;
    // read() stores values as it goes: HeadEvery=5 followed by a bad line leaves every at 5.
    // Starting afresh keeps such a half-read mix out of use.
    if (!settings.read(path(), warning))
        settings = HeadSettings();
    return settings;
}

bool HeadSettings::setEvery(const QString& text, QString* error)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 0) {
        *error = QStringLiteral("HeadEvery must be a number of records, 0 or more, not \"%1\"").arg(text);
        return false;
    }
    every = value;
    return true;
}

bool HeadSettings::setPlaces(const QString& text, QString* error)
{
    QStringList list;
    // Gathered aside, so a refused piece leaves places untouched. "none" adds nothing and clears
    // nothing: "none, syslog" gives syslog alone, "none" by itself an empty list.
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString place = piece.trimmed();
        if (place == QLatin1String("none"))
            continue;
        if (place != QLatin1String("syslog") && !place.startsWith(QLatin1Char('/'))) {
            *error = QStringLiteral("HeadTo takes syslog, the absolute path of a file, or none, not \"%1\"")
                         .arg(place);
            return false;
        }
        list << place;
    }
    places = list;
    return true;
}

bool HeadSettings::read(const QString& file, QString* error)
{
    QFile in(file);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("unable to read %1: %2").arg(file, in.errorString());
        return false;
    }
    int number = 0;
    while (!in.atEnd()) {
        // Blank and comment lines count too, so the number reported matches the file.
        ++number;
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // Without "=", equals is -1 and left(-1) returns the whole line, so a bare HeadEvery still
        // reaches setEvery(), with an empty value. The first "=" alone splits; a path may hold
        // more.
        const QString key = line.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
        QString why;
        bool ok = true;
        if (key == QLatin1String("HeadEvery"))
            ok = setEvery(value, &why);
        else if (key == QLatin1String("HeadTo"))
            ok = setPlaces(value, &why);
        else if (key == QLatin1String("SyslogSocket") && value.startsWith(QLatin1Char('/')))
            syslogSocket = value;
        else if (key == QLatin1String("SyslogSocket")) {
            ok = false;
            why = QStringLiteral("SyslogSocket takes the absolute path of a socket, not \"%1\"").arg(value);
        } else {
            ok = false;
            why = QStringLiteral("unknown setting \"%1\"").arg(line);
        }
        if (!ok) {
            *error = QStringLiteral("%1 line %2: %3").arg(file).arg(number).arg(why);
            return false;
        }
    }
    return true;
}
