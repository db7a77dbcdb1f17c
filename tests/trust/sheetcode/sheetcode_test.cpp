// The site key file and the sheet-code codec: which key files are refused,
// which are made or kept, and that a token verifies only as it was made, with
// the key that made it.
#include <gtest/gtest.h>

#include "sheetcode.h"
#include "sitekey.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exactly the 32 bytes a key file must hold. The file tests cut or lengthen it, and the codec
// tests sign with it.
const QByteArray key = QByteArray("0123456789abcdef0123456789abcdef");
// Any group will do: the suite's is made by the package.
const gid_t KeyGroup = 65534;

// Derives the job's identity from its attributes with fromAttributes() instead of filling it in by
// hand, so the tokens below also depend on which attributes that function counts.
SheetCode sheet(quint64 copy, quint64 page, const QMap<QString, QString>& job)
{
    SheetCode code;
    code.job = JobIdentity::fromAttributes(job);
    code.copy = copy;
    code.page = page;
    return code;
}

// Carries printer and creation time beside the uuid, so the tests can show that the uuid takes
// their place in the identity.
const QMap<QString, QString> withUuid = {
    {"job-uuid", "urn:uuid:6c1b2a4e-93f1-3d2b-5a7e-0f44c1d2e3a9"},
    {"job-id", "4711"},
    {"PRINTER", "office"},
    {"time-at-creation", "1700000000"}};
// The same job without its uuid: here printer and creation time tell it from another job with the
// same id.
const QMap<QString, QString> withoutUuid = {
    {"job-id", "4711"}, {"PRINTER", "office"}, {"time-at-creation", "1700000000"}};

bool sameSheet(const SheetCode& a, const SheetCode& b)
{
    return a.job == b.job && a.copy == b.copy && a.page == b.page;
}

TEST(SiteKey, Files)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheetseal.key");
    // All cases use one path, one after another. The directory, the FIFO and the link have modes
    // closed to other users, so their refusal must come from the kind of file and not from its
    // mode.
    const struct {
        const char* name;
        int size;  // -1: no file; -2: a directory; -3: a FIFO; -4: a link to a good key
        int mode;
        const char* error;  // nullptr: the key is read
    } cases[] = {
        {"the package's key", 32, 0640, nullptr},
        {"owner only", 32, 0600, nullptr},
        {"missing", -1, 0, "Can not read the site key %1: No such file or directory"},
        {"empty", 0, 0640, "The site key %1 holds 0 bytes instead of 32"},
        {"one short", 31, 0640, "The site key %1 holds 31 bytes instead of 32"},
        {"a line end too many", 33, 0640, "The site key %1 holds 33 bytes instead of 32"},
        {"readable by all", 32, 0644,
         "The site key %1 is open to every user (mode 0644): allow its owner and group only"},
        {"writable by all", 32, 0662,
         "The site key %1 is open to every user (mode 0662): allow its owner and group only"},
        {"a directory", -2, 0750, "The site key %1 is not a regular file"},
        {"a FIFO, which must not hang the job", -3, 0640, "The site key %1 is not a regular file"},
        // Its mode would say nothing of who may replace the file it names.
        {"a link to a good key", -4, 0640,
         "The site key %1 is a symbolic link, not the key file itself"},
    };
    const QString target = dir.filePath("elsewhere.key");
    for (const auto& c : cases) {
        // Clears what the case before left. QFile::remove() takes files, links and FIFOs but no
        // directory, so the directory needs the recursive removal; as a link is gone by then, that
        // removal cannot reach through one.
        QFile::remove(path);
        QFile::remove(target);
        QDir(path).removeRecursively();
        if (c.size == -4) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(key);
            ASSERT_TRUE(QFile::link(target, path));
        } else if (c.size >= 0) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Makes a file of exactly c.size bytes: 31 gives the key less its last byte, 33 the
            // whole key and one line end, 0 an empty file. The file is closed at the end of this
            // branch, so the bytes are on disk before the key is loaded.
            file.write(key.left(c.size) + QByteArray(qMax(0, c.size - key.size()), '\n'));
        } else if (c.size == -2) {
            QDir().mkdir(path);
        } else if (c.size == -3) {
            ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0640), 0);
        }
        // Sets the mode after creation, because the umask would otherwise take bits away from it:
        // under umask 022, a file asked for with 0662 would get 0640. Only the case without a file
        // has nothing to change.
        if (c.size != -1)
            ::chmod(QFile::encodeName(c.size == -4 ? target : path).constData(), mode_t(c.mode));
        const SiteKey read = SiteKey::load(path);
        if (c.error) {
            EXPECT_FALSE(read.isValid()) << c.name;
            EXPECT_EQ(read.error(), QString(c.error).arg(path)) << c.name;
        } else {
            EXPECT_TRUE(read.isValid()) << c.name << ": " << read.error().toStdString();
            EXPECT_EQ(read.bytes(), key) << c.name;
        }
    }
}

