// The guard's decisions: each kind of job meets its verdict; the wrapped
// device's backend is found as CUPS would run it; the scheduler's settings
// are read as it reads them.
#include <gtest/gtest.h>

#include "guardeddevice.h"
#include "schedulersettings.h"
#include "verdict.h"
#include "wrappedbackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Key(32, 'k');

QByteArray digestOf(const QByteArray& bytes)
{
    StreamDigest digest;
    digest.add(bytes.constData(), size_t(bytes.size()));
    return digest.result();
}

ReceivedJob received(const QByteArray& bytes, const QByteArray& contentType = "application/postscript")
{
    ReceivedJob job;
    job.job = JobProof::forJob("12", "1797431418", "urn:uuid:0c6f");
    job.contentType = contentType;
    job.size = bytes.size();
    job.digest = digestOf(bytes);
    return job;
}

// The proof the filter writes for job 12 after it wrote bytes.
JobProof proofOf(const QByteArray& bytes)
{
    JobProof proof = JobProof::forJob("12", "1797431418", "urn:uuid:0c6f");
    proof.document = 1;
    proof.digest = digestOf(bytes);
    return proof;
}

TEST(Verdict, EachKindOfJob)
{
    using Action = Verdict::Action;
    const QByteArray marked = "%!PS-Adobe-3.0\n%%Creator: sheetseal-filter\nshowpage\n";
    JobProof noDigest = proofOf(marked);
    noDigest.digest.clear();
    JobProof failed = proofOf(marked);
    failed.outcome = JobProof::Outcome::Failed;
    JobProof otherJob = proofOf(marked);
    otherJob.jobId = "11";
    JobProof otherUuid = proofOf(marked);
    otherUuid.uuid = "urn:uuid:0c70";
    const QByteArray missing;
    const struct {
        const char* name;
        ReceivedJob job;
        JobProof::Taken taken;
        QByteArray line;
        Action action;
        const char* message;
    } cases[] = {
        {"marked", received(marked), JobProof::Taken::Found, proofOf(marked).encode(Key),
         Action::Forward, "Job 12, document 1: marked by sheetseal-filter"},
        {"marked, CUPS filters after ours", received("raster"), JobProof::Taken::Found,
         noDigest.encode(Key), Action::Forward, "Job 12, document 1: marked"},
        {"raw", received("%!PS\nshowpage\n", "application/vnd.cups-raw"),
         JobProof::Taken::Missing, missing, Action::Refuse,
         "Refused: job 12 is a raw job, which a marked queue never prints"},
        {"no proof", received("%!PS\nshowpage\n"), JobProof::Taken::Missing, missing,
         Action::Refuse, "Refused: job 12 was not marked by sheetseal-filter"},
        {"filter stopped before writing", received(""), JobProof::Taken::Missing, missing,
         Action::Discard, "Nothing to print for job 12"},
        {"filter stopped after writing", received(marked), JobProof::Taken::Found,
         failed.encode(Key), Action::Discard, "sheetseal-filter stopped job 12"},
        {"marked job's bytes replayed raw", received(marked, "application/vnd.cups-raw"),
         JobProof::Taken::Missing, missing, Action::Refuse, "is a raw job"},
        {"another job's proof", received(marked), JobProof::Taken::Found,
         otherJob.encode(Key), Action::Refuse,
         "Refused: the proof of marking given with job 12 is another job's"},
        {"an earlier job of the same id", received(marked), JobProof::Taken::Found,
         otherUuid.encode(Key), Action::Refuse, "is another job's"},
        {"other bytes than the filter's", received(marked + "showpage\n"),
         JobProof::Taken::Found, proofOf(marked).encode(Key), Action::Refuse,
         "Refused: what reached the device is not what sheetseal-filter wrote for job 12"},
        {"signed with another key", received(marked), JobProof::Taken::Found,
         proofOf(marked).encode(QByteArray(32, 'o')), Action::Refuse,
         "Refused: the proof of marking of job 12 is not signed with the site key"},
        {"damaged proof", received(marked), JobProof::Taken::Found, "sheetseal-proof 1\n",
         Action::Refuse, "Refused: the proof of marking of job 12 is damaged"},
        {"proof that cannot be taken", received(marked), JobProof::Taken::Error, missing,
         Action::Refuse, "Refused: Can not take"},
    };
    for (const auto& c : cases) {
        const Verdict verdict =
            judge(c.job, c.taken, c.line, QStringLiteral("Can not take the job's proof"), Key);
        EXPECT_EQ(verdict.action, c.action) << c.name;
        EXPECT_TRUE(verdict.message.contains(QString::fromUtf8(c.message)))
            << c.name << ": " << verdict.message.toStdString();
    }
}

