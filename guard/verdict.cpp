// The guard's decision on a job, from its proof and its bytes.
#include "verdict.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Verdict", text);
}

Verdict verdict(Verdict::Action action, const QString& message)
{
    return Verdict{action, message};
}

}  // namespace

Verdict judge(const ReceivedJob& received, JobProof::Taken taken, const QByteArray& line,
              const QString& takeError, const QByteArray& key)
{
    using Action = Verdict::Action;
    const QString job = QString::fromLatin1(received.job.jobId);
    if (taken == JobProof::Taken::Error)
        return verdict(Action::Refuse, tr("Refused: %1").arg(takeError));
    if (taken == JobProof::Taken::Missing) {
        // The filter stopped before it wrote anything, or the job is empty.
        if (received.size == 0)
            return verdict(Action::Discard, tr("Nothing to print for job %1").arg(job));
        if (received.contentType == "application/vnd.cups-raw")
            return verdict(Action::Refuse,
                           tr("Refused: job %1 is a raw job, which a marked queue never prints "
                              "(print it without -o raw)").arg(job));
        return verdict(Action::Refuse,
                       tr("Refused: job %1 was not marked by sheetseal-filter").arg(job));
    }
    JobProof proof;
    switch (JobProof::decode(line, key, &proof)) {
    case JobProof::Check::Malformed:
        return verdict(Action::Refuse, tr("Refused: the proof of marking of job %1 is damaged")
                                           .arg(job));
    case JobProof::Check::Forged:
        return verdict(Action::Refuse,
                       tr("Refused: the proof of marking of job %1 is not signed with the site "
                          "key").arg(job));
    case JobProof::Check::Valid:
        break;
    }
    if (!proof.sameJob(received.job))
        return verdict(Action::Refuse,
                       tr("Refused: the proof of marking given with job %1 is another job's")
                           .arg(job));
    if (proof.outcome == JobProof::Outcome::Failed)
        return verdict(Action::Discard,
                       tr("sheetseal-filter stopped job %1: nothing of it is printed").arg(job));
    if (!proof.digest.isEmpty() && proof.digest != received.digest)
        return verdict(Action::Refuse,
                       tr("Refused: what reached the device is not what sheetseal-filter wrote "
                          "for job %1").arg(job));
    return verdict(Action::Forward, tr("Job %1, document %2: marked by sheetseal-filter")
                                        .arg(job).arg(proof.document));
}
