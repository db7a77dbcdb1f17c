// The proof the guard backend of a marked queue asks of every run: that
// sheetseal-filter marked this document of this job and, when the filter's
// output reaches the backend unchanged, that these are the bytes it wrote.
// The filter writes it as its run ends; the guard reads it, removes it and
// checks it. This is the one codec of the format.
//
// A file TMPDIR/sheetseal-proof.JOB, where TMPDIR is the spool's temporary
// directory that CUPS gives filters and backends alike (root and lp write
// there; nobody else, and nobody without the key can sign). One line:
//   sheetseal-proof 1 OUTCOME JOB CREATED DOCUMENT DIGEST UUID MAC
// OUTCOME   "marked", or "failed": the filter stopped the job itself and
//           nothing it wrote is to be printed
// JOB       the job id; CREATED its time-at-creation; UUID its job-uuid
// DOCUMENT  which document of the job the run marked (0: a banner sheet)
// DIGEST    SHA-256 of the filter's whole output in hex, or "-" when CUPS's
//           own filters follow ours and the backend gets their bytes
// MAC       HMAC-SHA-256 under the site key of the label "sheetseal job
//           proof" and each field before it, every one ended by a line feed
// The guard runs once per document, after the filters of that document, so
// a proof removed by the run it admits can admit nothing else.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

struct JobProof {
    enum class Outcome { Marked, Failed };

    Outcome outcome = Outcome::Marked;
    QByteArray jobId;    // decimal digits
    QByteArray created;  // time-at-creation
    QByteArray uuid;     // job-uuid, no blanks
    int document = 0;
    QByteArray digest;   // DigestSize bytes, or empty: CUPS filters follow

    static constexpr int DigestSize = 32;

    // The job a run belongs to, as CUPS names it to filters and backends
    // alike (argv[1], and time-at-creation and job-uuid in argv[5]); a
    // value CUPS did not give is "-".
    static JobProof forJob(const QByteArray& jobId, const QByteArray& created,
                           const QByteArray& uuid);
    bool sameJob(const JobProof& other) const
    {
        return jobId == other.jobId && created == other.created && uuid == other.uuid;
    }

    // The line, line feed included; key: the site key's bytes.
    QByteArray encode(const QByteArray& key) const;

    enum class Check { Valid, Malformed, Forged };
    // Valid with *proof filled only for a line this key signed.
    static Check decode(const QByteArray& line, const QByteArray& key, JobProof* proof);

    // Where the proof of a job lives: TMPDIR (else /tmp), the directory CUPS
    // gives the filters and the backend of a job.
    static QString directory();
    static QString path(const QString& directory, const QByteArray& jobId);
    static bool isJobId(const QByteArray& text);

    // Writes the proof in place of any earlier one of the job (a file of
    // its own renamed over it). False with a one-line reason on an error.
    bool write(const QString& directory, const QByteArray& key, QString* error) const;

    enum class Taken { Found, Missing, Error };
    // Reads the job's proof and removes it, so that it admits one run only.
    // Error (with a reason) when it cannot be read or cannot be removed.
    static Taken take(const QString& directory, const QByteArray& jobId, QByteArray* line,
                      QString* error);
};

// SHA-256 of a stream, fed in pieces: the filter's output as it writes it,
// the guard's input as it spools it.
class StreamDigest {
public:
    StreamDigest();
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    void add(const char* data, size_t size);
    // The digest of everything added; the object is spent after it.
    QByteArray result();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
