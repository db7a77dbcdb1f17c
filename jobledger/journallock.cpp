// Waiting for the journal file's lock, and who holds it.

#include "journallock.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

int busy(void* wait, int attempt)
{
    return static_cast<LockWait*>(wait)->again(attempt) ? 1 : 0;
}

} // namespace

void LockWait::install(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        sqlite3_busy_handler(*static_cast<sqlite3* const*>(handle.constData()), busy, this);
}

bool LockWait::again(int attempt)
{
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    if (attempt == 0) {
        // The wait before this one ended with the lock after its last sleep.
        m_waited += m_woke - m_since;
        m_since = now;
        m_woke = now;
    }
    const steady_clock::duration waited = m_waited + (now - m_since);
    if (waited >= m_limit)
        return false;
    // SQLite's own steps: a lock held for a moment costs a moment.
    static constexpr int Steps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const milliseconds step(attempt < int(std::size(Steps)) ? Steps[attempt] : 100);
    const steady_clock::duration left = m_limit - waited;
    sqlite3_sleep(int(duration_cast<milliseconds>(std::min<steady_clock::duration>(step, left)).count()) + 1);
    m_woke = steady_clock::now();
    return true;
}

qint64 journalLockHolder(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock lock = {};
    // Asking as a writer makes shared and exclusive locks alike count as conflicts. F_GETLK takes
    // no lock itself, and sets l_type to F_UNLCK when nothing conflicts.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;
    lock.l_len = 512;
    const bool known = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return known ? lock.l_pid : 0;
}
