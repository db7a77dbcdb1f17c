// The guard backend of a marked queue: keeps the job whole, checks our
// filter's proof for it, and runs the wrapped device's backend or refuses.
#include "guardrun.h"

#include "guardeddevice.h"
#include "jobinput.h"
#include "jobproof.h"
#include "messages.h"
#include "schedulerjob.h"
#include "schedulersettings.h"
#include "sitekey.h"
#include "verdict.h"
#include "wrappedbackend.h"

#include <QCoreApplication>
#include <QFile>

#include <cups/backend.h>
#include <cups/cups.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Guard", text);
}

// A fault of the server, not of the job: the queue's error policy decides
// (by default the queue stops and keeps the job for when it is mended).
int serverFault(const QString& text)
{
    cupsMessage("ERROR", text);
    return CUPS_BACKEND_FAILED;
}

// Parses the whole options string on every call and returns a copy of one value, taken before
// cupsFreeOptions releases the memory that cupsGetOption points into. An option the job does not
// carry comes back as an empty array.
QByteArray option(const char* options, const char* name)
{
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options, 0, &parsed);
    const QByteArray value = cupsGetOption(name, count, parsed);
    cupsFreeOptions(count, parsed);
    return value;
}

}  // namespace

int spooledDocuments(const QString& requestRoot, const QByteArray& jobId)
{
    // The id becomes part of a file name prefix below, so anything that is not a job id ends here
    // with -1, the same answer as for a spool that cannot be opened.
    if (!JobProof::isJobId(jobId))
        return -1;
    DIR* dir = opendir(QFile::encodeName(requestRoot).constData());
    if (!dir)
        return -1;
    // d%05d-%03d, as the scheduler names them.
    const QByteArray prefix = "d" + jobId.rightJustified(5, '0') + '-';
    // Job 42 gives the prefix d00042- and job 123456 gives d123456-, since rightJustified pads but
    // does not cut. The closing dash keeps job 12345 from matching the files of job 123456.
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const char* number = name + prefix.size();
        const size_t digits = std::strspn(number, "0123456789");
        // Three digits are the least, not the exact width: %03d prints document 1000 with four.
        // The name must end right after them, so d00042-001.tmp is not counted.
        if (digits >= 3 && number[digits] == '\0')
            ++count;
    }
    closedir(dir);
    return count;
}

int runGuard(int argc, char** argv)
{
    if (argc == 1) {
        // Device discovery.
        std::printf("direct %s \"Unknown\" \"%s\"\n", GuardedDevice::Scheme,
                    "Marked queue guard (sheetseal:URI of the device)");
        return 0;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "%s\n",
                     tr("Usage: %1 job-id user title copies options [file]")
                         .arg(QLatin1String(GuardedDevice::Scheme)).toUtf8().constData());
        return CUPS_BACKEND_FAILED;
    }

    const SchedulerSettings settings = SchedulerSettings::read();
    WrappedBackend backend;
    QString error;
    const char* deviceUri = std::getenv("DEVICE_URI");
    if (!WrappedBackend::find(deviceUri ? deviceUri : "", settings, &backend, &error))
        return serverFault(error);
    const SiteKey key = SiteKey::load();
    if (!key.isValid())
        return serverFault(key.error());

    JobInput input;
    if (argc == 7 ? !input.readFile(QString::fromLocal8Bit(argv[6]), &error)
                  : !input.spool(STDIN_FILENO, JobProof::directory(), &error))
        return serverFault(error);

    ReceivedJob received;
    received.job =
        JobProof::forJob(argv[1], option(argv[5], "time-at-creation"),
                         option(argv[5], "time-at-processing"), option(argv[5], "job-uuid"));
    const char* contentType = std::getenv("CONTENT_TYPE");
    received.contentType = contentType ? contentType : "";
    received.size = input.size();
    const char* requestRoot = std::getenv("CUPS_REQUESTROOT");
    received.documents = spooledDocuments(
        QFile::decodeName(requestRoot && *requestRoot ? requestRoot : "/var/spool/cups"),
        argv[1]);
    received.digestOf = [&input](qint64 offset, qint64 size) {
        return input.digestOf(offset, size);
    };
    QList<QByteArray> lines;
    const JobProof::Taken taken = JobProof::take(JobProof::directory(), argv[1], &lines, &error);
    const Verdict verdict = judge(received, taken, lines, error, key.bytes());
    switch (verdict.action) {
    case Verdict::Action::Refuse:
        cupsMessage("ERROR", verdict.message);
        // The job ends canceled and the queue goes on; it is never retried.
        return CUPS_BACKEND_CANCEL;
    case Verdict::Action::Discard:
        cupsMessage("DEBUG", verdict.message);
        return CUPS_BACKEND_OK;
    case Verdict::Action::Forward:
        break;
    }
    // Admitted by its proof. A proof can be forged by whoever got the key; the scheduler's word
    // that a document went unfiltered cannot. A scheduler that does not
    // answer is a fault of the server: nothing prints, and the job waits
    // for it to be mended.
    bool raw = false;
    if (!askRawDocument(argv[1], &raw, &error))
        return serverFault(error);
    if (raw) {
        cupsMessage("ERROR", tr("Refused: job %1 holds a raw document, which a marked queue "
                                "never prints, whatever proof it has")
                                 .arg(QString::fromLocal8Bit(argv[1])));
        return CUPS_BACKEND_CANCEL;
    }
    cupsMessage("DEBUG", verdict.message);
    if (!backend.file.isEmpty())
        return backend.writeFile(input.descriptor(), settings, &error) ? CUPS_BACKEND_OK
                                                                      : serverFault(error);
    return serverFault(backend.exec(argc, argv, input.descriptor(), settings));
}
