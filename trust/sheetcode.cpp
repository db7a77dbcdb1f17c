// Encoding and checking of sheet codes.
#include "sheetcode.h"

#include <QUuid>

#include <cstring>

const QString SheetCodeVariable = QStringLiteral("SHEET_CODE");

namespace {

constexpr char Version = 1;
constexpr int MacSize = 10;
const char MacLabel[] = "sheet code";
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The largest payload: the version, four numbers of up to ten bytes each and
// the identity; the token adds the hash.
constexpr int MostPayload = 1 + 4 * 10 + JobIdentity::DigestSize;

char* putNumber(char* out, quint64 value)
{
    do {
        const char low = char(value & 0x7f);
        value >>= 7;
        *out++ = value ? char(low | 0x80) : low;
    } while (value);
    return out;
}

// Reads one number; false past the end or for more than 64 bits.
bool readNumber(const QByteArray& in, int& at, quint64* value)
{
    quint64 result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size())
            return false;
        const quint8 byte = quint8(in.at(at++));
        if (shift == 63 && byte > 1)
            return false;
        result |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            *value = result;
            return true;
        }
    }
    return false;
}

QString base32(const char* bytes, int size)
{
    // One allocation a sheet: the characters are written in place.
    QString out((size * 8 + 4) / 5, Qt::Uninitialized);
    QChar* o = out.data();
    quint32 buffer = 0;
    int bits = 0;
    for (int i = 0; i < size; ++i) {
        buffer = (buffer << 8) | quint8(bytes[i]);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            *o++ = QLatin1Char(Alphabet[(buffer >> bits) & 31]);
        }
    }
    if (bits > 0)
        *o++ = QLatin1Char(Alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

// The bytes of a base32 text, or false for a text no byte string encodes to
// (a foreign character, an impossible length, unused bits that are not 0):
// one sheet, one text.
bool fromBase32(const QString& text, QByteArray* bytes)
{
    bytes->clear();
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        int value;
        if (u >= 'A' && u <= 'Z')
            value = u - 'A';
        else if (u >= '2' && u <= '7')
            value = u - '2' + 26;
        else
            return false;
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            *bytes += char((buffer >> bits) & 0xff);
        }
    }
    return bits < 5 && (buffer & ((1u << bits) - 1)) == 0;
}

}  // namespace

JobIdentity JobIdentity::fromAttributes(const QMap<QString, QString>& attributes)
{
    JobIdentity job;
    job.jobId = attributes.value(QStringLiteral("job-id")).toULongLong();
    job.document = attributes.value(QStringLiteral("document-number")).toULongLong();
    QString uuid = attributes.value(QStringLiteral("job-uuid"));
    if (uuid.startsWith(QLatin1String("urn:uuid:")))
        uuid = uuid.mid(9);
    const QUuid parsed = QUuid::fromString(uuid);
    const QByteArray named =
        parsed.isNull()
            ? "printer " + attributes.value(QStringLiteral("PRINTER")).toUtf8() + '\n'
                  + QByteArray::number(
                      attributes.value(QStringLiteral("time-at-creation")).toLongLong())
            : "job-uuid " + parsed.toByteArray(QUuid::WithoutBraces);
    const Sha256Digest digest = sha256(named.constData(), size_t(named.size()));
    job.digest = QByteArray(reinterpret_cast<const char*>(digest.data()), DigestSize);
    return job;
}

void SheetCodec::sign(const char* payload, int size, char* mac) const
{
    HmacSha256 hmac = m_key;
    hmac.add(MacLabel, sizeof MacLabel - 1);
    hmac.add(payload, size_t(size));
    memcpy(mac, hmac.result().data(), MacSize);
}

QString SheetCodec::encode(const SheetCode& code) const
{
    char bytes[MostPayload + MacSize];
    char* p = bytes;
    *p++ = Version;
    p = putNumber(p, code.job.jobId);
    p = putNumber(p, code.job.document);
    p = putNumber(p, code.copy);
    p = putNumber(p, code.page);
    // The digest as the layout has it: DigestSize bytes, zeros for any missing.
    const int digest = qMin(code.job.digest.size(), JobIdentity::DigestSize);
    memcpy(p, code.job.digest.constData(), size_t(digest));
    memset(p + digest, 0, size_t(JobIdentity::DigestSize - digest));
    p += JobIdentity::DigestSize;
    sign(bytes, int(p - bytes), p);
    return base32(bytes, int(p - bytes) + MacSize);
}

bool SheetCodec::decode(const QString& token, SheetCode* code) const
{
    QByteArray bytes;
    if (!fromBase32(token.trimmed().toUpper(), &bytes) || bytes.size() <= MacSize)
        return false;
    const QByteArray payload = bytes.left(bytes.size() - MacSize);
    QByteArray mac(MacSize, Qt::Uninitialized);
    sign(payload.constData(), payload.size(), mac.data());
    if (!sameSecret(mac.constData(), bytes.constData() + payload.size(), MacSize))
        return false;

    // Only this key made it; the rest is read as strictly all the same.
    SheetCode sheet;
    if (payload.at(0) != Version)
        return false;
    int at = 1;
    JobIdentity& job = sheet.job;
    if (!readNumber(payload, at, &job.jobId) || !readNumber(payload, at, &job.document)
        || !readNumber(payload, at, &sheet.copy) || !readNumber(payload, at, &sheet.page)
        || payload.size() - at != JobIdentity::DigestSize)
        return false;
    job.digest = payload.mid(at);
    *code = sheet;
    return true;
}
