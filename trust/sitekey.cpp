// Reading the site key file, and making it where there is none.
#include "sitekey.h"

#include "descriptors.h"
#include "paths.h"
#include "privilege.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SiteKey", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString SiteKey::path()
{
    return CupsServerRoot() + QStringLiteral("/sheetseal.key");
}

SiteKey SiteKey::load()
{
    return load(path());
}

SiteKey SiteKey::load(const QString& file)
{
    SiteKey key;
    // Non-blocking: a FIFO in its place must not hang the job.
    const QByteArray name = QFile::encodeName(file);
    int fd = -1;
    int error = 0;
    {
        // The key is root's and the suite's group's to read.
        const SuiteGroup group;
        fd = openFile(name.constData(), O_RDONLY | O_NONBLOCK, Links::Refuse);
        error = errno;
    }
    if (fd < 0) {
        struct stat link;
        if (error == ELOOP && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            key.m_error = tr("The site key %1 is a symbolic link, not the key file itself").arg(file);
        else
            key.m_error = tr("Can not read the site key %1: %2").arg(file, systemError(error));
        return key;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        key.m_error = tr("Can not read the site key %1: %2").arg(file, systemError(errno));
    } else if (!S_ISREG(st.st_mode)) {
        key.m_error = tr("The site key %1 is not a regular file").arg(file);
    } else if (st.st_size != Size) {
        key.m_error =
            tr("The site key %1 holds %2 bytes instead of 32").arg(file).arg(qint64(st.st_size));
    } else if (st.st_mode & (S_IROTH | S_IWOTH)) {
        // Whoever can read it can sign sheets; whoever can write it can
        // make every code fail.
        key.m_error = tr("The site key %1 is open to every user (mode %2): allow its owner and "
                         "group only")
                          .arg(file)
                          .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    } else {
        QByteArray bytes(Size, '\0');
        const qint64 got = readFully(fd, bytes.data(), Size);
        const int readError = errno;
        if (got < 0)
            key.m_error = tr("Can not read the site key %1: %2").arg(file, systemError(readError));
        else if (got != Size)
            key.m_error = tr("The site key %1 holds %2 bytes instead of 32").arg(file).arg(got);
        else
            key.m_bytes = bytes;
    }
    ::close(fd);
    return key;
}

namespace {

bool randomBytes(char* data, size_t size)
{
    while (size > 0) {
        // Blocks only until the kernel's pool is first seeded, as
        // /dev/urandom never does.
        const ssize_t n = retryInterrupted([&] { return ::getrandom(data, size, 0); });
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A key that is there: kept when usable, else left as it is and named.
SiteKeyMade existingKey(const QString& file, QString* error)
{
    const SiteKey key = SiteKey::load(file);
    if (key.isValid())
        return SiteKeyMade::Kept;
    *error = tr("%1; it is left as it is, since the sheets printed with it verify with it only: "
                "remove it to make a new one")
                 .arg(key.error());
    return SiteKeyMade::Refused;
}

}  // namespace

SiteKeyMade makeSiteKey(const QString& file, gid_t group, QString* error)
{
    const QByteArray name = QFile::encodeName(file);
    const auto failed = [&](int code) {
        *error = tr("Can not make the site key %1: %2").arg(file, systemError(code));
        return SiteKeyMade::Refused;
    };
    struct stat st;
    if (::lstat(name.constData(), &st) == 0)
        return existingKey(file, error);
    if (errno != ENOENT)
        return failed(errno);
    QByteArray bytes(SiteKey::Size, '\0');
    if (!randomBytes(bytes.data(), size_t(bytes.size())))
        return failed(errno);

    QByteArray temporary = name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    int code = 0;
    if (!writeAll(fd, bytes.constData(), size_t(bytes.size())) || ::fchown(fd, 0, group) != 0
        || ::fchmod(fd, 0640) != 0 || ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && !code)
        code = errno;
    // link, not rename: a key that appeared meanwhile is never replaced.
    if (!code && ::link(temporary.constData(), name.constData()) != 0)
        code = errno;
    ::unlink(temporary.constData());
    if (code == EEXIST)
        return existingKey(file, error);
    if (code)
        return failed(code);
    // The name on disk too, before the key signs anything; a key that may
    // vanish with a crash is not made.
    const int dir = openFile(QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY);
    if (dir < 0 || ::fsync(dir) != 0) {
        code = errno;
        ::unlink(name.constData());
        if (dir >= 0)
            ::close(dir);
        return failed(code);
    }
    ::close(dir);
    return SiteKeyMade::Made;
}
