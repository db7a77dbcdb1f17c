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

    // Leaves the proof of the run for job (its id, creation and processing
    // times, uuid and document); marked: the whole stream was written. False with a reason
    // when a marked run's proof could not be made (a failed run's is left
    // as it can be). Does nothing when no proof is owed.
    bool finish(bool marked, JobProof job, QString* error);

private:
    bool m_owed = false;
    QByteArray m_key;
    std::unique_ptr<OutputDigest> m_output;
};
