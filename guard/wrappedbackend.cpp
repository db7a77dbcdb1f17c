// Finding and running the backend of the device a guarded queue wraps.
#include "wrappedbackend.h"

#include "descriptors.h"
#include "guardeddevice.h"

#include <QCoreApplication>
#include <QFile>

#include <cups/http.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Resolves a guarded URI to either a backend program or a plain file, then hands the job to it.
// find() comes first and fills the object: a file device sets file and leaves path alone, any
// other scheme sets path and asRoot. The caller then uses exec() for a backend or writeFile() for
// a file. Both go through becomeSchedulerUser() where root is not wanted, and that change holds
// for the rest of the process. Failures come back as one translated line.
QString tr(const char* text)
{
    return QCoreApplication::translate("WrappedBackend", text);
}

QString local(const QByteArray& text)
{
    return QString::fromUtf8(text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString serverBin()
{
    const char* value = std::getenv("CUPS_SERVERBIN");
    // An empty CUPS_SERVERBIN counts as unset; otherwise backends would be looked up under
    // /backend.
    return QFile::decodeName(value && *value ? value : "/usr/lib/cups");
}

// Takes the scheduler's user and group, as CUPS does for a backend that
// needs no root; nothing to do when the guard itself is not root.
bool becomeSchedulerUser(const SchedulerSettings& settings, QString* error)
{
    if (geteuid() != 0)
        return true;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!settings.ids(&uid, &gid, error))
        return false;
    // The order matters: once setuid() has given up root, the groups can no longer be changed.
    // setgroups() replaces the supplementary groups inherited from root with the one group, and
    // the ids are read back to confirm the change took hold.
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || getuid() != uid
        || geteuid() != uid) {
        *error = tr("Can not run as user %1: %2").arg(settings.user, systemError(errno));
        return false;
    }
    return true;
}

}  // namespace

bool backendRunsAsRoot(unsigned mode)
{
    // Both bits must be set for others to avoid root: mode 0755 gives false, while 0700 and 0744
    // give true, the latter because execute is missing.
    return (mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH);
}

bool WrappedBackend::find(const QByteArray& deviceUri, const SchedulerSettings& settings,
                          WrappedBackend* backend, QString* error)
{
    backend->uri = GuardedDevice::unwrap(deviceUri);
    backend->scheme = GuardedDevice::schemeOf(backend->uri);
    // The guard's own scheme is refused too, since a URI wrapped twice would make the guard start
    // itself.
    if (backend->scheme.isEmpty() || backend->scheme == GuardedDevice::Scheme) {
        *error = tr("The device URI %1 wraps no device: give it as %2:URI")
                     .arg(local(deviceUri), QLatin1String(GuardedDevice::Scheme));
        return false;
    }
    if (backend->scheme == "file") {
        char scheme[32], user[256], host[256], resource[1024];
        int port = 0;
        // Splitting also decodes percent escapes in the resource, so the path compared and opened
        // later is the real one. Only an empty host or "localhost" passes, as the file must be on
        // this machine.
        if (httpSeparateURI(HTTP_URI_CODING_ALL, backend->uri.constData(), scheme, sizeof scheme,
                            user, sizeof user, host, sizeof host, &port, resource,
                            sizeof resource) < HTTP_URI_STATUS_OK
            || (*host && std::strcmp(host, "localhost") != 0) || resource[0] != '/') {
            *error = tr("The device URI %1 names no file").arg(local(backend->uri));
            return false;
        }
        backend->file = QFile::decodeName(resource);
        // The scheduler checks this when the URI is set; it cannot see a wrapped one.
        if (!settings.fileDevice && backend->file != QLatin1String("/dev/null")) {
            *error = tr("File devices are not allowed (FileDevice in cups-files.conf): %1")
                         .arg(local(backend->uri));
            return false;
        }
        return true;
    }
    backend->path = serverBin() + QStringLiteral("/backend/") + local(backend->scheme);
    struct stat info;
    // stat() follows symbolic links, so the type, owner and mode checked here and below are those
    // of the target.
    if (::stat(QFile::encodeName(backend->path).constData(), &info) != 0
        || !S_ISREG(info.st_mode)) {
        *error = tr("No backend %1 for the device URI %2")
                     .arg(backend->path, local(backend->uri));
        return false;
    }
    // What CUPS demands of a program it starts as root.
    if (geteuid() == 0 && (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)))) {
        *error = tr("The backend %1 has insecure permissions: it must be root's and writable "
                    "by root only").arg(backend->path);
        return false;
    }
    backend->asRoot = backendRunsAsRoot(info.st_mode);
    return true;
}

QString WrappedBackend::exec(int argc, char** argv, int input,
                             const SchedulerSettings& settings) const
{
    // CUPS gives argv[0] the URI without its password: keep that one.
    QByteArray argv0 = GuardedDevice::unwrap(argv[0]);
    if (argv0.isEmpty())
        argv0 = scheme + ':';
    std::vector<char*> arguments = {argv0.data()};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    // The job holds every copy the filter made: a backend that asks its
    // printer for copies (ipp, for PDF) must ask for one.
    char one[] = "1";
    if (argc > 4)
        arguments[4] = one;
    arguments.push_back(nullptr);
    QString error;
    if (argc == 6 && ::dup2(input, STDIN_FILENO) < 0)
        return tr("Can not read the job: %1").arg(systemError(errno));
    if (!asRoot && !becomeSchedulerUser(settings, &error))
        return error;
    // Where CUPS itself runs as root, only a wrong mode of the guard's own file
    // leaves it without root.
    struct stat self;
    if (asRoot && geteuid() != 0 && ::stat("/proc/self/exe", &self) == 0
        && !backendRunsAsRoot(self.st_mode))
        std::fprintf(stderr, "WARNING: %s\n",
                     tr("The backend %1 needs root, but the guard runs as user %2: install "
                        "the guard with mode 0700")
                         .arg(path).arg(geteuid()).toUtf8().constData());
    ::setenv("DEVICE_URI", uri.constData(), 1);
    ::execv(QFile::encodeName(path).constData(), arguments.data());
    return tr("Can not run the backend %1: %2").arg(path, systemError(errno));
}

bool WrappedBackend::writeFile(int input, const SchedulerSettings& settings,
                               QString* error) const
{
    if (!becomeSchedulerUser(settings, error))
        return false;
    const int to = openFile(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC);
    int failure = to < 0 ? errno : 0;
    static char buffer[1 << 16];
    while (!failure) {
        const ssize_t got = readSome(input, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 || !writeAll(to, buffer, size_t(got)))
            failure = errno;
    }
    if (to >= 0 && ::close(to) != 0 && !failure)
        failure = errno;
    if (failure) {
        *error = tr("Can not write %1: %2").arg(file, systemError(failure));
        return false;
    }
    return true;
}
