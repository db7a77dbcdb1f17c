// The proof of a marked job: a line checks only as its signer wrote it, with
// the key that signed it; a job's lines are taken once, in their order.
#include <gtest/gtest.h>

#include "jobproof.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The 32 bytes 0x00 to 0x1f. The first byte is zero, so code that took the key for a C string
// would see an empty one and miss the golden line.
QByteArray testKey()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key += char(i);
    return key;
}

// Computed with Python's hmac and hashlib from the layout in jobproof.h.
const QByteArray Golden =
    "sheetseal-proof 1 marked 42 1797431418 1797431420 1 5 "
    "b29da369e5d9aea787654e690f34bfb5df6da7f39af7b9fc06114fd1ea82c8b1 "
    "urn:uuid:1a358713-4420-33f4-42fa-5d9f4cfb5a86 "
    "871e02c28aecd0b91e2133ff159e18d17a004ea413e59e32c7ad2b9538837cbf\n";

// The proof behind Golden. Size and digest come from one StreamDigest fed the 5 bytes of "%!PS\n",
// so they describe the same output. The outcome is left as forJob() sets it, which the tests read
// back as Marked.
JobProof goldenProof()
{
    JobProof proof = JobProof::forJob("42", "1797431418", "1797431420",
                                      "urn:uuid:1a358713-4420-33f4-42fa-5d9f4cfb5a86");
    proof.document = 1;
    StreamDigest digest;
    digest.add("%!PS\n", 5);
    proof.size = digest.size();
    proof.digest = digest.result();
    return proof;
}

// Takes the line by value, so Golden itself stays as it is. Where the searched text does not
// occur, the line comes back unchanged and still valid, so a case with a misspelt search text
// fails instead of passing unnoticed.
QByteArray replaced(QByteArray line, const QByteArray& from, const QByteArray& to)
{
    return line.replace(from, to);
}

TEST(JobProof, EncodesTheFrozenLayout)
{
    // Compares the whole line, its MAC and line end included: any change of field order, spelling
    // or keyed input shows here, and would make lines already written unreadable.
    EXPECT_EQ(goldenProof().encode(testKey()), Golden);
    JobProof read;
    ASSERT_EQ(JobProof::decode(Golden, testKey(), &read), JobProof::Check::Valid);
    EXPECT_TRUE(read.sameJob(goldenProof()));
    EXPECT_EQ(read.processing, "1797431420");
    EXPECT_EQ(read.document, 1);
    EXPECT_EQ(read.size, 5);
    EXPECT_EQ(read.digest, goldenProof().digest);
    EXPECT_EQ(read.outcome, JobProof::Outcome::Marked);
}

TEST(JobProof, WithoutDigestAndFailed)
{
    // Empty values are written as "-", so the number of fields stays the same. After "failed 7"
    // come the two times (- -), document 0, then size, digest and uuid (- - -); the MAC follows
    // the last space.
    JobProof proof = JobProof::forJob("7", "", "", "");
    proof.outcome = JobProof::Outcome::Failed;
    const QByteArray line = proof.encode(testKey());
    EXPECT_TRUE(line.startsWith("sheetseal-proof 1 failed 7 - - 0 - - - ")) << line.constData();
    JobProof read;
    ASSERT_EQ(JobProof::decode(line, testKey(), &read), JobProof::Check::Valid);
    // The "-" must come back as an empty digest, not as a digest of its own.
    EXPECT_TRUE(read.digest.isEmpty());
    EXPECT_EQ(read.outcome, JobProof::Outcome::Failed);
}

