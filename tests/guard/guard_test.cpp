// The guard's decisions: each kind of job meets its verdict; the wrapped
// device's backend is found as CUPS would run it; the scheduler's settings
// are read as it reads them.
#include <gtest/gtest.h>

#include "guardeddevice.h"
#include "guardrun.h"
#include "schedulersettings.h"
#include "verdict.h"
#include "wrappedbackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Signs the proofs and is handed to judge to check them, except where a case signs with another
// key on purpose.
const QByteArray Key(32, 'k');
// The job the guard is asked about. received and run both start from it, so a proof belongs to the
// received job unless a case changes it.
const JobProof Job = JobProof::forJob("12", "1797431418", "1797431420", "urn:uuid:0c6f");

// What the guard received: documents, banner sheets included, one after the
// other.
ReceivedJob received(const QByteArray& bytes, int documents = 1,
                     const QByteArray& contentType = "application/postscript")
{
    ReceivedJob job;
    job.job = Job;
    job.contentType = contentType;
    job.size = bytes.size();
    job.documents = documents;
    // Hashes a stretch of the received bytes on request, which is how a proof's size and digest
    // can be checked document by document. The bytes are captured by value, since the argument is
    // often a temporary that is gone when judge calls this.
    job.digestOf = [bytes](qint64 offset, qint64 size) {
        StreamDigest digest;
        digest.add(bytes.constData() + offset, size_t(size));
        return digest.result();
    };
    return job;
}

// The line a run of the filter adds after it wrote bytes for a document.
QByteArray run(const QByteArray& bytes, int document = 1, bool digest = true)
{
    JobProof proof = Job;
    proof.document = document;
    // Without this the proof says that a document was marked, but not which bytes were written.
    // That is the state when other CUPS filters change the output afterwards.
    if (digest) {
        StreamDigest hash;
        hash.add(bytes.constData(), size_t(bytes.size()));
        proof.size = hash.size();
        proof.digest = hash.result();
    }
    return proof.encode(Key);
}

// Decodes a good proof, changes it and signs it again. The signature then fits the changed proof,
// so a refusal comes from the edited field and not from a broken signature. With another key the
// content stays good and only the signature is wrong.
QByteArray edited(const std::function<void(JobProof&)>& edit, const QByteArray& key = Key)
{
    JobProof proof;
    JobProof::decode(run("%!PS\n"), Key, &proof);
    edit(proof);
    return proof.encode(key);
}

