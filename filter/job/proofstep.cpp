// The proof a run of the filter leaves for the guard backend.
#include "proofstep.h"

#include "guardeddevice.h"
#include "sitekey.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

}  // namespace

bool ProofStep::begin(QString* error)
{
    const char* device = std::getenv("DEVICE_URI");
    // Decides for the whole run: with no DEVICE_URI, or one that isn't guarded, the other methods
    // return at once and no key is loaded.
    m_owed = device && GuardedDevice::isGuarded(device);
    if (!m_owed)
        return true;
    const SiteKey key = SiteKey::load();
    if (!key.isValid()) {
        *error = key.error();
        return false;
    }
    m_key = key.bytes();
    return true;
}

bool ProofStep::startOutput(const char* contentType, QString* error)
{
    const char* type = std::getenv("FINAL_CONTENT_TYPE");
    // An unset or empty FINAL_CONTENT_TYPE counts as a match. If it names another type, as when
    // PDF is written for a queue ending in PostScript, no digest is taken but the proof is still
    // owed.
    if (!m_owed || (type && *type && std::strcmp(type, contentType) != 0))
        return true;
    m_output = std::make_unique<OutputDigest>();
    if (!m_output->start()) {
        *error = tr("Can not hash the job's output: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_output.reset();
        return false;
    }
    return true;
}

bool ProofStep::endOutput(const JobProof& job, QString* error)
{
    if (!m_owed)
        return true;
    if (!passOutput(error))
        return false;
    // Marked as failed although the output went through, so a run that dies before finish() leaves
    // no "marked" line. The encoded line and its place are kept for finish() to find it again.
    JobProof failed = withOutput(job);
    failed.outcome = JobProof::Outcome::Failed;
    if (!failed.write(JobProof::directory(), m_key, error, &m_leftAt))
        return false;
    m_left = failed.encode(m_key);
    return true;
}

bool ProofStep::passOutput(QString* error)
{
    // Nothing was hashed, or an earlier call already ended it; finish() can therefore call this
    // again after endOutput().
    if (!m_output)
        return true;
    std::string failure;
    const bool passed = m_output->finish(&m_size, &m_digest, &failure);
    m_output.reset();
    if (!passed)
        *error = tr("Can not write the job: %1").arg(QString::fromLocal8Bit(failure.c_str()));
    return passed;
}

JobProof ProofStep::withOutput(JobProof job) const
{
    // An empty digest means the output wasn't hashed, and job keeps the size and digest it came
    // with.
    if (!m_digest.isEmpty()) {
        job.size = m_size;
        job.digest = m_digest;
    }
    return job;
}

bool ProofStep::finish(bool marked, JobProof job, QString* error)
{
    if (!m_owed)
        return true;
    QString why;
    passOutput(&why);
    job = withOutput(job);
    job.outcome = marked && why.isEmpty() ? JobProof::Outcome::Marked : JobProof::Outcome::Failed;
    QString written;
    // A line left as failed stays so unless the run was marked.
    const bool ok = m_left.isEmpty()
        ? job.write(JobProof::directory(), m_key, &written)
        : job.outcome == JobProof::Outcome::Failed
            || job.rewrite(JobProof::directory(), m_key, m_left, m_leftAt, &written);
    if (!ok && why.isEmpty())
        why = written;
    // A run that failed has said why already.
    if (!marked)
        return true;
    *error = why;
    return why.isEmpty();
}

void ProofStep::discard(const QByteArray& jobId)
{
    if (!m_owed)
        return;
    QString error;
    // Ends the hashing thread and restores standard output; a cancelled job has no use for the
    // reason.
    passOutput(&error);
    QList<QByteArray> lines;
    JobProof::take(JobProof::directory(), jobId, &lines, &error);
}