TEST(JobProof, AlteredLinesFail)
{
    QByteArray otherKey = testKey();
    otherKey[0] = 'x';
    // Forged is a well-formed line whose MAC does not match; Malformed is one whose shape is
    // refused. The altered lines in the Malformed group carry a wrong MAC as well, so these cases
    // also pin that the shape decides first. Size and digest go together: " - -" for both is well
    // formed and thus Forged, while "-" for the digest alone is Malformed.
    const struct {
        const char* name;
        QByteArray line;
        QByteArray key;
        JobProof::Check check;
    } cases[] = {
        {"another key", Golden, otherKey, JobProof::Check::Forged},
        {"another job", replaced(Golden, " 42 ", " 43 "), testKey(), JobProof::Check::Forged},
        {"another document", replaced(Golden, " 1 5 b29d", " 2 5 b29d"), testKey(),
         JobProof::Check::Forged},
        {"another processing", replaced(Golden, "1797431420", "1797431421"), testKey(),
         JobProof::Check::Forged},
        {"another size", replaced(Golden, " 5 b29d", " 6 b29d"), testKey(),
         JobProof::Check::Forged},
        {"failed made marked", replaced(goldenProof().encode(testKey()), "marked", "failed"),
         testKey(), JobProof::Check::Forged},
        {"digest dropped", replaced(Golden, " 5 " + goldenProof().digest.toHex(), " - -"),
         testKey(), JobProof::Check::Forged},
        {"size without digest", replaced(Golden, goldenProof().digest.toHex(), "-"), testKey(),
         JobProof::Check::Malformed},
        {"digest in capitals", replaced(Golden, "b29da369", "B29DA369"), testKey(),
         JobProof::Check::Malformed},
        {"document spelt 01", replaced(Golden, " 1 5 b29d", " 01 5 b29d"), testKey(),
         JobProof::Check::Malformed},
        {"version 2", replaced(Golden, "proof 1 ", "proof 2 "), testKey(),
         JobProof::Check::Malformed},
        {"a field missing", replaced(Golden, " 1797431420", ""), testKey(),
         JobProof::Check::Malformed},
        {"unknown outcome", replaced(Golden, "marked", "printed"), testKey(),
         JobProof::Check::Malformed},
        {"empty", "", testKey(), JobProof::Check::Malformed},
        {"a PostScript line", "%!PS-Adobe-3.0\n", testKey(), JobProof::Check::Malformed},
    };
    for (const auto& c : cases) {
        JobProof read;
        EXPECT_EQ(JobProof::decode(c.line, c.key, &read), c.check) << c.name;
    }
}

TEST(JobProof, LinesTakenOnceInTheirOrder)
{
    QTemporaryDir dir;
    QString error;
    JobProof first = goldenProof();
    JobProof second = goldenProof();
    second.document = 2;
    // Both runs have job id 42, so the second write must append to the file of the first: one file
    // is left, with document 1 before document 2.
    for (const JobProof& run : {first, second})
        ASSERT_TRUE(run.write(dir.path(), testKey(), &error)) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"sheetseal-proof.42"});

    QList<QByteArray> lines;
    ASSERT_EQ(JobProof::take(dir.path(), "42", &lines, &error), JobProof::Taken::Found);
    // take() hands the lines out without their line ends, hence trimmed().
    EXPECT_EQ(lines, (QList<QByteArray>{first.encode(testKey()).trimmed(),
                                        second.encode(testKey()).trimmed()}));
    // Taking removes the file, so the same proofs cannot be collected a second time.
    EXPECT_EQ(JobProof::take(dir.path(), "42", &lines, &error), JobProof::Taken::Missing);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A run's line is left as failed before its row is written, and turned
