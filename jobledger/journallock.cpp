// Who holds the journal file's lock.

#include "journallock.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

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
