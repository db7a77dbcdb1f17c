// What the guard does with a job it has received whole: forwards it to the
// wrapped device when our filter's proof admits it; lets it go unprinted when
// the filter stopped the job itself or there is nothing to print; refuses it
// otherwise, a raw job, a replayed or forged stream among them.
#pragma once

#include "jobproof.h"

#include <QByteArray>
#include <QString>

struct ReceivedJob {
    JobProof job;            // who the job is, as CUPS named it to the guard
    QByteArray contentType;  // CONTENT_TYPE: the job's own format
    qint64 size = 0;
    QByteArray digest;       // SHA-256 of what the guard received
};

struct Verdict {
    enum class Action { Forward, Discard, Refuse };
    Action action = Action::Refuse;
    QString message;  // one line for the job's log
};

// taken, line and takeError: what JobProof::take found for the job.
Verdict judge(const ReceivedJob& received, JobProof::Taken taken, const QByteArray& line,
              const QString& takeError, const QByteArray& key);