TEST(GuardedDevice, WrapAndUnwrap)
{
    EXPECT_EQ(GuardedDevice::wrap("socket://printer:9100"), "sheetseal:socket://printer:9100");
    EXPECT_EQ(GuardedDevice::unwrap("sheetseal:socket://printer:9100"), "socket://printer:9100");
    EXPECT_EQ(GuardedDevice::unwrap("socket://printer:9100"), "");
    EXPECT_EQ(GuardedDevice::unwrap("sheetsealx:ipp://p"), "");
    EXPECT_EQ(GuardedDevice::schemeOf("ipps://p/ipp/print"), "ipps");
    EXPECT_EQ(GuardedDevice::schemeOf("capture:/tmp/out"), "capture");
    for (const char* none : {"", ":x", "/usr/lib/cups/backend/usb", "1usb:x", "us/b:x", "u b:x"})
        EXPECT_EQ(GuardedDevice::schemeOf(none), "") << none;
}

// The modes tried on CUPS 2.4: 0700, 0744 and 0750 ran as root; 0705 and 0755 as lp.
TEST(WrappedBackend, RunsAsRootAsCupsDecides)
{
    const struct {
        unsigned mode;
        bool root;
    } cases[] = {{0700, true}, {0744, true}, {0750, true}, {0711, true},
                 {0705, false}, {0755, false}, {0555, false}};
    for (const auto& c : cases)
        EXPECT_EQ(backendRunsAsRoot(c.mode), c.root) << std::oct << c.mode;
}

TEST(WrappedBackend, Find)
{
    QTemporaryDir bin;
    QDir().mkpath(bin.filePath("backend"));
    for (const auto& [name, mode] : {std::pair<const char*, int>{"socket", 0755},
                                     {"usb", 0700}}) {
        const QString path = bin.filePath(QStringLiteral("backend/") + name);
        QFile(path).open(QIODevice::WriteOnly);
        chmod(QFile::encodeName(path).constData(), mode);
    }
    setenv("CUPS_SERVERBIN", QFile::encodeName(bin.path()).constData(), 1);
    SchedulerSettings files;
    files.fileDevice = true;
    const SchedulerSettings noFiles;
    const struct {
        const char* uri;
        const SchedulerSettings& settings;
        const char* path;  // nullptr: refused
        bool root;
        const char* file;
    } cases[] = {
        {"sheetseal:socket://printer:9100", noFiles, "/backend/socket", false, ""},
        {"sheetseal:usb://Make/Model?serial=1", noFiles, "/backend/usb", true, ""},
        {"sheetseal:lpd://printer/queue", noFiles, nullptr, false, ""},
        {"sheetseal:sheetseal:socket://printer", noFiles, nullptr, false, ""},
        {"sheetseal:../../bin/sh:x", noFiles, nullptr, false, ""},
        {"socket://printer:9100", noFiles, nullptr, false, ""},
        {"sheetseal:file:///dev/null", noFiles, "", false, "/dev/null"},
        {"sheetseal:file:///tmp/out.prn", noFiles, nullptr, false, ""},
        {"sheetseal:file:///tmp/out.prn", files, "", false, "/tmp/out.prn"},
        {"sheetseal:file:/tmp/out.prn", files, "", false, "/tmp/out.prn"},
        {"sheetseal:file://elsewhere/tmp/out.prn", files, nullptr, false, ""},
    };
    for (const auto& c : cases) {
        WrappedBackend backend;
        QString error;
        const bool found = WrappedBackend::find(c.uri, c.settings, &backend, &error);
        ASSERT_EQ(found, c.path != nullptr) << c.uri << ": " << error.toStdString();
        if (!found) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(backend.path, *c.path ? bin.path() + QString::fromUtf8(c.path) : QString())
            << c.uri;
        EXPECT_EQ(backend.asRoot, c.root) << c.uri;
        EXPECT_EQ(backend.file, QString::fromUtf8(c.file)) << c.uri;
        EXPECT_EQ(GuardedDevice::wrap(backend.uri), c.uri);
    }
    unsetenv("CUPS_SERVERBIN");
}

TEST(SchedulerSettings, ReadAsTheSchedulerDoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cups-files.conf");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("# User root\nuser cupsuser\n  Group\tcupsgroup\nFileDevice Yes\nUser\n");
    }
    const SchedulerSettings read = SchedulerSettings::read(path);
    EXPECT_EQ(read.user, "cupsuser");
    EXPECT_EQ(read.group, "cupsgroup");
    EXPECT_TRUE(read.fileDevice);
    const SchedulerSettings missing = SchedulerSettings::read(dir.filePath("none"));
    EXPECT_EQ(missing.user, "lp");
    EXPECT_EQ(missing.group, "lp");
    EXPECT_FALSE(missing.fileDevice);

    SchedulerSettings numbers;
    numbers.user = "7";
    numbers.group = "7";
    uid_t uid = 0;
    gid_t gid = 0;
    QString error;
    ASSERT_TRUE(numbers.ids(&uid, &gid, &error));
    EXPECT_EQ(uid, 7u);
    EXPECT_EQ(gid, 7u);
    SchedulerSettings unknown;
    unknown.user = "no-such-user-here";
    EXPECT_FALSE(unknown.ids(&uid, &gid, &error));
    EXPECT_EQ(error, "Unknown user no-such-user-here (User in cups-files.conf)");
}

}  // namespace
