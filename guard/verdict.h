// What the guard does with a job it has received whole: forwards it to the
// wrapped device when our filter's proof admits every document of it; lets
// it go unprinted when the filter stopped the job itself or there is nothing
// to print; refuses it otherwise: a raw job, a raw document among marked
// ones, a replayed or forged stream.
#pragma once

#include "jobproof.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct ReceivedJob {
    JobProof job;            // the job as CUPS named it to the guard
    QByteArray contentType;  // CONTENT_TYPE: the format of its (first) document
    qint64 size = 0;
    int documents = -1;      // its documents, banner sheets included; -1: not known
    // SHA-256 of size bytes of what the guard received, from offset on.
    std::function<QByteArray(qint64 offset, qint64 size)> digestOf;
};

struct Verdict {
    enum class Action { Forward, Discard, Refuse };
    Action action = Action::Refuse;
    QString message;  // one line for the job's log
};

// taken, lines and takeError: what JobProof::take found for the job.
Verdict judge(const ReceivedJob& received, JobProof::Taken taken, const QList<QByteArray>& lines,
              const QString& takeError, const QByteArray& key);