TEST(Verdict, EachKindOfJob)
{
    using Action = Verdict::Action;
    using Lines = QList<QByteArray>;
    // Says whether proofs were there to take at all, apart from what their lines hold. A third
    // value, Error, stands for a failed attempt and must end in a refusal.
    const JobProof::Taken found = JobProof::Taken::Found;
    const JobProof::Taken missing = JobProof::Taken::Missing;
    const QByteArray first = "%!PS-Adobe-3.0\n%%Creator: sheetseal-filter\nshowpage\n";
    const QByteArray second = "%!PS-Adobe-3.0\n%%Creator: sheetseal-filter\n%%Pages: 2\n";
    // Lacks the Creator line, but the verdict rests on the proof: the marked text of the first
    // document is refused as well when it arrives as a raw job.
    const QByteArray raw = "%!PS\nshowpage\n";
    // Count and digest back each other up. A marked document followed by a raw one is refused by
    // the count, 2 documents against 1 line. If the count is not known (-1), the bytes left over
    // give it away. With neither a count nor a digest nothing is left to check, so that is refused
    // too. Lines of an earlier processing are passed over: alone they leave the job unmarked, and
    // beside a current line they do not add to the number in the message.
    const struct {
        const char* name;
        ReceivedJob job;
        JobProof::Taken taken;
        Lines lines;
        Action action;
        const char* message;
    } cases[] = {
        {"marked", received(first), found, {run(first)}, Action::Forward,
         "Job 12: every document marked by sheetseal-filter (1)"},
        {"two documents and a banner", received(first + second + first, 3), found,
         {run(first, 0), run(second, 1), run(first, 2)}, Action::Forward, "(3)"},
        {"CUPS filters after ours", received("raster", 2), found,
         {run(first, 1, false), run(second, 2, false)}, Action::Forward, "(2)"},
        {"documents not countable", received(first, -1), found, {run(first)}, Action::Forward,
         "(1)"},
        {"raw", received(raw, 1, "application/vnd.cups-raw"), missing, {}, Action::Refuse,
         "Refused: job 12 is a raw job, which a marked queue never prints"},
        {"no proof", received(raw), missing, {}, Action::Refuse,
         "Refused: job 12 was not marked by sheetseal-filter"},
        {"marked job's bytes replayed raw", received(first, 1, "application/vnd.cups-raw"),
         missing, {}, Action::Refuse, "is a raw job"},
        {"a raw document after a marked one", received(first + raw, 2), found, {run(first)},
         Action::Refuse, "Refused: job 12 has 2 documents, and sheetseal-filter marked 1 of them"},
        {"a raw document, CUPS filters after ours", received("raster", 2), found,
         {run(first, 1, false)}, Action::Refuse, "has 2 documents"},
        {"CUPS filters after ours, documents not countable", received("raster", -1), found,
         {run(first, 1, false)}, Action::Refuse,
         "Refused: the documents of job 12 can not be counted"},
        {"bytes of its own after ours", received(first + raw, -1), found, {run(first)},
         Action::Refuse,
         "Refused: what reached the device is not what sheetseal-filter wrote for job 12"},
        {"other bytes, same length", received(second), found, {run(first)}, Action::Refuse,
         "is not what sheetseal-filter wrote"},
        {"documents swapped", received(second + first, 2), found, {run(first), run(second)},
         Action::Refuse, "is not what sheetseal-filter wrote"},
        {"filter stopped before writing", received(""), missing, {}, Action::Discard,
         "Nothing to print for job 12"},
        {"filter stopped after writing", received(first), found,
         {edited([](JobProof& p) { p.outcome = JobProof::Outcome::Failed; })}, Action::Discard,
         "sheetseal-filter stopped job 12: nothing of it is printed"},
        {"another job's proof", received(first), found,
         {edited([](JobProof& p) { p.jobId = "11"; })}, Action::Refuse,
         "Refused: the proof of marking given with job 12 is another job's"},
        {"an earlier job of the same id", received(first), found,
         {edited([](JobProof& p) { p.uuid = "urn:uuid:0c70"; })}, Action::Refuse,
         "is another job's"},
        {"an earlier processing of the job only", received(first), found,
         {edited([](JobProof& p) { p.processing = "1797431419"; })}, Action::Refuse,
         "was not marked by sheetseal-filter"},
        {"an earlier processing and this one", received(first), found,
         {edited([](JobProof& p) { p.processing = "1797431419"; }), run(first)},
         Action::Forward, "(1)"},
        {"signed with another key", received(first), found,
         {edited([](JobProof&) {}, QByteArray(32, 'o'))}, Action::Refuse,
         "Refused: the proof of marking of job 12 is not signed with the site key"},
        {"damaged proof", received(first), found, {run(first), "sheetseal-proof 1"},
         Action::Refuse, "Refused: the proof of marking of job 12 is damaged"},
        {"proof that cannot be taken", received(first), JobProof::Taken::Error, {},
         Action::Refuse, "Refused: Can not take"},
    };
    for (const auto& c : cases) {
        const Verdict verdict =
            judge(c.job, c.taken, c.lines, QStringLiteral("Can not take the job's proof"), Key);
        EXPECT_EQ(verdict.action, c.action) << c.name;
        // The message only has to contain the text given, so a case can name just the part that
        // matters, such as the count of documents in parentheses.
        EXPECT_TRUE(verdict.message.contains(QString::fromUtf8(c.message)))
            << c.name << ": " << verdict.message.toStdString();
    }
}

