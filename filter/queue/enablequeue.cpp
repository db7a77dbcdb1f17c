// sheetseal-enable-queue [--undo] QUEUE: puts sheetseal-filter into an
// existing queue's PPD, the guard backend in front of its device and the
// site's QueueTimeLimit on its jobs, on the server CUPS_SERVER names;
// --undo takes them out again. --make-key makes the site key the guard
// needs, where there is none.
#include "guardeddevice.h"
#include "messages.h"
#include "paths.h"
#include "queueppd.h"
#include "queuetime.h"
#include "siteconfig.h"
#include "sitekey.h"

#include <cups/adminutil.h>
#include <cups/cups.h>
#include <cups/ppd.h>

#include <grp.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

int fail(const QString& text)
{
    std::fprintf(stderr, "sheetseal-enable-queue: %s\n", text.toUtf8().constData());
    return 1;
}

void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
}

QString local(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// A temporary file removed with the object.
struct TemporaryFile {
    std::string path;
    ~TemporaryFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};

std::string printerUri(const char* queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue);
    return uri;
}

// The queue's default for a job's option to mark it by render marking.
const char RenderMarkingDefault[] = "sheetseal-marking-default";

// What a change of the queue touches, as the server shows it.
struct QueueState {
    std::string uri;  // the device URI; empty with cupsLastErrorString() on a failure
    QueueTime time;
    bool renderMarking = false;  // the queue's own default asks for it
};

const char CancelAfterDefault[] = "job-cancel-after-default";

// MaxJobTime of the server's cupsd.conf; unknown when the server does not
// give it this user.
std::optional<int> serverMaxJobTime(http_t* http)
{
    int count = 0;
    cups_option_t* settings = nullptr;
    if (!cupsAdminGetServerSettings(http, &count, &settings))
        return std::nullopt;
    const char* value = cupsGetOption("MaxJobTime", count, settings);
    const std::optional<int> seconds = value ? cupsTime(value) : CupsdMaxJobTime;
    cupsFreeOptions(count, settings);
    return seconds;
}

QueueState queueState(http_t* http, const char* queue)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).c_str());
    static const char* const wanted[] = {"device-uri", CancelAfterDefault, RenderMarkingDefault};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                  nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    QueueState state;
    if (const char* value =
            ippGetString(ippFindAttribute(response, "device-uri", IPP_TAG_URI), 0, nullptr))
        state.uri = value;
    state.time.shown =
        ippGetInteger(ippFindAttribute(response, CancelAfterDefault, IPP_TAG_INTEGER), 0);
    const char* marking =
        ippGetString(ippFindAttribute(response, RenderMarkingDefault, IPP_TAG_ZERO), 0, nullptr);
    state.renderMarking = marking && std::strcmp(marking, "render") == 0;
    ippDelete(response);
    return state;
}

// Gives the queue this device URI, PPD and time limit in one request;
// false with cupsLastErrorString().
bool modifyQueue(http_t* http, const char* queue, const std::string& uri,
                 const std::string& ppdPath, const QueueTimeChange& time)
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, uri.c_str());
    switch (time.action) {
    case QueueTimeChange::Action::Set:
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, CancelAfterDefault, time.seconds);
        break;
    case QueueTimeChange::Action::Remove:
        ippAddOutOfBand(request, IPP_TAG_PRINTER, IPP_TAG_DELETEATTR, CancelAfterDefault);
        break;
    case QueueTimeChange::Action::Keep:
        break;
    }
    ippDelete(cupsDoFileRequest(http, request, "/admin/", ppdPath.c_str()));
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

