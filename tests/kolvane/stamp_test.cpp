// One kolvane run as a call: runs one after another in one process stamp as
// each would alone, the stamp may go to a device of the caller's, and a
// failure comes back as the program's line.
#include <gtest/gtest.h>

#include "kolvane.h"
#include "markingcontext.h"
#include "workdir.h"

#include <QFile>

namespace {

class Stamp : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a work directory.
        ASSERT_TRUE(m_dir.isValid());
        // The program tests' catalogue, date and time.
        qputenv("CUPS_DATADIR", TEST_SOURCE_DIR "/datadir");
        write("stamp.fmt", "kolvane:normal:12:::top-left:AB {job-name}\n");
        write("wide.fmt", "wrap=1\nkolvane:bold:12:underline::top-left:[job-name] of {copies}\n");
        write("job.vars", "job-name=report\nPRINT_USER_NAME=anna\ncopies=2\n");
        // Two pages, each opened by %%Page: and ended by a showpagereal line. The failure test
        // embeds stamp.fmt instead, which has no page.
        write("marked.ps", "%!PS\n%%Page: 1 1\nx\nshowpagereal\n%%Page: 2 2\ny\nshowpagereal\n"
                           "%%Trailer\n%%EOF\n");
    }
    // qputenv changes the whole process, so the catalogue set in SetUp would otherwise still be
    // found by whatever runs next.
    void TearDown() override { qputenv("CUPS_DATADIR", "/nonexistent/datadir"); }

    QString path(const QString& name) const { return m_dir.path(name); }
    void write(const QString& name, const QByteArray& content) { m_dir.write(name, content); }
    QByteArray read(const QString& name) const { return m_dir.read(name); }
    StampRequest request(const QString& format, const QString& embed = QString()) const
    {
        // Each request writes to the same stamp.ps, so a result has to be read before the next
        // run. copies is 3 here while job.vars says 2.
        StampRequest request;
        request.templatePath = path(format);
        request.variablesPath = path("job.vars");
        request.outputPath = path("stamp.ps");
        request.embedPath = embed.isEmpty() ? QString() : path(embed);
        request.copies = 3;
        return request;
    }
    // One run in a fresh context.
    QByteArray stamp(const StampRequest& request)
    {
        MarkingContext run;
        const StampResult result = makeStamp(run, request);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        return read("stamp.ps");
    }

    WorkDir m_dir;
};

}  // namespace

TEST_F(Stamp, RunsOneAfterAnotherStampAsEachAlone)
{
    // The wrapped, embedding run sits between two plain ones: a setting it left behind in the
    // process, such as wrap=1, would make plainAfter differ from plainFirst.
    const QByteArray plainFirst = stamp(request("stamp.fmt"));
    const QByteArray embedded = stamp(request("wide.fmt", "marked.ps"));
    const QByteArray plainAfter = stamp(request("stamp.fmt"));
    EXPECT_EQ(plainAfter, plainFirst);
    EXPECT_EQ(stamp(request("wide.fmt", "marked.ps")), embedded);
    // Shows that the two kinds of run really differ; the comparisons above would also hold for
    // runs that ignore wrap=1.
    EXPECT_TRUE(embedded.contains("markerWrap"));
    EXPECT_FALSE(plainAfter.contains("markerWrap"));
}

TEST_F(Stamp, WritesIntoADeviceOfTheCaller)
{
    for (const QString& embed : {QString(), QStringLiteral("marked.ps")}) {
        const QByteArray expected = stamp(request("stamp.fmt", embed));
        QFile device(path("device.ps"));
        ASSERT_TRUE(device.open(QIODevice::WriteOnly | QIODevice::Truncate));
        StampRequest toDevice = request("stamp.fmt", embed);
        // outputPath still names stamp.ps, but its content is already held in expected.
        toDevice.output = &device;
        MarkingContext run;
        ASSERT_TRUE(makeStamp(run, toDevice).ok());
        // The device stays the caller's: makeStamp must leave it open, and close() then flushes
        // what QFile buffers before the file is read back.
        EXPECT_TRUE(device.isOpen());
        device.close();
        EXPECT_EQ(read("device.ps"), expected) << embed.toStdString();
    }
}

TEST_F(Stamp, FailuresComeBackAsTheProgramsLine)
{
    StampRequest none = request("stamp.fmt");
    none.copies = 0;
    StampRequest unmarked = request("stamp.fmt", "stamp.fmt");
    MarkingContext run;
    EXPECT_EQ(makeStamp(run, none).error,
              "Uncorrect copies value \"0\": the number of copies is a whole number of at least 1");
    MarkingContext next;
    EXPECT_EQ(makeStamp(next, unmarked).error, "No pages was found in file " + path("stamp.fmt"));
    // A file of its own is left empty, never a document cut short.
    EXPECT_EQ(read("stamp.ps"), "");
}
