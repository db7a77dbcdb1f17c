// The guard's decision on a job, from its proof and its bytes.
#include "verdict.h"

#include <QCoreApplication>

#include <vector>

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

Verdict judge(const ReceivedJob& received, JobProof::Taken taken, const QList<QByteArray>& lines,
              const QString& takeError, const QByteArray& key)
{
    using Action = Verdict::Action;
    const QString job = QString::fromLatin1(received.job.jobId);
    if (taken == JobProof::Taken::Error)
        return verdict(Action::Refuse, tr("Refused: %1").arg(takeError));

    // The runs of this processing of the job, in the order they wrote.
    std::vector<JobProof> runs;
    for (const QByteArray& line : lines) {
        JobProof proof;
        switch (JobProof::decode(line, key, &proof)) {
        case JobProof::Check::Malformed:
            return verdict(Action::Refuse,
                           tr("Refused: the proof of marking of job %1 is damaged").arg(job));
        case JobProof::Check::Forged:
            return verdict(Action::Refuse,
                           tr("Refused: the proof of marking of job %1 is not signed with the "
                              "site key").arg(job));
        case JobProof::Check::Valid:
            break;
        }
        if (!proof.sameJob(received.job))
            return verdict(Action::Refuse,
                           tr("Refused: the proof of marking given with job %1 is another job's")
                               .arg(job));
        // An earlier processing's runs (a restarted job) admit nothing now.
        if (proof.processing == received.job.processing)
            runs.push_back(proof);
    }

    if (runs.empty()) {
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
    for (const JobProof& run : runs) {
        if (run.outcome == JobProof::Outcome::Failed)
            return verdict(Action::Discard,
                           tr("sheetseal-filter stopped job %1: nothing of it is printed")
                               .arg(job));
    }
    // Every document has a run of the filter, or one came in raw.
    if (received.documents >= 0 && int(runs.size()) != received.documents)
        return verdict(Action::Refuse,
                       tr("Refused: job %1 has %2 documents, and sheetseal-filter marked %3 of "
                          "them").arg(job).arg(received.documents).arg(runs.size()));
    bool digests = true;
    qint64 total = 0;
    for (const JobProof& run : runs) {
        digests = digests && !run.digest.isEmpty();
        total += run.size;
    }
    if (!digests) {
        // CUPS's filters after ours: the count of the documents is the proof.
        if (received.documents < 0)
            return verdict(Action::Refuse,
                           tr("Refused: the documents of job %1 can not be counted").arg(job));
    } else {
        // Our bytes reach the device unchanged: exactly ours, run after run.
        bool same = total == received.size;
        qint64 offset = 0;
        for (size_t i = 0; same && i < runs.size(); offset += runs[i++].size)
            same = received.digestOf(offset, runs[i].size) == runs[i].digest;
        if (!same)
            return verdict(Action::Refuse,
                           tr("Refused: what reached the device is not what sheetseal-filter "
                              "wrote for job %1").arg(job));
    }
    return verdict(Action::Forward,
                   tr("Job %1: every document marked by sheetseal-filter (%2)")
                       .arg(job).arg(runs.size()));
}
