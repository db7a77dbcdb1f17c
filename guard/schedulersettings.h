// What the guard needs of the scheduler's own settings in
// $CUPS_SERVERROOT/cups-files.conf: the user and group it runs backends as
// when they need no root (User, Group; "lp" unless set), and whether file
// devices are allowed (FileDevice; "No" unless set, /dev/null always).
#pragma once

#include <QString>

#include <sys/types.h>

struct SchedulerSettings {
    QString user = QStringLiteral("lp");
    QString group = QStringLiteral("lp");
    bool fileDevice = false;

    // The settings of the file, the defaults where it is silent or missing.
    static SchedulerSettings read(const QString& path);
    // $CUPS_SERVERROOT/cups-files.conf
    static SchedulerSettings read();

    // The user and group ids; false with a one-line reason when either is
    // not known to the system.
    bool ids(uid_t* uid, gid_t* gid, QString* error) const;
};
