// The sheet code: a short printable token that names one sheet of a marked
// job (the job, its document, copy and page) and carries a keyed hash with
// the site key over all of it, so that nobody without the key can make one.
// sheetseal and kolvane encode it for the SHEET_CODE variable; jobledger
// --trace decodes it. This is the one codec of the format.
//
// Token: upper-case base32 (A-Z, 2-7, no padding), so a QR code holds it in
// its compact alphanumeric mode, of these bytes:
//   version << 4 | flags        version 1; flag 1: the job has a uuid
//   job id, document, copy, page        unsigned LEB128 numbers
//   the job's uuid (16 bytes)           with flag 1, else
//   creation time (LEB128), printer     4 bytes of SHA-256 of the printer name
//   HMAC-SHA-256 of "sheet code" and every byte above, first 10 bytes
// Copy 0 is the job's registration stamp; page 0 a sheet of a job whose pages
// are not numbered (or the stamp).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QtGlobal>

// The per-sheet variable of the marker texts.
extern const QString SheetCodeVariable;  // "SHEET_CODE"

// Which job a sheet belongs to: the job's uuid when it has one, else its
// printer and creation time; with the job id and the document of the job in
// either case (the journal finds the job's records by its id).
struct JobIdentity {
    QUuid uuid;                // null: the job has none
    quint64 jobId = 0;
    quint64 document = 0;      // 0: the job's only document
    qint64 createdAt = 0;      // only without a uuid
    quint32 printerDigest = 0; // only without a uuid

    // From job attributes as the variables file and the journal hold them:
    // job-uuid, job-id, document-number, time-at-creation and PRINTER.
    static JobIdentity fromAttributes(const QMap<QString, QString>& attributes);

    bool operator==(const JobIdentity& other) const;
    bool operator!=(const JobIdentity& other) const { return !(*this == other); }
};

struct SheetCode {
    JobIdentity job;
    quint64 copy = 0;  // 0: the registration stamp
    quint64 page = 0;  // 0: not numbered
};

class SheetCodec {
public:
    // key: the site key's bytes.
    explicit SheetCodec(const QByteArray& key) : m_key(key) {}

    QString encode(const SheetCode& code) const;

    // True, with the sheet in *code, only for a token this key made (blanks
    // around it and lower case are forgiven); any other text, an altered
    // token or one made with another key, gives false.
    bool decode(const QString& token, SheetCode* code) const;

private:
    QByteArray mac(const QByteArray& payload) const;

    QByteArray m_key;
};
