// One sheetseal run as a call: runs one after another in one process, each
// in a context of its own, mark as each would alone; the output may go to a
// device of the caller's; a failure comes back as the program's line.
#include <gtest/gtest.h>

#include "markingcontext.h"
#include "sheetseal.h"
#include "workdir.h"

#include <QRegularExpression>

namespace {

const QByteArray Token = "0123456789abcdef0123456789abcdef";

class Run : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A catalogue of one font; fixed date and time, so runs compare.
        write("share/data/psglyphs", "0041 A\n0042 B\n");
        write("share/charsets/utf-8", "charset utf8\n0000 00FF ltor single TestSans\n");
        write("share/fonts/TestSans", TestSans);
        write("etc/marker.defs", "DATE=01.02.2029\nTIME=10:20:30\n");
        qputenv("CUPS_DATADIR", QFile::encodeName(path("share")));
        qputenv("CUPS_SERVERROOT", QFile::encodeName(path("etc")));

        // A job that carries its own, different TestSans (so ours is renamed),
        // drawn with a wrapping format; and a plain one.
        write("a.ps", "%!PS\n%%BeginProlog\n%%BeginResource: font TestSans\nother\n"
                      "%%EndResource\n%%EndProlog\n%%Page: 1 1\na\n%%Page: 2 2\nb\n%%Trailer\n");
        write("a.fmt", "wrap=1\nany:bold:10:underline:r:top-left:[job-name] {CURRENT_PAGE}\n");
        write("a.vars", "job-name=first\ncopies=2\nCURRENT_COPY=2\nPAGE_GUARD=" + Token + "\n");
        write("b.ps", "%!PS\n%%Page: 1 1\nx\n%%Page: 2 2\ny\n%%Page: 3 3\nz\n%%EOF\n");
        write("b.fmt", "any:normal:9::r:bottom-left:{job-name} {CURRENT_PAGE}/{NUM_PAGES}\n");
        write("b.vars", "job-name=second\nPAGE_GUARD=" + Token + "\n");
    }
    void TearDown() override
    {
        qputenv("CUPS_DATADIR", "/nonexistent/datadir");
        qputenv("CUPS_SERVERROOT", "/nonexistent/serverroot");
    }

    QString path(const QString& name) const { return m_dir.path(name); }
    void write(const QString& name, const QByteArray& content) { m_dir.write(name, content); }
    QByteArray read(const QString& name) const { return m_dir.read(name); }

    MarkRequest request(const QString& job) const
    {
        MarkRequest request;
        request.inputPath = path(job + ".ps");
        request.templatePath = path(job + ".fmt");
        request.variablesPath = path(job + ".run.vars");
        request.outputPath = path(job + ".out.ps");
        return request;
    }
    // One run in a fresh context, on a fresh copy of its variables file;
    // the output and the rewritten variables.
    QByteArray mark(const QString& job, MarkResult* result = nullptr)
    {
        write(job + ".run.vars", read(job + ".vars"));
        MarkingContext run;
        const MarkResult r = markDocument(run, request(job));
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        if (result)
            *result = r;
        return read(job + ".out.ps") + "\n--- variables\n" + read(job + ".run.vars");
    }

    static inline const QByteArray TestSans = "%!PS-AdobeFont-1.0: TestSans\n/FontName /TestSans def\n";
    WorkDir m_dir;
};

}  // namespace

TEST_F(Run, RunsOneAfterAnotherMarkAsEachAlone)
{
    const QByteArray aFirst = mark("a");
    const QByteArray bAfterA = mark("b");
    const QByteArray bFirst = mark("b");
    const QByteArray aAfterB = mark("a");
    EXPECT_EQ(bAfterA, bFirst);
    EXPECT_EQ(aAfterB, aFirst);
    // What the first run decided would show in the second: our font renamed
    // beside the job's own copy, the wrapping procedures.
    const QRegularExpression renamed("%%BeginResource: font TestSans\\d+\n");
    EXPECT_TRUE(renamed.match(QString::fromLatin1(aFirst)).hasMatch());
    EXPECT_TRUE(aFirst.contains("markerWrap"));
    EXPECT_FALSE(renamed.match(QString::fromLatin1(bAfterA)).hasMatch());
    EXPECT_TRUE(bAfterA.contains("%%BeginResource: font TestSans\n"));
    EXPECT_FALSE(bAfterA.contains("markerWrap"));
}

TEST_F(Run, MarksIntoADeviceOfTheCaller)
{
    MarkResult byPath;
    const QByteArray expected = mark("b", &byPath);
    EXPECT_EQ(byPath.pages, 3);
    EXPECT_FALSE(byPath.pageless);

    write("b.run.vars", read("b.vars"));
    QFile device(path("device.ps"));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.write("before\n");
    MarkRequest toDevice = request("b");
    toDevice.output = &device;
    MarkingContext run;
    const MarkResult result = markDocument(run, toDevice);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.pages, 3);
    EXPECT_EQ(run.variables().value("NUM_PAGES"), "3");
    // Still open, and the caller's bytes kept.
    EXPECT_TRUE(device.isOpen());
    device.write("after\n");
    device.close();
    EXPECT_EQ("before\n" + read("b.out.ps") + "after\n", read("device.ps"));
    EXPECT_EQ(read("b.out.ps") + "\n--- variables\n" + read("b.run.vars"), expected);
}

TEST_F(Run, FailuresComeBackAsTheProgramsLine)
{
    write("b.run.vars", read("b.vars"));
    write("pdf.ps", "%PDF-1.4\n");
    write("toolong.fmt", "any:code:60::c:top-left:" + QByteArray(9000, 'x') + "\n");
    const struct {
        const char* name;
        void (*change)(MarkRequest&, const QString& dir);
        QString error;  // %1: the test's directory
    } cases[] = {
        {"missing input", [](MarkRequest& r, const QString& d) { r.inputPath = d + "/none.ps"; },
         "Input file %1/none.ps doesn't exist"},
        {"no PostScript", [](MarkRequest& r, const QString& d) { r.inputPath = d + "/pdf.ps"; },
         "Input file %1/pdf.ps is not a PostScript document"},
        {"output is the input", [](MarkRequest& r, const QString&) { r.outputPath = r.inputPath; },
         "Output file %1/b.ps is the same file as %1/b.ps"},
        {"a mark that cannot be drawn",
         [](MarkRequest& r, const QString& d) { r.templatePath = d + "/toolong.fmt"; },
         "Marker text of 9000 bytes is too long for a code"},
    };
    for (const auto& c : cases) {
        MarkRequest request = this->request("b");
        c.change(request, m_dir.path());
        MarkingContext run;
        EXPECT_EQ(markDocument(run, request).error, QString(c.error).arg(m_dir.path())) << c.name;
    }
}