TEST(SiteKey, IsMadeOnlyWhereThereIsNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheetseal.key");
    // Ends each refusal to replace something that is already there. Such a file is never
    // overwritten, even when it cannot serve as a key, since a new key would make sheets already
    // printed fail to verify.
    const QString kept = "; it is left as it is, since the sheets printed with it verify with it "
                         "only: remove it to make a new one";
    const struct {
        const char* name;
        const char* there;  // nullptr: nothing; "->name": a link to it
        SiteKeyMade made;
        QString error;
    } cases[] = {
        {"none there", nullptr, SiteKeyMade::Made, {}},
        {"a good key", "0123456789abcdef0123456789abcdef", SiteKeyMade::Kept, {}},
        {"a key one short", "0123456789abcdef0123456789abcde", SiteKeyMade::Refused,
         "The site key %1 holds 31 bytes instead of 32" + kept},
        {"a link to a good key", "->good.key", SiteKeyMade::Refused,
         "The site key %1 is a symbolic link, not the key file itself" + kept},
        // Written through, it would make a key wherever the link points.
        {"a link to nothing", "->nothing.key", SiteKeyMade::Refused,
         "The site key %1 is a symbolic link, not the key file itself" + kept},
    };
    // The target of the "->good.key" case. It is made once, before the loop, and must survive all
    // cases; its bytes are compared at the end.
    QFile good(dir.filePath("good.key"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(key);
    good.close();
    ::chmod(QFile::encodeName(good.fileName()).constData(), 0640);
    for (const auto& c : cases) {
        // Removes the link itself, not the file it points to, so good.key stays for the cases that
        // follow.
        QFile::remove(path);
        const QByteArray there = c.there ? QByteArray(c.there) : QByteArray();
        // "->good.key" becomes a link to good.key in the test's directory. "->nothing.key" names a
        // file that is never made, so that link dangles.
        if (there.startsWith("->")) {
            ASSERT_TRUE(QFile::link(dir.filePath(QString::fromLatin1(there.mid(2))), path));
        } else if (c.there) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(there);
            file.close();
            ::chmod(QFile::encodeName(path).constData(), 0640);
        }
        // Taken once the case's own file is in place. QDir::System is needed for the dangling
        // link, which QDir::Files alone leaves out.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::System);
        const QFileInfo link(path);
        QString error;
        const SiteKeyMade made = makeSiteKey(path, KeyGroup, &error);
        // Handing the key to root takes root's rights, so under another user the case that would
        // make a key expects a refusal instead. The remaining cases expect the same result for
        // every user.
        if (c.made == SiteKeyMade::Made && ::geteuid() != 0) {
            // The key is root's: made by the package, or an administrator.
            EXPECT_EQ(made, SiteKeyMade::Refused) << c.name;
            EXPECT_EQ(error, QString("Can not make the site key %1: Operation not permitted")
                                 .arg(path)) << c.name;
        } else {
            EXPECT_EQ(made, c.made) << c.name << ": " << error.toStdString();
            EXPECT_EQ(error, c.error.isEmpty() ? QString() : c.error.arg(path)) << c.name;
        }
        QStringList after = QDir(dir.path()).entryList(QDir::Files | QDir::System);
        if (made == SiteKeyMade::Made) {
            struct stat st;
            // lstat() and not stat(), so a link to a regular file would not pass for the key
            // itself.
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
            // The mask 07777 also covers the setuid, setgid and sticky bits. The mode must be
            // exactly 0640 whatever the umask, as SiteKey::load() refuses a key open to other
            // users.
            EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
            EXPECT_EQ(st.st_uid, 0u) << c.name;
            EXPECT_EQ(st.st_gid, KeyGroup) << c.name;
            // The key just made must pass the loader's own checks, or the package would install
            // one that no job can use.
            const SiteKey read = SiteKey::load(path);
            EXPECT_TRUE(read.isValid()) << c.name;
            EXPECT_NE(read.bytes(), QByteArray(SiteKey::Size, '\0')) << c.name;
            // The new key is the one name that may be added; without it, the listing must equal
            // the one from before.
            after.removeOne("sheetseal.key");
        } else {
            // Untouched: the same file, or the same link to the same thing.
            EXPECT_EQ(QFileInfo(path).symLinkTarget(), link.symLinkTarget()) << c.name;
            if (c.there && !there.startsWith("->")) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), there) << c.name;
            }
        }
        // No temporary file left behind, nor a key where a link points.
        EXPECT_EQ(after, before) << c.name;
    }
    QString error;
    // The directory is missing and must not be made on the way. This fails before any change of
    // owner, so the message is the same for root and for other users.
    const QString nowhere = dir.filePath("missing/sheetseal.key");
    EXPECT_EQ(makeSiteKey(nowhere, KeyGroup, &error), SiteKeyMade::Refused);
    EXPECT_EQ(error, QString("Can not make the site key %1: No such file or directory").arg(nowhere));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    EXPECT_EQ(good.readAll(), key);
}

