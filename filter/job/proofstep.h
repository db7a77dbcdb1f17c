// The filter's side of the guard backend. For a queue whose device the guard
// wraps (DEVICE_URI "sheetseal:..."), the run ends by leaving the job's proof
// for it: "marked" after a whole stream, with the digest of every byte the
// run wrote when those bytes reach the device unchanged (CUPS's own filters
// may follow ours on other queues: FINAL_CONTENT_TYPE tells), or "failed"
// after an ERROR: line, so that the guard prints nothing and the job keeps
// the filter's reason. A queue without the guard owes no proof.
#pragma once

#include "jobproof.h"
#include "outputdigest.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ProofStep {
public:
    // Reads the site key when the queue's device is guarded; false with the
    // key's one-line reason when it cannot be read.
    bool begin(QString* error);
    bool owed() const { return m_owed; }

    // Before the first byte of output, which is of contentType: from here
    // on the output is hashed when it reaches the device unchanged, that is
    // when the queue's final type is the type written.
    bool startOutput(const char* contentType, QString* error);

    // After the last byte of output: whether all of it went on to the
    // guard, false with a reason when a byte could not (the guard could not
    // keep the job, and closed its end). The run's line is left for job at
    // once, saying "failed", so that the room for it is taken before
    // anything else is done; finish() then only turns it into "marked".
    bool endOutput(const JobProof& job, QString* error);

    // Leaves the proof of the run for job (its id, creation and processing
    // times, uuid and document); marked: the whole stream was written. False with a reason
    // when a marked run's proof could not be made (a failed run's is left
    // as it can be). Does nothing when no proof is owed.
    bool finish(bool marked, JobProof job, QString* error);

    // A cancelled job: CUPS stops the guard with it, which takes no proof
    // any more. The lines of its runs go instead of waiting in the spool.
    void discard(const QByteArray& jobId);

private:
    // The hashing of the output ended; false with a reason when a byte of it
    // could not be passed on.
    bool passOutput(QString* error);
    // job with the output's count and digest, where it was hashed.
    JobProof withOutput(JobProof job) const;

    bool m_owed = false;
    QByteArray m_key;
    std::unique_ptr<OutputDigest> m_output;
    // The output's count and digest.
    qint64 m_size = -1;
    QByteArray m_digest;
    // The line endOutput() left, and where.
    QByteArray m_left;
    qint64 m_leftAt = -1;
};
