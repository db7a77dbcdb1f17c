#pragma once

#include <QString>
#include <QStringList>

// What the print server's administrator decides for every queue.
struct SiteConfig {
    enum class Stamp { None, Embed, Separate };
    // Stream: the job's PostScript reaches the printer with the marks in it.
    // Render: the job is interpreted on the server and the marks put onto
    // every sheet it printed, after all of its code ran.
    enum class Marking { Stream, Render };

    QString markerFormat;
    QString journal = QStringLiteral("/var/lib/lumo/journal.db");
    bool journalRequired = true;
    Stamp stamp = Stamp::None;
    bool duplexMarks = true;
    Marking marking = Marking::Stream;
    // Ghostscript's runs for one job, together: at most timeLimit seconds
    // (wall and processor time) plus timePerMB for each MB of the job, each
    // in an address space of memoryLimit MB plus memoryPerMB for each MB of
    // it. 0: no limit.
    int timeLimit = 120;
    int timePerMB = 10;
    int memoryLimit = 1024;
    int memoryPerMB = 32;
    // The time a job of a marked queue has in all its filters, CUPS's own
    // conversions too: the filter, which runs beside them, holds the job to
    // it whatever job-cancel-after the job asked for. 0: no limit.
    int queueTimeLimit = 3600;
};

// The limits of one job of so many bytes.
struct JobLimits {
    int seconds = 0;                     // 0: none
    unsigned long long addressSpace = 0;  // bytes; 0: none
};
JobLimits jobLimits(const SiteConfig& site, qint64 jobBytes);

// $CUPS_SERVERROOT/sheetseal-filter.conf.
QString siteConfigPath();

// Reads the key=value site file over the defaults; a missing file keeps the
// defaults. Returns false with a one-line reason when a value is not valid;
// unknown keys land in warnings.
bool readSiteConfig(const QString& path, SiteConfig& config, QString& error,
                    QStringList& warnings);

bool parseStamp(const QString& text, SiteConfig::Stamp& stamp);
bool parseYesNo(const QString& text, bool& value);
bool parseMarking(const QString& text, SiteConfig::Marking& marking);