TEST(SiteKey, LivesInTheServerRoot)
{
    // Both calls run in one process, so path() has to read the variable each time; a remembered
    // value would fail the second check.
    qputenv("CUPS_SERVERROOT", "/srv/print/etc");
    EXPECT_EQ(SiteKey::path(), "/srv/print/etc/sheetseal.key");
    qunsetenv("CUPS_SERVERROOT");
    EXPECT_EQ(SiteKey::path(), "/etc/cups/sheetseal.key");
}

// A sheet printed today must still verify with every later build: the
// format is frozen by these tokens, made from the layout in sheetcode.h with
// Python's hmac, hashlib and base64.b32encode.
TEST(SheetCode, FrozenTokens)
{
    // Same copy, page and job id in both; only the way the job is named differs. Should these
    // strings change, sheets already printed no longer verify, so a mismatch calls for mending the
    // codec, not the strings.
    const SheetCodec codec(key);
    EXPECT_EQ(codec.encode(sheet(2, 17, withUuid)).toStdString(),
              "AHTSIAACCE5OLAEGLXUXX2Z2GK4LRG3QQQ");
    EXPECT_EQ(codec.encode(sheet(2, 17, withoutUuid)).toStdString(),
              "AHTSIAACCGSNT6XDH4OKRYOLR4BHFFYYLI");
}

TEST(SheetCode, RoundTrips)
{
    const SheetCodec codec(key);
    QMap<QString, QString> document = withUuid;
    document["document-number"] = "3";
    // The edges of the numbers: copy and page 0 must survive as they are, a job without attributes
    // must still encode, and ~quint64(0) is 18446744073709551615, the largest 64-bit value, used
    // for copy, page and job id at once.
    const struct {
        const char* name;
        SheetCode code;
    } cases[] = {
        {"uuid", sheet(1, 1, withUuid)},
        {"printer and time", sheet(1, 1, withoutUuid)},
        {"third document", sheet(2, 40, document)},
        {"registration stamp", sheet(0, 0, withUuid)},
        {"unnumbered page", sheet(3, 0, withoutUuid)},
        {"no job at all", sheet(1, 1, {})},
        {"largest numbers", sheet(~quint64(0), ~quint64(0), {{"job-id", "18446744073709551615"}})},
    };
    for (const auto& c : cases) {
        const QString token = codec.encode(c.code);
        // Capitals and the digits 2 to 7 only, without the "=" padding that base32 text often ends
        // in.
        EXPECT_TRUE(QRegularExpression("^[A-Z2-7]+$").match(token).hasMatch()) << c.name;
        SheetCode decoded;
        ASSERT_TRUE(codec.decode(token, &decoded)) << c.name;
        EXPECT_TRUE(sameSheet(decoded, c.code)) << c.name;
        // Lower case and white space around the token are accepted, as a typed or pasted token may
        // have them. White space inside it is not; see ForeignTextsFail.
        ASSERT_TRUE(codec.decode(" " + token.toLower() + "\n", &decoded)) << c.name;
        EXPECT_TRUE(sameSheet(decoded, c.code)) << c.name;
    }
}

