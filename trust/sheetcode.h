// The sheet code: a short printable token that names one sheet of a marked
// job (the job, its document, copy and page) and carries a keyed hash with
// the site key over all of it, so that nobody without the key can make one.
// sheetseal and kolvane encode it for the SHEET_CODE variable; jobledger
// --trace decodes it. This is the one codec of the format.
//
// Token: upper-case base32 (A-Z, 2-7, no padding), so a QR code holds it in
// its compact alphanumeric mode, of these bytes:
//   1                                   the version of the layout
//   job id, document, copy, page        unsigned LEB128 numbers
//   the job's identity                  5 bytes of SHA-256 of "job-uuid " and
//                                       the uuid (lower case, no braces), or
//                                       of "printer " the printer name, a
//                                       line feed and the creation time
//   HMAC-SHA-256 of "sheet code" and every byte above, first 10 bytes
// 37 characters for the first two million jobs of a server and the first
// 16383 pages of a job: a QR code of 25 x 25 modules at level M. The job id
// finds the job's records in the journal, the identity tells them apart.
// Copy 0 is the job's registration stamp; page 0 a sheet of a job whose pages
// are not numbered (or the stamp).
#pragma once

#include "digest.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

// The per-sheet variable of the marker texts.
extern const QString SheetCodeVariable;  // "SHEET_CODE"

// Which job a sheet belongs to: its id and document, and a digest of the
// job's uuid when it has one, else of its printer and creation time.
struct JobIdentity {
    quint64 jobId = 0;
    quint64 document = 0;  // 0: the job's only document
    QByteArray digest;     // DigestSize bytes

    static constexpr int DigestSize = 5;

    // From job attributes as the variables file and the journal hold them:
    // job-id, document-number, job-uuid, else PRINTER and time-at-creation.
    static JobIdentity fromAttributes(const QMap<QString, QString>& attributes);

    bool operator==(const JobIdentity& other) const
    {
        return jobId == other.jobId && document == other.document && digest == other.digest;
    }
    bool operator!=(const JobIdentity& other) const { return !(*this == other); }
};

struct SheetCode {
    JobIdentity job;
    quint64 copy = 0;  // 0: the registration stamp
    quint64 page = 0;  // 0: not numbered
};

// One codec serves a whole run: the key is made ready once, for every sheet.
class SheetCodec {
public:
    // key: the site key's bytes.
    explicit SheetCodec(const QByteArray& key) : m_key(key.constData(), size_t(key.size())) {}

    QString encode(const SheetCode& code) const;

    // True, with the sheet in *code, only for a token this key made (blanks
    // around it and lower case are forgiven); any other text, an altered
    // token or one made with another key, gives false.
    bool decode(const QString& token, SheetCode* code) const;

private:
    // The keyed hash of payload, cut to the token's length, written at mac.
    void sign(const char* payload, int size, char* mac) const;

    HmacSha256 m_key;
};
