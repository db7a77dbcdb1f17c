// Asking the scheduler for a job's document formats.
#include "schedulerjob.h"

#include <QCoreApplication>

#include <cups/cups.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Guard", text);
}

}  // namespace

bool isRawFormat(const QByteArray& format)
{
    // The comparison is exact and case-sensitive, and a null format, which CUPS returns for a
    // value that is not a string, matches neither name.
    return format == "application/vnd.cups-raw" || format == "raw";
}

// A failed call also leaves *raw false, so the caller must look at the return value before it
// takes false to mean that no document is raw.
bool askRawDocument(const QByteArray& jobId, bool* raw, QString* error)
{
    *raw = false;
    // Blocks for at most 30000 ms, so a scheduler that does not respond cannot hold the job
    // forever.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                30000, nullptr);
    if (!http) {
        *error = tr("The scheduler at %1 can not be asked about job %2: %3")
                     .arg(QString::fromUtf8(cupsServer()), QString::fromLatin1(jobId),
                          QString::fromUtf8(cupsLastErrorString()));
        return false;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + jobId;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const wanted[] = {"document-format", "document-format-supplied",
                                         "document-format-detected"};
    // The count 3 must match the entries of wanted.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  wanted);
    // cupsDoRequest frees the request, whatever the outcome, so only the response is deleted
    // below.
    ipp_t* response = cupsDoRequest(http, request, "/");
    // The successful IPP statuses are the lowest codes, up to this one; a null response counts as
    // no answer.
    const bool answered = response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    int formats = 0;
    // The scheduler lists each document's format under the same name.
    for (ipp_attribute_t* attribute = ippFirstAttribute(response); answered && attribute;
         attribute = ippNextAttribute(response)) {
        const char* name = ippGetName(attribute);
        if (!name || std::string(name).rfind("document-format", 0) != 0)
            continue;
        // One attribute can hold several values: application/pdf with application/vnd.cups-raw
        // gives two formats and sets *raw.
        for (int i = 0; i < ippGetCount(attribute); ++i) {
            ++formats;
            if (isRawFormat(ippGetString(attribute, i, nullptr)))
                *raw = true;
        }
    }
    // An answer without a single format is a failure too, otherwise it would pass for a job with
    // no raw document.
    if (!answered || formats == 0)
        *error = tr("The scheduler at %1 does not say the format of job %2: %3")
                     .arg(QString::fromUtf8(cupsServer()), QString::fromLatin1(jobId),
                          answered ? tr("no document format")
                                   : QString::fromUtf8(cupsLastErrorString()));
    ippDelete(response);
    httpClose(http);
    return answered && formats > 0;
}
