// Making, writing, taking and checking the proof of a marked job.
#include "jobproof.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QMessageAuthenticationCode>

#include <gnutls/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first field of a line, which decode compares exactly, as it does the version after it.
// Neither is among the fields that macOf is given.
const char Magic[] = "sheetseal-proof";
const char Version[] = "1";
const char MacLabel[] = "sheetseal job proof";
const char Marked[] = "marked";
const char Failed[] = "failed";
// No digest; and any value CUPS did not give.
const char NoDigest[] = "-";
// A proof line is far shorter; more is not one.
constexpr int MaxLine = 1024;

QString tr(const char* text)
{
    return QCoreApplication::translate("JobProof", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Encode and decode both go through this spelling, so its order must match parts 2 to 7 in decode.
// An empty digest becomes "-", because isToken refuses an empty field. Job 42, document 1, with no
// time, digest or uuid known, gives "marked 42 - 1 - -".
QByteArray fieldsOf(const JobProof& proof)
{
    return QByteArray(proof.outcome == JobProof::Outcome::Marked ? Marked : Failed) + ' '
        + proof.jobId + ' ' + proof.created + ' ' + QByteArray::number(proof.document) + ' '
        + (proof.digest.isEmpty() ? QByteArray(NoDigest) : proof.digest.toHex()) + ' '
        + proof.uuid;
}

// Each field goes in with a line feed after it, so the borders between fields count: "4" and "2"
// give another MAC than "42". The result is 32 raw bytes; encode turns them into hex.
QByteArray macOf(const QByteArray& fields, const QByteArray& key)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(MacLabel);
    mac.addData("\n");
    for (const QByteArray& field : fields.split(' ')) {
        mac.addData(field);
        mac.addData("\n");
    }
    return mac.result();
}

// One to 256 printable ASCII characters, '!' to '~'. A blank is refused because it separates the
// fields. A byte above 127 fails either way: as a signed char it is negative, as an unsigned one
// it is greater than '~'.
bool isToken(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 256)
        return false;
    for (const char c : text) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// Compares in time that does not depend on where the two differ.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    // The loop indexes both arrays by the size of the first, so the sizes must agree before it
    // runs.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

// The outcome, document and digest keep their defaults for the caller to set. The job id is copied
// as given; take and decode are the places that apply isJobId to it.
JobProof JobProof::forJob(const QByteArray& jobId, const QByteArray& created,
                          const QByteArray& uuid)
{
    JobProof proof;
    proof.jobId = jobId;
    proof.created = isToken(created) ? created : QByteArray(NoDigest);
    proof.uuid = isToken(uuid) ? uuid : QByteArray(NoDigest);
    return proof;
}

QByteArray JobProof::encode(const QByteArray& key) const
{
    const QByteArray fields = fieldsOf(*this);
    return QByteArray(Magic) + ' ' + Version + ' ' + fields + ' ' + macOf(fields, key).toHex()
        + '\n';
}

// The spelling is checked before the MAC, so Forged means a well-formed line whose MAC does not
// fit this key.
JobProof::Check JobProof::decode(const QByteArray& line, const QByteArray& key, JobProof* proof)
{
    QByteArray text = line;
    // One line feed at most comes off; a second would stay in the last part and fail isToken.
    if (text.endsWith('\n'))
        text.chop(1);
    // Magic, version, six fields and the MAC make nine parts. A doubled blank makes an empty tenth
    // one and so fails the count.
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 9 || parts[0] != Magic || parts[1] != Version)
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
    bool number = false;
    // toInt also takes spellings such as "007" or "+7". Both read as 7, are spelled "7" by
    // fieldsOf, and so fail the comparison further down.
    read.document = parts[5].toInt(&number);
    if (!isJobId(read.jobId) || !number || read.document < 0)
        return Check::Malformed;
    if (parts[6] != NoDigest) {
        // fromHex skips characters that are not hex digits and takes both cases, so only the way
        // back through toHex shows that the text was exactly 64 lowercase digits.
        read.digest = QByteArray::fromHex(parts[6]);
        if (read.digest.size() != DigestSize || read.digest.toHex() != parts[6])
            return Check::Malformed;
    }
    read.uuid = parts[7];
    // The fields only as the encoder spells them, so one proof has one line.
    const QByteArray fields = parts.mid(2, 6).join(' ');
    if (fieldsOf(read) != fields)
        return Check::Malformed;
    if (!sameBytes(QByteArray::fromHex(parts[8]), macOf(fields, key)))
        return Check::Forged;
    *proof = read;
    return Check::Valid;
}

