// The filter's temporary directory and the spooling of its job.

#include "tempdirectory.h"

#include "descriptors.h"

#include <QDir>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

// Gives a job private temporary space, tells whether that space has run out, and gets the job's
// bytes into a file that can be opened by path. regularFileBehind looks for a file already behind
// the descriptor, and spool makes a copy when there is none. The path stays empty if the directory
// could not be made, so valid() has to be checked before file() is used.
TempDirectory::TempDirectory()
    : m_directory(QString::fromStdString(temporaryBase())
                  + QStringLiteral("/sheetseal-filter.XXXXXX"))
{
    if (m_directory.isValid())
        m_path = QFile::encodeName(m_directory.path()).toStdString();
}

bool TempDirectory::full(off_t needed) const
{
    struct statvfs info;
    // Even with needed at 0, 64 KiB must be free: of 4096-byte units, 15 (61440 bytes) count as
    // full, 16 (65536) do not.
    const unsigned long long room = std::max<unsigned long long>(64u << 10, needed);
    return valid() && statvfs(m_path.c_str(), &info) == 0
        && (static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < room
            || info.f_favail == 0);
}

std::string regularFileBehind(int fd)
{
    struct stat given;
    // A descriptor already read part way is refused, because opening the path again would start at
    // byte 0.
    if (fstat(fd, &given) != 0 || !S_ISREG(given.st_mode) || lseek(fd, 0, SEEK_CUR) != 0)
        return {};
    char path[4096];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    if (length <= 0 || path[0] != '/')
        return {};
    path[length] = '\0';
    // The link text may be cut short or name a file since deleted or replaced, so device and inode
    // must match the descriptor's.
    struct stat named;
    if (stat(path, &named) != 0 || named.st_dev != given.st_dev || named.st_ino != given.st_ino
        || access(path, R_OK) != 0)
        return {};
    return path;
}

bool spool(int from, const std::string& path)
{
    const int to = openFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    if (to < 0)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    bool kernel = true;
    for (;;) {
        ssize_t got;
        if (kernel) {
            // A pipe (as CUPS gives it) splices; a file (a test, a bench) is sent.
            got = retryInterrupted(
                [&] { return splice(from, nullptr, to, nullptr, 1 << 20, SPLICE_F_MOVE); });
            if (got < 0 && errno == EINVAL)
                got = retryInterrupted([&] { return sendfile(to, from, nullptr, 1 << 20); });
            // Neither call has taken any bytes when it fails with EINVAL, so the read and write
            // loop carries on from the same position, and stays in use until the end.
            if (got < 0 && errno == EINVAL) {
                kernel = false;
                continue;
            }
        } else {
            got = readSome(from, buffer, sizeof buffer);
        }
        if (got == 0)
            break;
        if (got < 0 || (!kernel && !writeAll(to, buffer, static_cast<size_t>(got)))) {
            ok = false;
            break;
        }
    }
    // close may overwrite errno, and the caller needs the copy's own error.
    const int error = errno;
    const bool closed = close(to) == 0;
    if (!ok)
        errno = error;
    return closed && ok;
}
