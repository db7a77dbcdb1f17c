#include "siteconfig.h"

#include "markervariables.h"

#include <QCoreApplication>
#include <QFile>

bool parseStamp(const QString& text, SiteConfig::Stamp& stamp)
{
    if (text == QLatin1String("none"))
        stamp = SiteConfig::Stamp::None;
    else if (text == QLatin1String("embed"))
        stamp = SiteConfig::Stamp::Embed;
    else if (text == QLatin1String("separate"))
        stamp = SiteConfig::Stamp::Separate;
    else
        return false;
    return true;
}

bool parseYesNo(const QString& text, bool& value)
{
    if (text == QLatin1String("yes"))
        value = true;
    else if (text == QLatin1String("no"))
        value = false;
    else
        return false;
    return true;
}

bool parseMarking(const QString& text, SiteConfig::Marking& marking)
{
    if (text == QLatin1String("stream"))
        marking = SiteConfig::Marking::Stream;
    else if (text == QLatin1String("render"))
        marking = SiteConfig::Marking::Render;
    else
        return false;
    return true;
}

bool readSiteConfig(const QString& path, SiteConfig& config, QString& error,
                    QStringList& warnings)
{
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QCoreApplication::translate("main", "Can not read %1").arg(path);
        return false;
    }
    // The site file is key=value lines, as a variables file.
    MarkerVariables table;
    table.readFrom(&file);
    const QMap<QString, QString> values = table.all();

    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString& key = it.key();
        const QString& value = it.value();
        bool valid = true;
        if (key == QLatin1String("MarkerFormat"))
            config.markerFormat = value;
        else if (key == QLatin1String("Journal"))
            config.journal = value;
        else if (key == QLatin1String("JournalRequired"))
            valid = parseYesNo(value, config.journalRequired);
        else if (key == QLatin1String("Stamp"))
            valid = parseStamp(value, config.stamp);
        else if (key == QLatin1String("DuplexMarks"))
            valid = parseYesNo(value, config.duplexMarks);
        else if (key == QLatin1String("Marking"))
            valid = parseMarking(value, config.marking);
        else if (key == QLatin1String("BinDir"))
            config.binDir = value;
        else
            warnings << QCoreApplication::translate("main", "Unknown key %1 in %2").arg(key, path);
        if (!valid || ((key == QLatin1String("MarkerFormat") || key == QLatin1String("Journal"))
                       && value.isEmpty())) {
            error = QCoreApplication::translate("main", "Invalid value \"%1\" for %2 in %3")
                        .arg(value, key, path);
            return false;
        }
    }
    return true;
}
