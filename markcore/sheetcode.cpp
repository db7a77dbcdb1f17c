// Encoding and checking of sheet codes.
#include "sheetcode.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUuid>

const QString SheetCodeVariable = QStringLiteral("SHEET_CODE");

namespace {

constexpr char Version = 1;
// The code keeps 10 bytes of the 32 byte HMAC, which cost 16 base32 characters. Changing this
// makes existing codes undecodable.
constexpr int MacSize = 10;
const char MacLabel[] = "sheet code";
// A character's index is its 5-bit value: letters are 0 to 25, "2" to "7" are 26 to 31. fromBase32
// computes the inverse by hand and must follow any change.
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
// 0xAC 0x02. The do loop gives 0 a byte of its own.
void appendNumber(QByteArray& out, quint64 value)
{
    do {
        const char low = char(value & 0x7f);
        value >>= 7;
        out += value ? char(low | 0x80) : low;
    } while (value);
}

// Reads one number; false past the end or for more than 64 bits.
bool readNumber(const QByteArray& in, int& at, quint64* value)
{
    quint64 result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size())
            return false;
        const quint8 byte = quint8(in.at(at++));
        // Nine bytes fill 63 bits, so a tenth may add just the top one; a larger byte would
        // overflow or ask for an eleventh.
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

QString base32(const QByteArray& bytes)
{
    QString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        // At most 4 bits wait here before the next 8 arrive, so bits shifted out of the 32-bit
        // buffer have been written already.
        while (bits >= 5) {
            bits -= 5;
            out += QLatin1Char(Alphabet[(buffer >> bits) & 31]);
        }
    }
    // Pads the last group with zero bits on the right: the byte 0xFF becomes "74", the "4" holding
    // 111 and two zeros.
    if (bits > 0)
        out += QLatin1Char(Alphabet[(buffer << (5 - bits)) & 31]);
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
    // Five or more bits left over mean a character too many, as with one or three characters.
    // Nonzero leftovers are refused too: "75" would otherwise give the same byte as "74".
    return bits < 5 && (buffer & ((1u << bits) - 1)) == 0;
}

// Gathers the differences of the whole text instead of stopping at the first, so the time taken
// does not tell how many leading bytes match.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= char(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

// Missing or unreadable numbers become 0. The digest tells jobs apart by UUID, or by printer and
// creation time when there is no valid one.
JobIdentity JobIdentity::fromAttributes(const QMap<QString, QString>& attributes)
{
    JobIdentity job;
    job.jobId = attributes.value(QStringLiteral("job-id")).toULongLong();
    job.document = attributes.value(QStringLiteral("document-number")).toULongLong();
    QString uuid = attributes.value(QStringLiteral("job-uuid"));
    if (uuid.startsWith(QLatin1String("urn:uuid:")))
        uuid = uuid.mid(9);
    // Parsing and printing the UUID again gives one spelling, so upper and lower case lead to the
    // same digest.
    const QUuid parsed = QUuid::fromString(uuid);
    const QByteArray named =
        parsed.isNull()
            ? "printer " + attributes.value(QStringLiteral("PRINTER")).toUtf8() + '\n'
                  + QByteArray::number(
                      attributes.value(QStringLiteral("time-at-creation")).toLongLong())
            : "job-uuid " + parsed.toByteArray(QUuid::WithoutBraces);
    job.digest = QCryptographicHash::hash(named, QCryptographicHash::Sha256).left(DigestSize);
    return job;
}

QByteArray SheetCodec::mac(const QByteArray& payload) const
{
    QMessageAuthenticationCode hmac(QCryptographicHash::Sha256, m_key);
    // The label keeps these codes distinct from other uses of the same key; the 1 taken off drops
    // the string's closing zero byte.
    hmac.addData(MacLabel, int(sizeof MacLabel) - 1);
    hmac.addData(payload);
    return hmac.result().left(MacSize);
}

// The payload is the version byte, four numbers, then the digest, followed by its MAC. decode
// reads the same order, so a change of layout needs a new Version.
QString SheetCodec::encode(const SheetCode& code) const
{
    QByteArray payload;
    payload.reserve(24);
    payload += Version;
    appendNumber(payload, code.job.jobId);
    appendNumber(payload, code.job.document);
    appendNumber(payload, code.copy);
    appendNumber(payload, code.page);
    // Pads or cuts to exactly DigestSize, the length decode demands of whatever follows the
    // numbers.
    payload += code.job.digest.leftJustified(JobIdentity::DigestSize, '\0', true);
    return base32(payload + mac(payload));
}

// Reverses encode, accepting lower case and surrounding blanks. The MAC is checked before a field
// is read, and code is written only on success.
bool SheetCodec::decode(const QString& token, SheetCode* code) const
{
    QByteArray bytes;
    // More than MacSize bytes guarantees a payload of at least one byte, which the version check
    // reads.
    if (!fromBase32(token.trimmed().toUpper(), &bytes) || bytes.size() <= MacSize)
        return false;
    const QByteArray payload = bytes.left(bytes.size() - MacSize);
    if (!equalInConstantTime(mac(payload), bytes.right(MacSize)))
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
