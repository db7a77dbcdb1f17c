// Making, writing, taking and checking the proof of a marked job.
#include "jobproof.h"

#include "descriptors.h"
#include "tmpdir.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char Magic[] = "sheetseal-proof";
const char Version[] = "1";
const char MacLabel[] = "sheetseal job proof";
const char Marked[] = "marked";
const char Failed[] = "failed";
// No size and digest; and any value CUPS did not give.
const char NoValue[] = "-";
// Magic and Version, the eight fields of fieldsOf(), and the MAC.
constexpr int Fields = 11;
// A line is far shorter, a job's lines (a line a document) far fewer.
constexpr int MaxLine = 1024;
constexpr int MaxFile = 4 << 20;

QString tr(const char* text)
{
    return QCoreApplication::translate("JobProof", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The fields from OUTCOME to UUID, parted by single blanks. encode() signs this text, and decode()
// builds it again from what it parsed to compare spellings, so a change here changes both sides.
QByteArray fieldsOf(const JobProof& proof)
{
    // The digest alone decides for both columns: without one, SIZE is written as "-" whatever size
    // holds.
    const bool digest = !proof.digest.isEmpty();
    return QByteArray(proof.outcome == JobProof::Outcome::Marked ? Marked : Failed) + ' '
        + proof.jobId + ' ' + proof.created + ' ' + proof.processing + ' '
        + QByteArray::number(proof.document) + ' '
        + (digest ? QByteArray::number(proof.size) : QByteArray(NoValue)) + ' '
        + (digest ? proof.digest.toHex() : QByteArray(NoValue)) + ' ' + proof.uuid;
}

QByteArray bytesOf(const Sha256Digest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size()));
}

// Takes the text of fieldsOf() and splits it at blanks, so a value must hold none itself. Magic
// and Version are not part of the signed input; decode() compares them outright.
QByteArray macOf(const QByteArray& fields, const QByteArray& key)
{
    HmacSha256 mac(key.constData(), size_t(key.size()));
    mac.add(MacLabel, sizeof MacLabel - 1);
    mac.add("\n", 1);
    for (const QByteArray& field : fields.split(' ')) {
        mac.add(field.constData(), size_t(field.size()));
        mac.add("\n", 1);
    }
    return bytesOf(mac.result());
}

// Closes the proof's file after a write; false with the one-line reason of
// the first failure (reason, else the system's words for it).
bool closedAfterWriting(int fd, int failure, const QString& directory, const QString& reason,
                        QString* error)
{
    // close() can be the first to report a write that failed late, so its error counts unless an
    // earlier one is already held. fd is negative when the open failed.
    if (fd >= 0 && ::close(fd) != 0 && !failure)
        failure = errno;
    if (!failure)
        return true;
    *error = tr("Can not write the job's proof in %1: %2")
                 .arg(directory, reason.isEmpty() ? systemError(failure) : reason);
    return false;
}

bool isToken(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 256)
        return false;
    for (const char c : text) {
        // Bytes from 0x80 up are refused whether char is signed (they are negative, below the
        // blank) or unsigned (they are above "~").
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

}  // namespace

// Values that would break the line's blank-separated form become "-", but jobId is taken as it is.
// Outcome, document, size and digest keep their defaults until the caller sets them.
JobProof JobProof::forJob(const QByteArray& jobId, const QByteArray& created,
                          const QByteArray& processing, const QByteArray& uuid)
{
    JobProof proof;
    proof.jobId = jobId;
    proof.created = isToken(created) ? created : QByteArray(NoValue);
    proof.processing = isToken(processing) ? processing : QByteArray(NoValue);
    proof.uuid = isToken(uuid) ? uuid : QByteArray(NoValue);
    return proof;
}

QByteArray JobProof::encode(const QByteArray& key) const
{
    const QByteArray fields = fieldsOf(*this);
    return QByteArray(Magic) + ' ' + Version + ' ' + fields + ' ' + macOf(fields, key).toHex()
        + '\n';
}

JobProof::Check JobProof::decode(const QByteArray& line, const QByteArray& key, JobProof* proof)
{
    if (line.size() > MaxLine)
        return Check::Malformed;
    QByteArray text = line;
    if (text.endsWith('\n'))
        text.chop(1);
    const QList<QByteArray> parts = text.split(' ');
    // Two blanks in a row give an empty part, which shifts the count or fails isToken() below.
    if (parts.size() != Fields || parts[0] != Magic || parts[1] != Version)
        return Check::Malformed;
    for (const QByteArray& part : parts) {
        if (!isToken(part))
            return Check::Malformed;
    }
    JobProof read;
    if (parts[2] == Marked)
        read.outcome = Outcome::Marked;
    else if (parts[2] == Failed)
        read.outcome = Outcome::Failed;
    else
        return Check::Malformed;
    read.jobId = parts[3];
    read.created = parts[4];
    read.processing = parts[5];
    bool number = false;
    // toInt() is laxer than the format: "007" reads as 7. The comparison with fieldsOf() further
    // down refuses such spellings.
    read.document = parts[6].toInt(&number);
    if (!isJobId(read.jobId) || !number || read.document < 0)
        return Check::Malformed;
    // With "-" for the digest, size stays -1 and SIZE is not parsed here; a number beside that "-"
    // fails the comparison below, since fieldsOf() writes "-" for both.
    if (parts[8] != NoValue) {
        read.size = parts[7].toLongLong(&number);
        read.digest = QByteArray::fromHex(parts[8]);
        if (!number || read.size < 0 || read.digest.size() != DigestSize)
            return Check::Malformed;
    }
    read.uuid = parts[9];
    // The fields only as the encoder spells them, so one proof has one line.
    const QByteArray fields = parts.mid(2, Fields - 3).join(' ');
    // For example, DOCUMENT "007" is written back as "7", and a digest in capital hex comes back
    // in small letters; neither matches.
    if (fieldsOf(read) != fields)
        return Check::Malformed;
    const QByteArray mac = QByteArray::fromHex(parts[Fields - 1]);
    const QByteArray expected = macOf(fields, key);
    // The sizes are compared first because sameSecret() reads the same number of bytes from both.
    if (mac.size() != expected.size()
        || !sameSecret(mac.constData(), expected.constData(), size_t(mac.size())))
        return Check::Forged;
    *proof = read;
    return Check::Valid;
}

