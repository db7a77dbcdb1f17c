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

bool ProofStep::finish(bool marked, JobProof job, QString* error)
{
    if (!m_owed)
        return true;
    QString why;
    if (m_output) {
        std::string failure;
        if (!m_output->finish(&job.size, &job.digest, &failure))
            why = tr("Can not write the job: %1").arg(QString::fromLocal8Bit(failure.c_str()));
        m_output.reset();
    }
    job.outcome = marked && why.isEmpty() ? JobProof::Outcome::Marked : JobProof::Outcome::Failed;
    QString written;
    if (!job.write(JobProof::directory(), m_key, &written) && why.isEmpty())
        why = written;
    // A run that failed has said why already.
    if (!marked)
        return true;
    *error = why;
    return why.isEmpty();
}