// The journal's record of a job names the same job as its variables did;
// any other job, printer, time or document does not.
TEST(SheetCode, Identity)
{
    // Each case changes or adds one attribute and says whether the job is still the same. With a
    // readable uuid, PRINTER no longer counts, but job id and document number still do; an
    // unreadable uuid leaves the identity to printer and time.
    const struct {
        const char* what;
        QMap<QString, QString> job;
        const char* name;  // the attribute that differs in the other
        const char* value;
        bool same;
    } cases[] = {
        {"the uuid in braces, upper case", withUuid, "job-uuid",
         "{6C1B2A4E-93F1-3D2B-5A7E-0F44C1D2E3A9}", true},
        {"the uuid alone names the job", withUuid, "PRINTER", "hall", true},
        {"an unreadable uuid counts as none", withoutUuid, "job-uuid", "urn:uuid:not-a-uuid", true},
        {"another document", withUuid, "document-number", "2", false},
        {"another job id", withUuid, "job-id", "4712", false},
        {"another uuid", withUuid, "job-uuid", "urn:uuid:6c1b2a4e-93f1-3d2b-5a7e-0f44c1d2e3aa",
         false},
        {"another printer", withoutUuid, "PRINTER", "office2", false},
        {"another creation time", withoutUuid, "time-at-creation", "1700000001", false},
        {"a uuid where there was none", withoutUuid, "job-uuid",
         "urn:uuid:6c1b2a4e-93f1-3d2b-5a7e-0f44c1d2e3a9", false},
    };
    for (const auto& c : cases) {
        QMap<QString, QString> other = c.job;
        // Replaces the attribute or adds it where the job had none: withUuid has no
        // document-number, so that case compares a job without one to a job with "2".
        other[c.name] = c.value;
        EXPECT_EQ(JobIdentity::fromAttributes(c.job) == JobIdentity::fromAttributes(other), c.same)
            << c.what;
    }
}

// Short enough for a small code: 38 characters of the alphanumeric set fill
// a QR code of version 2 (25 x 25 modules) at level M.
TEST(SheetCode, Length)
{
    const SheetCodec codec(key);
    // Large but plausible numbers: 2097151 is 2^21 - 1 and 16383 is 2^14 - 1. At 5 bits a
    // character, 38 characters carry 190 bits, so at most 23 whole bytes for numbers, identity and
    // check together.
    QMap<QString, QString> busy = withUuid;
    busy["job-id"] = "2097151";
    busy["document-number"] = "9";
    EXPECT_LE(codec.encode(sheet(99, 16383, busy)).size(), 38);
    EXPECT_LE(codec.encode(sheet(99, 16383, withoutUuid)).size(), 38);
}

TEST(SheetCode, EveryAlteredCharacterFails)
{
    const SheetCodec codec(key);
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // Tries the 31 other letters at each place: for a token of 34 characters, 34 x 31 = 1054
    // altered tokens. The last character matters most: 34 x 5 = 170 bits hold 21 bytes and 2 spare
    // bits, so a change in the spare bits alone leaves the bytes equal, and decode() must refuse
    // it all the same.
    for (const QMap<QString, QString>& job : {withUuid, withoutUuid}) {
        const QString token = codec.encode(sheet(2, 17, job));
        SheetCode decoded;
        for (int i = 0; i < token.size(); ++i) {
            for (const QChar c : alphabet) {
                if (c == token.at(i))
                    continue;
                QString altered = token;
                altered[i] = c;
                EXPECT_FALSE(codec.decode(altered, &decoded)) << altered.toStdString();
            }
        }
    }
}

TEST(SheetCode, ForeignTextsFail)
{
    const SheetCodec codec(key);
    const QString token = codec.encode(sheet(2, 17, withUuid));
    // Differs from the key in its first byte only; a token signed with it has the right shape and
    // must fail on the check alone.
    QByteArray otherKey = key;
    otherKey[0] = 'X';
    // Texts too short or too long, a token with its first or last character gone, a space inside,
    // and "8", which is not in the alphabet. replace() changes each "A" of the token, not just the
    // first.
    const QString cases[] = {
        "",           "A",          "!!!",      token + "A",  token.chopped(1),
        token + "AA", token.mid(1), QString(token).insert(5, ' '), QString(token).replace('A', '8'),
        SheetCodec(otherKey).encode(sheet(2, 17, withUuid)),
    };
    for (const QString& text : cases) {
        SheetCode decoded;
        EXPECT_FALSE(codec.decode(text, &decoded)) << text.toStdString();
    }
}

}  // namespace