QString JobProof::directory()
{
    return QFile::decodeName(temporaryBase().c_str());
}

QString JobProof::path(const QString& directory, const QByteArray& jobId)
{
    return directory + QStringLiteral("/sheetseal-proof.") + QString::fromLatin1(jobId);
}

// One to ten digits with no leading zero: "7" passes, "07" and "0" do not. The id becomes part of
// the file name in path(), so digits alone keep a "/" out of it, and each job has one spelling and
// one file.
bool JobProof::isJobId(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 10 || text[0] == '0')
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool JobProof::write(const QString& directory, const QByteArray& key, QString* error,
                     qint64* at) const
{
    const QByteArray line = encode(key);
    // Not through a link planted in its place; one write, so lines never mix.
    const int fd = openFile(QFile::encodeName(path(directory, jobId)).constData(),
                            O_WRONLY | O_APPEND | O_CREAT, Links::Refuse, 0600);
    // errno is saved at once, before a later call can change it.
    int failure = fd < 0 ? errno : 0;
    if (!failure) {
        // A short write sets no errno, so it is reported as a full disk. After an append the
        // offset stands at the end of this line, even if other runs wrote before it: at offset
        // 600, a 200-byte line began at 400.
        const ssize_t put = writeSome(fd, line.constData(), size_t(line.size()));
        if (put < 0)
            failure = errno;
        else if (put != line.size())
            failure = ENOSPC;
        else if (at && (*at = ::lseek(fd, 0, SEEK_CUR) - line.size()) < 0)
            failure = errno;
    }
    return closedAfterWriting(fd, failure, directory, QString(), error);
}

bool JobProof::rewrite(const QString& directory, const QByteArray& key, const QByteArray& was,
                       qint64 at, QString* error) const
{
    const QByteArray line = encode(key);
    // Without O_CREAT, a file already taken makes this fail instead of coming back. Without
    // O_APPEND, because on Linux pwrite() to an appending descriptor ignores its offset and writes
    // at the end.
    const int fd = openFile(QFile::encodeName(path(directory, jobId)).constData(), O_RDWR,
                            Links::Refuse);
    int failure = fd < 0 ? errno : 0;
    QByteArray there(was.size(), '\0');
    if (!failure && !readExactlyAt(fd, there.data(), size_t(there.size()), at))
        failure = errno;
    // The new line must be exactly as long as the old: a longer one would run into the next run's
    // line, a shorter one would leave a tail of the old. EINVAL only marks the failure; the user
    // sees the reason given.
    if (!failure && (there != was || line.size() != was.size()))
        return closedAfterWriting(fd, EINVAL, directory, tr("its file was changed meanwhile"), error);
    if (!failure) {
        const ssize_t put = retryInterrupted(
            [&] { return ::pwrite(fd, line.constData(), size_t(line.size()), at); });
        if (put < 0)
            failure = errno;
        else if (put != line.size())
            failure = EIO;
    }
    return closedAfterWriting(fd, failure, directory, QString(), error);
}

JobProof::Taken JobProof::take(const QString& directory, const QByteArray& jobId,
                               QList<QByteArray>* lines, QString* error)
{
    lines->clear();
    if (!isJobId(jobId))
        return Taken::Missing;
    const QByteArray name = QFile::encodeName(path(directory, jobId));
    // Not through a link, and non-blocking: a FIFO in its place must not hang the job.
    const int fd = openFile(name.constData(), O_RDONLY | O_NONBLOCK, Links::Refuse);
    // Only an absent file is Missing; other open errors go on to the removal below and end as
    // Error.
    if (fd < 0 && errno == ENOENT)
        return Taken::Missing;
    int failure = fd < 0 ? errno : 0;
    struct stat info;
    if (!failure && ::fstat(fd, &info) != 0)
        failure = errno;
    QByteArray text;
    // Anything but a regular file is left unread yet still removed, and then gives Found with no
    // lines.
    if (!failure && S_ISREG(info.st_mode)) {
        char buffer[1 << 16];
        while (text.size() <= MaxFile) {
            const ssize_t got = readSome(fd, buffer, sizeof buffer);
            if (got < 0)
                failure = errno;
            if (got <= 0)
                break;
            text.append(buffer, int(got));
        }
    }
    if (fd >= 0)
        ::close(fd);
    // Runs even after a failed read, so that the lines do not stay for a later run. A file already
    // gone counts as removed, and an earlier failure keeps its place as the reason.
    if (::unlink(name.constData()) != 0 && errno != ENOENT && !failure)
        failure = errno;
    if (failure) {
        *error = tr("Can not take the job's proof %1: %2")
                     .arg(QFile::decodeName(name), systemError(failure));
        return Taken::Error;
    }
    *lines = text.split('\n');
    // The line feed that ends the last line leaves an empty element after it: "a\nb\n" splits into
    // "a", "b" and "". split() gives at least one element, so last() is valid even for an empty
    // file, which ends as an empty list.
    if (lines->last().isEmpty())
        lines->removeLast();
    return Taken::Found;
}

// The hash starts over here but m_size does not, so a second message would be counted on top of
// the first.
QByteArray StreamDigest::result()
{
    return bytesOf(m_hash.result());
}
