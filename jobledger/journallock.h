#pragma once

#include <QString>

// The process that holds a lock on the journal file at path, or 0. SQLite
// locks a file through POSIX record locks on the bytes from 2^30 on (its
// pending, reserved and shared bytes, 512 in all); a writer that waited for
// the journal and gave up names who kept it with this.
qint64 journalLockHolder(const QString& path);
