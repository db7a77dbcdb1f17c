#pragma once

// Where and how often the journal writes its signed heads (journalheads.h):
// the site file $CUPS_SERVERROOT/jobledger.conf (default /etc/cups), lines
// of key=value, "#" starting a comment:
//
//   HeadEvery=100         a head after every N records of the own chain
//                         (and with the first record a day or more after
//                         the newest head); 0 for the daily head alone
//   HeadTo=syslog         where heads go, comma-separated: "syslog" (the
//                         system log, one line each, through SyslogSocket),
//                         the absolute path of a file they are appended to
//                         (one the site makes append-only), or "none"
//   SyslogSocket=/dev/log the system log's socket
//
// A missing file keeps the defaults; every journal, a file or a server,
// also keeps its heads in itself, and --copy-to gives them to its target.
// The command line's --head-every and --head-to override the file.

#include <QString>
#include <QStringList>

struct HeadSettings {
    int every = 100;
    QStringList places{QStringLiteral("syslog")};
    QString syslogSocket = QStringLiteral("/dev/log");

    static QString path();  // $CUPS_SERVERROOT/jobledger.conf

    // Reads the file over the defaults; false with a one-line reason naming
    // the file and the line when a value cannot be used or the file cannot
    // be read. A missing file is no error.
    bool read(const QString& file, QString* error);

    // The site file's settings; when it cannot be used, the defaults and a
    // warning in *warning (a print job is never refused for the file).
    static HeadSettings ofSite(QString* warning);

    // The values of --head-every and --head-to, as the file takes them.
    bool setEvery(const QString& text, QString* error);
    bool setPlaces(const QString& text, QString* error);
};