QString JobProof::directory()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return QFile::decodeName(base && *base ? base : "/tmp");
}

QString JobProof::path(const QString& directory, const QByteArray& jobId)
{
    return directory + QStringLiteral("/sheetseal-proof.") + QString::fromLatin1(jobId);
}

// One to ten digits without a leading zero, so a job id has one spelling and "0" is refused. The
// value itself has no upper check: 9999999999 passes.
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

bool JobProof::write(const QString& directory, const QByteArray& key, QString* error) const
{
    const QString target = path(directory, jobId);
    // The temporary file lies beside the target because rename works only within one file system.
    QByteArray temporary = QFile::encodeName(target + QStringLiteral(".XXXXXX"));
    // mkostemp puts the name it chose in place of the X's, so from here on this array holds the
    // real name that rename and unlink need.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = tr("Can not write the job's proof in %1: %2").arg(directory, systemError(errno));
        return false;
    }
    const QByteArray line = encode(key);
    int failure = 0;
    // A short write moves done forward and the loop sends the rest; an interrupted one leaves done
    // as it is and tries again.
    for (qint64 done = 0; done < line.size() && !failure;) {
        const ssize_t put = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (put > 0)
            done += put;
        else if (put < 0 && errno != EINTR)
            failure = errno;
    }
    // Some file systems report a failed write only at close, so this comes before the rename: a
    // line cut short must not get the target's name.
    if (::close(fd) != 0 && !failure)
        failure = errno;
    // rename replaces a name without following it, whatever was planted there.
    if (!failure && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temporary.constData());
        *error = tr("Can not write the job's proof in %1: %2").arg(directory, systemError(failure));
        return false;
    }
    return true;
}

JobProof::Taken JobProof::take(const QString& directory, const QByteArray& jobId, QByteArray* line,
                               QString* error)
{
    line->clear();
    // Checked before the name is built: digits alone can not hold a slash that would lead out of
    // the directory.
    if (!isJobId(jobId))
        return Taken::Missing;
    const QByteArray name = QFile::encodeName(path(directory, jobId));
    // Not through a link, and non-blocking: a FIFO in its place must not hang the job.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        return Taken::Missing;
    int failure = fd < 0 ? errno : 0;
    struct stat info;
    if (!failure && ::fstat(fd, &info) != 0)
        failure = errno;
    // Anything but a regular file is not read, yet it is still removed below. The result is then
    // Found with an empty line, which decode calls Malformed.
    if (!failure && S_ISREG(info.st_mode)) {
        char buffer[MaxLine + 1];
        ssize_t got = 0;
        do
            got = ::read(fd, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            failure = errno;
        else
            line->append(buffer, int(got));
    }
    if (fd >= 0)
        ::close(fd);
    // This runs even when the open or the read failed, and an earlier failure keeps its place as
    // the reason. If only this step fails, line is already filled although the result is Error, so
    // callers must go by the result.
    if (::unlink(name.constData()) != 0 && errno != ENOENT && !failure)
        failure = errno;
    if (failure) {
        *error = tr("Can not take the job's proof %1: %2")
                     .arg(QFile::decodeName(name), systemError(failure));
        return Taken::Error;
    }
    return Taken::Found;
}

// A null handle means that no hash could be made or that result has already finished it; add,
// result and the destructor test for it.
struct StreamDigest::State {
    gnutls_hash_hd_t hash = nullptr;
};

// GnuTLS, which libcups loads anyway, hashes at memory speed; Qt's own
// SHA-256 is about ten times slower, a cost on every byte of every job.
StreamDigest::StreamDigest() : m_state(new State)
{
    if (gnutls_hash_init(&m_state->hash, GNUTLS_DIG_SHA256) != 0)
        m_state->hash = nullptr;
}

StreamDigest::~StreamDigest()
{
    if (m_state->hash)
        gnutls_hash_deinit(m_state->hash, nullptr);
}

void StreamDigest::add(const char* data, size_t size)
{
    if (m_state->hash && size > 0)
        gnutls_hash(m_state->hash, data, size);
}

QByteArray StreamDigest::result()
{
    // Without a hash (GnuTLS refused one) the result matches no digest.
    if (!m_state->hash)
        return QByteArray();
    // GnuTLS is not told the size of the buffer, so it must already have the 32 bytes of a SHA-256
    // digest.
    QByteArray out(JobProof::DigestSize, '\0');
    gnutls_hash_deinit(m_state->hash, out.data());
    // The call above freed the handle. Clearing it keeps the destructor from freeing it again and
    // makes a second result call return an empty array.
    m_state->hash = nullptr;
    return out;
}
