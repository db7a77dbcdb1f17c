#pragma once

// Waiting for a file journal's lock, and naming who kept it.

#include <QString>

#include <chrono>

class QSqlDatabase;

// What one journal object waits, in all, for the locks other processes hold
// on its file: every print job adds from its own process, and a burst of
// them must queue rather than lose records, but a run gives up once the
// whole wait has passed, however many statements met a lock (opening alone
// runs two, and each would otherwise wait anew).
class LockWait
{
public:
    static constexpr std::chrono::milliseconds Default{30000};

    void setLimit(std::chrono::milliseconds limit) { m_limit = limit; }

    // Makes every statement of db's connection (an SQLite file's, Qt's or
    // a JournalCursor on it) wait through this one budget.
    void install(const QSqlDatabase& db);

    // SQLite's busy handler: true to try again after a short sleep.
    bool again(int attempt);

private:
    std::chrono::milliseconds m_limit = Default;
    std::chrono::steady_clock::duration m_waited{};  // in the waits before the last
    std::chrono::steady_clock::time_point m_since;    // the last began
    std::chrono::steady_clock::time_point m_woke;     // from its last sleep
};

// The process that holds a lock on the journal file at path, or 0. SQLite
// locks a file through POSIX record locks on the bytes from 2^30 on (its
// pending, reserved and shared bytes, 512 in all); a writer that waited for
// the journal and gave up names who kept it with this.
qint64 journalLockHolder(const QString& path);
