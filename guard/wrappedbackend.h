// The wrapped device's own backend, run the way CUPS would run it:
// $CUPS_SERVERBIN/backend/SCHEME, the wrapped URI in DEVICE_URI and argv[0],
// the same arguments, as root when its file is not readable and executable
// by others (the rule CUPS applies to every backend), else as the
// scheduler's user and group. The guard itself always runs as root (its
// file is 0700) and drops to that user when the wrapped backend would.
// A file device has no backend: CUPS writes it itself, so the guard writes
// it, as the scheduler's user, where cups-files.conf allows file devices.
#pragma once

#include "schedulersettings.h"

#include <QByteArray>
#include <QString>

struct WrappedBackend {
    QByteArray uri;     // the wrapped device's URI
    QByteArray scheme;
    QString path;       // the backend's file; empty for a file device
    QString file;       // a file device's file
    bool asRoot = false;

    // The backend of a guarded device URI; false with a one-line reason when
    // the URI wraps nothing we may run.
    static bool find(const QByteArray& deviceUri, const SchedulerSettings& settings,
                     WrappedBackend* backend, QString* error);

    // Replaces the guard with the backend, the job on standard input unless
    // argv names a file; returns only on failure, with the reason.
    QString exec(int argc, char** argv, int input, const SchedulerSettings& settings) const;

    // Writes a file device's job; false with the reason.
    bool writeFile(int input, const SchedulerSettings& settings, QString* error) const;
};

// Whether CUPS runs a backend of this file mode as root.
bool backendRunsAsRoot(unsigned mode);
