// Heads as lines: written to the system log and to files, read back.
#include "journalheads.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Where line() begins a head and where parseHead() starts to look for one, trailing space
// included. Heads already written to logs and files carry it, so a changed tag would leave them
// unreadable.
const QByteArray Tag = QByteArrayLiteral("jobledger head ");

QByteArray hex(const ChainDigest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size())).toHex();
}

// Both sizes are checked because QByteArray::fromHex skips what is not a hex digit: text of the
// right length can still decode short, and the memcpy below reads a full digest. On false the
// digest is untouched.
bool fromHex(const QByteArray& text, ChainDigest* digest)
{
    const QByteArray bytes = QByteArray::fromHex(text);
    if (text.size() != 2 * int(digest->size()) || bytes.size() != int(digest->size()))
        return false;
    std::memcpy(digest->data(), bytes.constData(), digest->size());
    return true;
}

// Reads errno, so it has to run before any other call that may set it; the callers below take the
// text before they close the descriptor.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// write() may take only part of the bytes, so the loop goes on from where it stopped. A signal's
// interruption is retried; a return of 0 counts as failure, or the loop could spin forever.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= size_t(n);
    }
    return true;
}

// One datagram in the system log's own form: facility user, level notice.
QString sendToSyslog(const QByteArray& line, const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal size is refused too, which keeps one byte of the zeroed array as the ending NUL:
    // with Linux's 108 bytes, a path of 107 fits and one of 108 does not.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return QStringLiteral("the socket's path is too long");
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemError();
    // Spelled out here because the log's form wants English names whatever the locale. The day is
    // padded with a space, so the fourth of January reads "Jan  4".
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray stamp = QByteArray(months[now.date().month() - 1]) + ' '
                             + QByteArray::number(now.date().day()).rightJustified(2, ' ') + ' '
                             + now.time().toString(QStringLiteral("HH:mm:ss")).toLatin1();
    // The priority is facility times 8 plus level: 1 * 8 + 5 = 13.
    const QByteArray message = "<13>" + stamp + " jobledger[" + QByteArray::number(qint64(::getpid())) + "]: " + line;
    ssize_t sent;
    do
        sent = ::sendto(fd, message.constData(), size_t(message.size()), 0,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (sent < 0 && errno == EINTR);
    const QString error = sent == message.size() ? QString() : systemError();
    ::close(fd);
    return error;
}

// Appended in one write and synced; never through a link. A file that is
// not append-only still gets the head, with a warning.
QString appendToFile(const QByteArray& line, const QString& file, bool* appendOnly)
{
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return systemError();
    // Where the file system cannot tell its flags, the ioctl fails and the file counts as not
    // append-only.
    int flags = 0;
    *appendOnly = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
    QString error;
    // A failed fsync is reported as a head not written, though the line may already be in the
    // file.
    if (!writeAll(fd, line + '\n') || ::fsync(fd) != 0)
        error = systemError();
    ::close(fd);
    return error;
}

} // namespace

// The names and their order must match those in parseHead(), and a space separates the fields, so
// a journal identity holding one could not be read back. The fields where and kept are not
// written.
QByteArray JournalHead::line() const
{
    return Tag + "journal=" + journal + " seq=" + QByteArray::number(seq) + " record=" + QByteArray::number(recordId)
           + " link=" + hex(link) + " made=" + QByteArray::number(made) + " mac=" + hex(mac);
}

QString JournalHead::madeText() const
{
    return QDateTime::fromSecsSinceEpoch(made).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Checks the form alone; whether the mac holds is for signedBy() to say. The caller's head changes
// only on success.
bool parseHead(const QByteArray& line, JournalHead* head)
{
    const int start = line.indexOf(Tag);
    if (start < 0)
        return false;
    // Trimming drops the line's end. Two spaces in a row give an empty field, and so a seventh,
    // which refuses the line, as does text after the mac.
    const QList<QByteArray> fields = line.mid(start + Tag.size()).trimmed().split(' ');
    const char* const names[] = {"journal=", "seq=", "record=", "link=", "made=", "mac="};
    if (fields.size() != 6)
        return false;
    QByteArray values[6];
    for (int i = 0; i < 6; ++i) {
        if (!fields[i].startsWith(names[i]))
            return false;
        values[i] = fields[i].mid(int(std::strlen(names[i])));
    }
    bool seqOk = false, recordOk = false, madeOk = false;
    JournalHead parsed;
    parsed.journal = values[0];
    parsed.seq = values[1].toLongLong(&seqOk);
    parsed.recordId = values[2].toLongLong(&recordOk);
    parsed.made = values[4].toLongLong(&madeOk);
    // The flags are needed because toLongLong() gives 0 for text that is no number, and a seq of 0
    // is valid: it is the empty chain's head.
    if (parsed.journal.isEmpty() || !seqOk || !recordOk || !madeOk || parsed.seq < 0
        || !fromHex(values[3], &parsed.link) || !fromHex(values[5], &parsed.mac))
        return false;
    // The caller sets where before parsing, so it is carried over; kept goes back to false.
    parsed.where = head->where;
    *head = parsed;
    return true;
}

// Adds to the heads already in the vector. Lines that hold no head are passed over, so a file
// without one still gives true; false means it could not be opened.
bool readHeadsFile(const QString& path, std::vector<JournalHead>* heads, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("unable to read heads from %1: %2").arg(path, file.errorString());
        return false;
    }
    qint64 number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // Counted for every line, head or not, so that where names the line's real place, from 1.
        ++number;
        JournalHead head;
        head.where = QStringLiteral("%1 line %2").arg(path).arg(number);
        if (parseHead(line, &head))
            heads->push_back(head);
    }
    return true;
}

// The places are tried independently: one that fails adds a warning and the next still gets the
// head.
QStringList sendHead(const JournalHead& head, const HeadSettings& settings)
{
    QStringList warnings;
    const QByteArray line = head.line();
    for (const QString& place : settings.places) {
        // Only this exact word means the system log; any other text is taken as a file's path.
        if (place == QLatin1String("syslog")) {
            const QString error = sendToSyslog(line, settings.syslogSocket);
            if (!error.isEmpty())
                warnings << QStringLiteral("head of record %1 not sent to the system log (%2): %3")
                                .arg(head.recordId).arg(settings.syslogSocket, error);
            continue;
        }
        bool appendOnly = false;
        const QString error = appendToFile(line, place, &appendOnly);
        // The error comes first because a file that could not be opened leaves appendOnly false,
        // and would otherwise be warned about for that as well.
        if (!error.isEmpty())
            warnings << QStringLiteral("head of record %1 not written to %2: %3").arg(head.recordId).arg(place, error);
        else if (!appendOnly)
            warnings << QStringLiteral("heads file %1 is not append-only (chattr +a): whoever writes the journal "
                                       "could rewrite its heads")
                            .arg(place);
    }
    return warnings;
}
