/*
 * Reads the site's settings for the filter and works out the limits a job runs under.
 * readSiteConfig() loads the key=value file into a table and gives each value to the small parser
 * for its kind, which changes the setting only when the text is valid. Unknown keys end up as
 * warnings, while a bad value stops the reading with an error. jobLimits() later combines the
 * fixed limits with the amounts per MB for a job's size.
 */
#include "siteconfig.h"

#include "markervariables.h"
#include "paths.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <limits>

// Words must match exactly, including letter case. Any other text returns false and leaves stamp
// as it was, so the caller can report the value.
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

namespace {

// A count of seconds or MB: a whole number from 0 up to a bound no site
// needs, so that no sum of them overflows.
bool parseLimit(const QString& text, int& value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    // toInt() would accept "+5", so the sign is refused separately. 0 and 10000000 are both
    // allowed, 10000001 is not.
    if (!ok || number < 0 || number > 10000000 || text.startsWith(QLatin1Char('+')))
        return false;
    value = number;
    return true;
}

// The keys whose values are limits.
int SiteConfig::*limitNamed(const QString& key)
{
    // Pairs each key with a pointer to its SiteConfig member, so a new limit needs only a row
    // here. An unlisted key gives nullptr, which readSiteConfig() takes as unknown.
    static const struct {
        const char* key;
        int SiteConfig::*field;
    } limits[] = {
        {"JobTimeLimit", &SiteConfig::timeLimit},
        {"JobTimePerMB", &SiteConfig::timePerMB},
        {"JobMemoryLimit", &SiteConfig::memoryLimit},
        {"JobMemoryPerMB", &SiteConfig::memoryPerMB},
        {"QueueTimeLimit", &SiteConfig::queueTimeLimit},
    };
    for (const auto& limit : limits) {
        if (key == QLatin1String(limit.key))
            return limit.field;
    }
    return nullptr;
}

}  // namespace

JobLimits jobLimits(const SiteConfig& site, qint64 jobBytes)
{
    // Rounds up to whole MB: 0 bytes give 0, 1 byte gives 1, 1048576 give 1 and 1048577 give 2. A
    // negative size counts as 0.
    const long long megabytes = (std::max<qint64>(jobBytes, 0) + (1 << 20) - 1) >> 20;
    JobLimits limits;
    // A limit of 0 leaves the field at its default, whatever the amount per MB. With a limit of
    // 60, 2 per MB and a job of 1.5 MB, the size counts as 2 and the result is 64 seconds. The sum
    // is made in long long and capped to fit the int.
    if (site.timeLimit > 0)
        limits.seconds = int(std::min<long long>(site.timeLimit + site.timePerMB * megabytes,
                                                 std::numeric_limits<int>::max()));
    if (site.memoryLimit > 0)
        limits.addressSpace = (site.memoryLimit + site.memoryPerMB * (unsigned long long)megabytes)
            << 20;
    return limits;
}

QString siteConfigPath()
{
    return CupsServerRoot() + QStringLiteral("/sheetseal-filter.conf");
}

bool readSiteConfig(const QString& path, SiteConfig& config, QString& error,
                    QStringList& warnings)
{
    QFile file(path);
    // A site without the file runs on the values config already holds.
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

    // Keys come in sorted order, not the file's. Settings are stored as they are met, so after an
    // error config may already hold some of the new values.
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
            warnings << QCoreApplication::translate(
                            "main", "%1 in %2 is no longer used: the filter marks jobs in its "
                                    "own process").arg(key, path);
        else if (int SiteConfig::*limit = limitNamed(key))
            valid = parseLimit(value, config.*limit);
        else
            warnings << QCoreApplication::translate("main", "Unknown key %1 in %2").arg(key, path);
        // The two path settings have no parser to refuse an empty text, so that is tested here.
        if (!valid || ((key == QLatin1String("MarkerFormat") || key == QLatin1String("Journal"))
                       && value.isEmpty())) {
            // All three texts go into one arg() call, so that a "%2" inside the site's value isn't
            // itself replaced.
            error = QCoreApplication::translate("main", "Invalid value \"%1\" for %2 in %3")
                        .arg(value, key, path);
            return false;
        }
    }
    return true;
}
