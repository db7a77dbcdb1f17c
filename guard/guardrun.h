#pragma once

// The whole guard backend: CUPS's backend arguments in; the job handed to
// the wrapped device's backend (which then replaces the guard) or refused.
// Returns the exit status: 0, or a CUPS backend status.
int runGuard(int argc, char** argv);

#include <QByteArray>
#include <QString>

// The documents of a job, banner sheets included, as the scheduler keeps
// them in its spool (requestRoot/dJJJJJ-NNN, a file each while the job
// lasts): one run of the filters each; -1 when the spool cannot be read.
int spooledDocuments(const QString& requestRoot, const QByteArray& jobId);
