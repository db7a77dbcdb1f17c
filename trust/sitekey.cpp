// Reading the site key file.
#include "sitekey.h"

#include "descriptors.h"
#include "paths.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    const int fd = openFile(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        key.m_error = tr("Can not read the site key %1: %2").arg(file, systemError(errno));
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
