// Keeping the job the guard receives, and hashing its parts.
#include "jobinput.h"

#include "descriptors.h"
#include "jobproof.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("JobInput", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file without a name in directory: nothing to remove on any path.
int unnamedFile(const QString& directory)
{
    const QByteArray name = QFile::encodeName(directory);
    // O_TMPFILE makes a file with no directory entry, so the kernel frees it once the last
    // descriptor closes, even after a crash.
    const int fd = openFile(name.constData(), O_TMPFILE | O_RDWR);
    // Only errors that can mean unnamed files are unsupported lead to the fallback; others, such
    // as a missing directory, return -1 with errno left for the caller's message.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: named for an instant.
    QByteArray pattern = name + "/sheetseal-guard.XXXXXX";
    // mkostemp replaces the X's inside pattern itself, so the unlink below gets the real name.
    const int named = mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.constData());
    return named;
}

}  // namespace

JobInput::~JobInput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool JobInput::readFile(const QString& path, QString* error)
{
    m_fd = openFile(QFile::encodeName(path).constData(), O_RDONLY);
    struct stat info;
    // If fstat fails the descriptor stays in m_fd, and the destructor closes it.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        *error = tr("Can not read the job %1: %2").arg(path, systemError(errno));
        return false;
    }
    m_size = info.st_size;
    return true;
}

bool JobInput::spool(int from, const QString& directory, QString* error)
{
    m_fd = unnamedFile(directory);
    if (m_fd < 0) {
        *error = tr("Can not keep the job in %1: %2").arg(directory, systemError(errno));
        return false;
    }
    // Static, so the 64 KiB stay off the stack; calls must not overlap.
    static char buffer[1 << 16];
    m_size = 0;
    for (;;) {
        const ssize_t got = readSome(from, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            *error = tr("Can not read the job: %1").arg(systemError(errno));
            return false;
        }
        if (!writeAll(m_fd, buffer, size_t(got))) {
            *error = tr("Can not keep the job in %1: %2").arg(directory, systemError(errno));
            return false;
        }
        m_size += got;
    }
    // Writing left the offset at the end; a reader starting from the current position would find
    // an empty job.
    if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        *error = tr("Can not read the job: %1").arg(systemError(errno));
        return false;
    }
    return true;
}

// An empty result means a read failed or the range runs past the end of the file, so no digest
// covers fewer bytes than asked. A size of 0 skips the loop and gives the digest of no bytes.
QByteArray JobInput::digestOf(qint64 offset, qint64 size) const
{
    StreamDigest digest;
    static char buffer[1 << 16];
    // end is fixed while offset advances: 150000 bytes take at least three reads, at most 65536,
    // 65536 and 18928 bytes if none falls short.
    for (qint64 end = offset + size; offset < end;) {
        const ssize_t got =
            readSomeAt(m_fd, buffer, size_t(std::min<qint64>(end - offset, sizeof buffer)), offset);
        if (got <= 0)
            return {};
        digest.add(buffer, size_t(got));
        offset += got;
    }
    return digest.result();
}
