// The proof the guard backend of a marked queue asks of a job: that
// sheetseal-filter marked each of its documents (banner sheets included) in
// this processing of the job and, when the filter's output reaches the
// backend unchanged, how many bytes it wrote and their digest. Each run of
// the filter adds its line as it ends; the guard, which CUPS runs once for
// the whole job and feeds every document's output in turn, reads the lines
// when its input ends, removes them and checks them. This is the one codec
// of the format.
//
// A file TMPDIR/sheetseal-proof.JOB, where TMPDIR is the spool's temporary
// directory that CUPS gives filters and backends alike (root and lp write
// there; nobody else, and nobody without the key can sign). A line a run:
//   sheetseal-proof 1 OUTCOME JOB CREATED PROCESSING DOCUMENT SIZE DIGEST UUID MAC
// OUTCOME     "marked", or "failed": the filter stopped the job itself and
//             nothing it wrote is to be printed
// JOB         the job id; CREATED its time-at-creation; UUID its job-uuid
// PROCESSING  its time-at-processing: a restarted job's older lines are not
//             this processing's
// DOCUMENT    which document of the job the run marked (0: a banner sheet)
// SIZE DIGEST the number of bytes the run wrote and their SHA-256 in hex, or
//             "-" "-" when CUPS's own filters follow ours and the backend
//             gets their bytes
// MAC         HMAC-SHA-256 under the site key of the label "sheetseal job
//             proof" and each field before it, every one ended by a line feed
// A value CUPS did not give is "-".
#pragma once

#include "digest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>

struct JobProof {
    enum class Outcome { Marked, Failed };

    Outcome outcome = Outcome::Marked;
    QByteArray jobId;       // decimal digits
    QByteArray created;     // time-at-creation
    QByteArray processing;  // time-at-processing
    QByteArray uuid;        // job-uuid, no blanks
    int document = 0;
    qint64 size = -1;       // with the digest, else -1
    QByteArray digest;      // DigestSize bytes, or empty: CUPS filters follow

    static constexpr int DigestSize = 32;

    // The job a run belongs to, as CUPS names it to filters and backends
    // alike: argv[1], and time-at-creation, time-at-processing and job-uuid
    // in argv[5].
    static JobProof forJob(const QByteArray& jobId, const QByteArray& created,
                           const QByteArray& processing, const QByteArray& uuid);
    bool sameJob(const JobProof& other) const
    {
        return jobId == other.jobId && created == other.created && uuid == other.uuid;
    }

    // The line, line feed included; key: the site key's bytes.
    QByteArray encode(const QByteArray& key) const;

    enum class Check { Valid, Malformed, Forged };
    // Valid with *proof filled only for a line this key signed.
    static Check decode(const QByteArray& line, const QByteArray& key, JobProof* proof);

    // Where the proofs of a job live: TMPDIR (else /tmp), the directory CUPS
    // gives the filters and the backend of a job.
    static QString directory();
    static QString path(const QString& directory, const QByteArray& jobId);
    static bool isJobId(const QByteArray& text);

    // Adds the line to the job's file in one write; *at, when given, is
    // where it begins. False with a one-line reason on an error.
    bool write(const QString& directory, const QByteArray& key, QString* error,
               qint64* at = nullptr) const;
    // Puts the line over the line was that write() left at at: the same
    // run, its outcome decided since ("marked" and "failed" are spelled
    // alike long), so that it takes no room the file does not hold already.
    // False with a one-line reason when was is no longer there.
    bool rewrite(const QString& directory, const QByteArray& key, const QByteArray& was, qint64 at,
                 QString* error) const;

    enum class Taken { Found, Missing, Error };
    // Reads the lines of a job's file and removes it, so that they admit one
    // run of the backend only. Error (with a reason) when it cannot be read
    // or cannot be removed.
    static Taken take(const QString& directory, const QByteArray& jobId, QList<QByteArray>* lines,
                      QString* error);
};

// SHA-256 of a stream, fed in pieces: the filter's output as it writes it,
// the guard's input part by part.
class StreamDigest {
public:
    void add(const char* data, size_t size)
    {
        m_hash.add(data, size);
        m_size += qint64(size);
    }
    qint64 size() const { return m_size; }
    // The digest of everything added, DigestSize bytes; the object is spent after it.
    QByteArray result();

private:
    Sha256 m_hash;
    qint64 m_size = 0;
};