// The queue's PPD into a temporary file. cupsd writes the PPD of a queue
// made with lpadmin -m everywhere a moment after lpadmin returns: a queue
// that exists but has no PPD yet gets some seconds to have one.
bool fetchPpd(http_t* http, const char* queue, char* path, size_t size)
{
    for (int tries = 0;; ++tries) {
        time_t modified = 0;
        path[0] = '\0';
        const http_status_t status =
            cupsGetPPD3(http, queue, &modified, path, size);
        if (status == HTTP_STATUS_OK)
            return true;
        if (status != HTTP_STATUS_NOT_FOUND || tries == 50)
            return false;
        usleep(200 * 1000);
    }
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

// The server CUPS_SERVER names, as the CUPS clients spell it.
QString serverName()
{
    const char* server = cupsServer();
    return server[0] == '/' ? QString::fromUtf8(server)
                            : QStringLiteral("%1:%2").arg(QString::fromUtf8(server)).arg(ippPort());
}

// The line that says what became of the queue's time limit; empty when
// nothing did.
QString timeLine(const char* queue, const QueueTimeChange& change, const QueueTime& before)
{
    const QString name = QString::fromUtf8(queue);
    switch (change.action) {
    case QueueTimeChange::Action::Keep:
        return {};
    case QueueTimeChange::Action::Remove:
        return tr("Queue %1 has no time limit of its own again: its jobs are cancelled after "
                  "the server's MaxJobTime")
            .arg(name);
    case QueueTimeChange::Action::Set:
        break;
    }
    const std::optional<int> own = ownValue(before);
    return tr("Queue %1 cancels a job after %2 s (job-cancel-after-default; it was %3)")
        .arg(name)
        .arg(change.seconds)
        .arg(!own ? tr("the server's MaxJobTime") : *own == 0 ? tr("none") : tr("%1 s").arg(*own));
}

int run(http_t* http, const char* queue, bool undo)
{
    QueueState state = queueState(http, queue);
    const std::string& uri = state.uri;
    if (uri.empty())
        return fail(tr("Can not get the device of queue %1: %2")
                        .arg(QString::fromUtf8(queue),
                             cupsLastError() <= IPP_STATUS_OK_CONFLICTING
                                 ? tr("the server does not show it to this user")
                                 : lastError()));
    SiteConfig site;
    if (!undo) {
        // Behind a guard without a key the queue would hold every job.
        const SiteKey key = SiteKey::load();
        if (!key.isValid())
            return fail(tr("%1; without it the guard prints nothing, so queue %2 is left as it "
                           "was: make the key with sheetseal-enable-queue --make-key")
                            .arg(key.error(), QString::fromUtf8(queue)));
        QString error;
        QStringList warnings;
        if (!readSiteConfig(siteConfigPath(), site, error, warnings))
            return fail(tr("%1, so queue %2 is left as it was").arg(error, QString::fromUtf8(queue)));
    }
    char path[1024] = "";
    if (!fetchPpd(http, queue, path, sizeof path))
        return fail(tr("Can not get the PPD of queue %1: %2")
                        .arg(QString::fromUtf8(queue), lastError()));
    TemporaryFile original{path};
    std::string ppd;
    {
        std::ifstream in(original.path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ppd = text.str();
    }

    const std::optional<QueueTimeRecord> recorded = readQueueTimeRecord(ppd);
    // Render marking when the site file or the queue's own default asks for
    // it (a job may ask too, but the queue's lines are made once).
    const bool render = state.renderMarking || site.marking == SiteConfig::Marking::Render;
    const PpdChange change =
        undo ? disablePpd(ppd)
             : enablePpd(ppd, render ? QueueMarking::Render : QueueMarking::Stream);
    const bool guarded = GuardedDevice::isGuarded(uri.c_str());
    const std::string newUri =
        undo ? (guarded ? GuardedDevice::unwrap(uri.c_str()).toStdString() : uri)
             : (guarded ? uri : GuardedDevice::wrap(uri.c_str()).toStdString());
    if (change == PpdChange::Refused)
        return fail(tr("Queue %1 can not be marked: its printer takes neither PostScript nor "
                       "PDF but through the filters of its PPD")
                        .arg(QString::fromUtf8(queue)));
    QueueTimeChange time;
    if (undo) {
        time = timeOnUndo(state.time, recorded);
    } else {
        EnableTime enable = timeOnEnable(site.queueTimeLimit, state.time, recorded);
        if (enable.record && !recorded) {
            // Whether the value shown is the queue's own: asked only when it
            // is to be kept, since the server may want a password for it.
            state.time.serverMax = serverMaxJobTime(http);
            enable = timeOnEnable(site.queueTimeLimit, state.time, recorded);
        }
        time = enable.change;
        if (enable.record)
            writeQueueTimeRecord(ppd, *enable.record);
    }
    if (change == PpdChange::Unchanged && newUri == uri
        && time.action == QueueTimeChange::Action::Keep) {
        say((undo ? tr("Queue %1 does not use sheetseal-filter")
                  : tr("Queue %1 already uses sheetseal-filter"))
                .arg(QString::fromUtf8(queue)));
        return 0;
    }

    TemporaryFile changed{original.path + ".new"};
    if (!writeFile(changed.path, ppd))
        return fail(tr("Can not write %1").arg(local(changed.path)));
    if (!modifyQueue(http, queue, newUri, changed.path, time)) {
        const QString why = lastError();
        // The server may have taken the device or the time limit before it
        // refused the PPD.
        const QueueState now = queueState(http, queue);
        if ((now.uri != uri || now.time.shown != state.time.shown)
            && !modifyQueue(http, queue, uri, original.path,
                            time.action == QueueTimeChange::Action::Keep
                                ? time
                                : restoring(ownValue(state.time))))
            return fail(tr("Can not change queue %1: %2; nor restore it: %3: check it with "
                           "lpstat -v %1")
                            .arg(QString::fromUtf8(queue), why, lastError()));
        return fail(tr("Can not change queue %1 (it is left as it was): %2")
                        .arg(QString::fromUtf8(queue), why));
    }
    const QueueRoute route = queueRoute(ppd);
    say((undo && usesFilter(ppd)
             ? tr("Queue %1 is no longer guarded; its PPD keeps the sheetseal-filter line it "
                  "had before it was enabled; its device is %2")
         : undo ? tr("Queue %1 no longer marks its jobs; its device is %2")
              : route == QueueRoute::Pdf
              ? tr("Queue %1 now marks its jobs with sheetseal-filter, every job as PDF since its "
                   "printer takes PDF; its device %2 prints only what the filter marked")
              : route == QueueRoute::RenderedPostScript
              ? tr("Queue %1 now marks its jobs with sheetseal-filter by render marking, every "
                   "job as PDF written as PostScript for its printer; its device %2 prints only "
                   "what the filter marked")
              : tr("Queue %1 now marks its jobs with sheetseal-filter; its device %2 prints only "
                   "what the filter marked"))
            .arg(QString::fromUtf8(queue), local(undo ? newUri : uri)));
    if (const QString line = timeLine(queue, time, state.time); !line.isEmpty())
        say(line);
    return 0;
}

// The key's group: the suite's by its name, or the one given (a name or a
// number, as the package gives it for a root other than /).
int makeKey(const char* given)
{
    const QString file = SiteKey::path();
    const char* name = given ? given : SiteKey::Group;
    const struct group* entry = ::getgrnam(name);
    char* end = nullptr;
    const unsigned long number = std::strtoul(name, &end, 10);
    if (!entry && (end == name || *end))
        return fail(tr("Can not make the site key %1: there is no group %2 (make it with "
                       "addgroup --system %2)")
                        .arg(file, QString::fromUtf8(name)));
    QString error;
    switch (makeSiteKey(file, entry ? entry->gr_gid : gid_t(number), &error)) {
    case SiteKeyMade::Made:
        say(tr("Made the site key %1").arg(file));
        return 0;
    case SiteKeyMade::Kept:
        say(tr("The site key %1 is there already; it is kept as it is").arg(file));
        return 0;
    case SiteKeyMade::Refused:
        break;
    }
    return fail(error);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    installTranslator(&app, QStringLiteral("sheetseal-filter"), LumoTranslationsDir());
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--make-key") == 0)
        return makeKey(argc == 3 ? argv[2] : nullptr);
    const bool undo = argc == 3 && std::strcmp(argv[1], "--undo") == 0;
    if (argc != 2 + int(undo) || argv[argc - 1][0] == '-') {
        std::fprintf(stderr, "%s\n",
                     tr("Usage: sheetseal-enable-queue [--undo] QUEUE | --make-key [GROUP]")
                         .toUtf8()
                         .constData());
        return 1;
    }
    // Connected here, so that an unreachable server is named as such; the
    // first request's failure would read "Bad file descriptor".
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                0, nullptr);
    // libcups's own reason for a refused connection reads "Host is down".
    if (!http || httpReconnect2(http, 30000, nullptr) != 0) {
        httpClose(http);
        return fail(tr("No print server answers at %1 (the server CUPS_SERVER or client.conf "
                       "names)").arg(serverName()));
    }
    const int status = run(http, argv[argc - 1], undo);
    httpClose(http);
    return status;
}