// into marked where it stands: no room is needed for that.
TEST(JobProof, OutcomeDecidedInPlace)
{
    QTemporaryDir dir;
    QString error;
    JobProof failed = goldenProof();
    failed.outcome = JobProof::Outcome::Failed;
    // Starts as an offset no line can have, so the check below proves that write() set it.
    qint64 at = -1;
    ASSERT_TRUE(failed.write(dir.path(), testKey(), &error)) << error.toStdString();
    // The same line twice, so its text alone does not tell which one is meant; only the offset
    // does. The first fills bytes 0 to Golden.size() - 1, so the second starts at Golden.size().
    ASSERT_TRUE(failed.write(dir.path(), testKey(), &error, &at)) << error.toStdString();
    EXPECT_EQ(at, Golden.size());
    // A line behind the one to be rewritten; it would be damaged if the new line were longer or
    // the file were cut at its end.
    JobProof later = goldenProof();
    later.document = 2;
    ASSERT_TRUE(later.write(dir.path(), testKey(), &error));
    // What rewrite() must find at the offset before it writes. "failed" and "marked" both have six
    // letters and the MAC has a fixed length, so the new line fits exactly over the old.
    const QByteArray left = failed.encode(testKey());
    ASSERT_TRUE(goldenProof().rewrite(dir.path(), testKey(), left, at, &error)) << error.toStdString();

    QList<QByteArray> lines;
    ASSERT_EQ(JobProof::take(dir.path(), "42", &lines, &error), JobProof::Taken::Found);
    // Only the second line has changed: the equal one before it still says failed, and the later
    // one is whole.
    EXPECT_EQ(lines, (QList<QByteArray>{left.trimmed(), Golden.trimmed(),
                                        later.encode(testKey()).trimmed()}));
    // Where the line is no longer what was left, nothing is written.
    ASSERT_TRUE(later.write(dir.path(), testKey(), &error));
    // The file was taken above and made anew, so offset 0 now holds the line of document 2,
    // marked, instead of the failed line of document 1.
    EXPECT_FALSE(goldenProof().rewrite(dir.path(), testKey(), left, 0, &error));
    EXPECT_NE(error.indexOf("changed meanwhile"), -1) << error.toStdString();
    ASSERT_EQ(JobProof::take(dir.path(), "42", &lines, &error), JobProof::Taken::Found);
    EXPECT_EQ(lines, QList<QByteArray>{later.encode(testKey()).trimmed()});
}

TEST(JobProof, TakeNeverFollowsOrHangs)
{
    QTemporaryDir dir;
    QString error;
    QList<QByteArray> lines;
    // A job id that is no number names no file at all.
    for (const QByteArray& id : {QByteArray("../42"), QByteArray(""), QByteArray("042")})
        EXPECT_EQ(JobProof::take(dir.path(), id, &lines, &error), JobProof::Taken::Missing);

    const QString elsewhere = dir.filePath("elsewhere");
    // Made empty, so a single byte written through the link would show in its size.
    QFile(elsewhere).open(QIODevice::WriteOnly);
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere).constData(),
                      QFile::encodeName(JobProof::path(dir.path(), "5")).constData()), 0);
    // The filter does not write through a link...
    JobProof linked = goldenProof();
    // Gives the proof the job id whose path is now the link.
    linked.jobId = "5";
    EXPECT_FALSE(linked.write(dir.path(), testKey(), &error));
    EXPECT_EQ(QFile(elsewhere).size(), 0);
    // ... nor does the guard read through one; it removes the link.
    EXPECT_EQ(JobProof::take(dir.path(), "5", &lines, &error), JobProof::Taken::Error);
    EXPECT_TRUE(QFile::exists(elsewhere));

    // Nobody has this FIFO open for writing, so a plain blocking open for reading would wait
    // forever. take() must return, with the file found but no lines in it.
    ASSERT_EQ(mkfifo(QFile::encodeName(JobProof::path(dir.path(), "6")).constData(), 0600), 0);
    EXPECT_EQ(JobProof::take(dir.path(), "6", &lines, &error), JobProof::Taken::Found);
    EXPECT_TRUE(lines.isEmpty());
}

TEST(StreamDigest, InPiecesAsWhole)
{
    StreamDigest whole;
    whole.add("%!PS\n", 5);
    StreamDigest pieces;
    pieces.add("%!", 2);
    // An empty piece changes neither size nor digest: 2 + 0 + 3 bytes count as 5.
    pieces.add("", 0);
    pieces.add("PS\n", 3);
    EXPECT_EQ(pieces.size(), 5);
    EXPECT_EQ(pieces.result(), whole.result());
}

}  // namespace
