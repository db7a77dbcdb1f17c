#include "variablesfile.h"

#include "descriptors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A new file made by this process in that directory gets the old file's
// owner and mode only when this process may give them to it.
bool ownerCanBeKept(const struct stat& file)
{
    const uid_t user = ::geteuid();
    if (user == 0)
        return true;
    if (file.st_uid != user)
        return false;
    if (file.st_gid == ::getegid())
        return true;
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] == file.st_gid)
            return true;
    }
    return false;
}

// The rename needs a writable directory; a sticky one also needs this
// process to own the file or the directory.
bool directoryAllowsRename(const QByteArray& directory, const struct stat& file)
{
    if (::access(directory.constData(), W_OK | X_OK) != 0)
        return false;
    struct stat dir;
    if (::stat(directory.constData(), &dir) != 0)
        return false;
    const uid_t user = ::geteuid();
    return !(dir.st_mode & S_ISVTX) || user == 0 || dir.st_uid == user || file.st_uid == user;
}

}  // namespace

VariablesFile::~VariablesFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool VariablesFile::open(const QString& path)
{
    m_path = path;
    const QByteArray name = QFile::encodeName(path);
    // Opening a FIFO waits for its reader, as any writer of one does.
    m_fd = openFile(name.constData(), O_WRONLY);
    if (m_fd < 0)
        return false;
    struct stat opened;
    struct stat link;
    if (::fstat(m_fd, &opened) != 0 || ::lstat(name.constData(), &link) != 0)
        return false;
    m_regular = S_ISREG(opened.st_mode);
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    m_replace = m_regular && S_ISREG(link.st_mode) && link.st_ino == opened.st_ino
                && link.st_dev == opened.st_dev && opened.st_nlink == 1
                && ownerCanBeKept(opened) && directoryAllowsRename(directory, opened);
    return true;
}

bool VariablesFile::write(const QByteArray& table)
{
    if (m_fd < 0)
        return false;
    if (m_replace)
        return writeReplacement(table);
    if (!m_regular)
        return writeAll(m_fd, table.constData(), size_t(table.size()));
    return writeInPlace(table);
}

bool VariablesFile::writeInPlace(const QByteArray& table)
{
    // Room for the whole table first: on a full disk the old one stays as
    // it is instead of being cut where the space ran out.
    const int reserved = table.isEmpty() ? 0 : ::posix_fallocate(m_fd, 0, table.size());
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
        return false;
    return ::lseek(m_fd, 0, SEEK_SET) == 0
           && writeAll(m_fd, table.constData(), size_t(table.size()))
           && ::ftruncate(m_fd, table.size()) == 0 && (!m_synced || ::fsync(m_fd) == 0);
}

bool VariablesFile::writeReplacement(const QByteArray& table)
{
    struct stat old;
    if (::fstat(m_fd, &old) != 0)
        return false;
    QByteArray temporary = QFile::encodeName(m_path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = (::fchown(fd, old.st_uid, old.st_gid) == 0 || errno == EPERM)
              && ::fchmod(fd, old.st_mode & 07777) == 0
              && writeAll(fd, table.constData(), size_t(table.size()))
              && (!m_synced || ::fsync(fd) == 0);
    struct stat made;
    // The owner must have been kept; otherwise the table goes in place.
    const bool kept = ok && ::fstat(fd, &made) == 0 && made.st_uid == old.st_uid
                      && made.st_gid == old.st_gid;
    ok = ::close(fd) == 0 && ok;
    if (ok && !kept) {
        ::unlink(temporary.constData());
        return writeInPlace(table);
    }
    if (!ok || ::rename(temporary.constData(), QFile::encodeName(m_path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    if (!m_synced)
        return true;
    // The rename itself must reach the disk too.
    const QByteArray directory = QFile::encodeName(QFileInfo(m_path).absolutePath());
    const int dir = openFile(directory.constData(), O_RDONLY | O_DIRECTORY);
    if (dir < 0)
        return false;
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}