TEST(Guard, SpooledDocumentsCounted)
{
    // Job 12 has the files d00012-001, d00012-002 and d00012-1000. Not counted are its control
    // file, the file with .tmp after the number, job 112's document, and the name with the job id
    // padded to six digits.
    QTemporaryDir spool;
    for (const char* name : {"c00012", "d00012-001", "d00012-002", "d00012-1000", "d00112-001",
                             "d00012-001.tmp", "d000012-001"})
        QFile(spool.filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(spooledDocuments(spool.path(), "12"), 3);
    EXPECT_EQ(spooledDocuments(spool.path(), "112"), 1);
    EXPECT_EQ(spooledDocuments(spool.path(), "7"), 0);
    // The id is padded to five digits, but a longer one is used whole, so job 123456 is found
    // under all six.
    QFile(spool.filePath("d123456-001")).open(QIODevice::WriteOnly);
    EXPECT_EQ(spooledDocuments(spool.path(), "123456"), 1);
    // A spool directory that can not be read gives -1, not 0. The guard must be able to tell a job
    // without documents from one it can not count.
    EXPECT_EQ(spooledDocuments(spool.filePath("none"), "12"), -1);
}

TEST(GuardedDevice, WrapAndUnwrap)
{
    EXPECT_EQ(GuardedDevice::wrap("socket://printer:9100"), "sheetseal:socket://printer:9100");
    EXPECT_EQ(GuardedDevice::unwrap("sheetseal:socket://printer:9100"), "socket://printer:9100");
    // An empty result means the device is not a wrapped one. The prefix counts only with its colon
    // right after it, so sheetsealx is not taken for it.
    EXPECT_EQ(GuardedDevice::unwrap("socket://printer:9100"), "");
    EXPECT_EQ(GuardedDevice::unwrap("sheetsealx:ipp://p"), "");
    EXPECT_EQ(GuardedDevice::schemeOf("ipps://p/ipp/print"), "ipps");
    // A scheme needs a colon but no slashes after it.
    EXPECT_EQ(GuardedDevice::schemeOf("capture:/tmp/out"), "capture");
    // No scheme comes from an empty text, nothing before the colon, a path without a colon, a
    // digit in front, or a slash or blank inside. The scheme becomes a file name in the backend
    // directory, so a slash must not get through.
    for (const char* none : {"", ":x", "/usr/lib/cups/backend/usb", "1usb:x", "us/b:x", "u b:x"})
        EXPECT_EQ(GuardedDevice::schemeOf(none), "") << none;
}

// The modes tried on CUPS 2.4: 0700, 0744 and 0750 ran as root; 0705 and 0755 as lp.
TEST(WrappedBackend, RunsAsRootAsCupsDecides)
{
    // The last digit decides in these cases. With 5, read and execute for others, the backend does
    // not run as root; with 0, 1 or 4 it does. The group's digit changes nothing: 0700 and 0750
    // agree, and so do 0705 and 0755.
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
                                     {"usb", 0700}, {"open", 0775}}) {
        const QString path = bin.filePath(QStringLiteral("backend/") + name);
        QFile(path).open(QIODevice::WriteOnly);
        // Sets the exact mode after the file exists, because the mode of a newly created file
        // depends on the umask.
        chmod(QFile::encodeName(path).constData(), mode);
    }
    // Makes find look in the temporary directory instead of the system's backends. The variable
    // belongs to the whole process, so it is unset at the end.
    setenv("CUPS_SERVERBIN", QFile::encodeName(bin.path()).constData(), 1);
    SchedulerSettings files;
    files.fileDevice = true;
    // Left at its defaults, with FileDevice off. Even so /dev/null may be written; another file
    // needs the setting.
    const SchedulerSettings noFiles;
    // An empty path is a device that is found but needs no program, because the guard writes to
    // the file named. The file URI may have one slash or three, but not a host. A device wrapped
    // twice or not at all is refused, and so is a scheme with path parts in it.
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
        // Its group may write it: the guard, as root, runs no such program.
        {"sheetseal:open://printer", noFiles, geteuid() == 0 ? nullptr : "/backend/open", false,
         ""},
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
        // The backend gets the URI without the prefix, and wrapping that again must give the
        // queue's device exactly.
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
        // The commented line is skipped, the directive is known in small letters too, and blanks
        // or a tab may stand around it. The last User has no value and must not wipe out cupsuser.
        file.write("# User root\nuser cupsuser\n  Group\tcupsgroup\nFileDevice Yes\nUser\n");
    }
    const SchedulerSettings read = SchedulerSettings::read(path);
    EXPECT_EQ(read.user, "cupsuser");
    EXPECT_EQ(read.group, "cupsgroup");
    EXPECT_TRUE(read.fileDevice);
    // A file that does not exist leaves the defaults: user and group lp, and no file devices.
    const SchedulerSettings missing = SchedulerSettings::read(dir.filePath("none"));
    EXPECT_EQ(missing.user, "lp");
    EXPECT_EQ(missing.group, "lp");
    EXPECT_FALSE(missing.fileDevice);

    // A number is taken as the id itself, so no account with that name has to exist.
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
    // A name the system does not know fails, instead of leaving some id in use, and the message
    // says which directive to look at.
    EXPECT_FALSE(unknown.ids(&uid, &gid, &error));
    EXPECT_EQ(error, "Unknown user no-such-user-here (User in cups-files.conf)");
}

}  // namespace
