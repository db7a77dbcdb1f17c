// Who holds the journal file's lock.

#include "journallock.h"

#include "fileranges.h"

#include <fcntl.h>
#include <unistd.h>

pid_t journalLockHolder(const std::string& path)
{
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return 0;
    struct flock lock = {};
    // F_GETLK only asks and takes no lock. A write lock conflicts with read and write locks alike,
    // so either kind held by another process is found.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;
    lock.l_len = 512;
    if (fcntl(fd.get(), F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return 0;
    return lock.l_pid;
}
