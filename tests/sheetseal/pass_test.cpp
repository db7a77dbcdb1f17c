// The copy pass: what the output holds around each page, the counters each
// page sees, and the documents that are refused.
#include <gtest/gtest.h>

#include "fonts.h"
#include "linereader.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "postscriptmarker.h"
#include "pageguard.h"
#include "sheetseal.h"
#include "workdir.h"

#include <QBuffer>
#include <QFile>

namespace {

// The page guard's token of every run.
const QByteArray Token = "0123456789abcdef0123456789abcdef";

// Draws a recognisable line instead of the markers and notes the counters
// each page sees.
class RecordingMarker : public PostScriptMarker {
public:
    using PostScriptMarker::PostScriptMarker;
    // One entry for each drawPage call, as "page/total continuous": "2/3 5" is page 2 of 3 and the
    // fifth sheet over the copies. Counters that are not set leave their place empty, so the
    // guard's marks show as "/3 ".
    QStringList seen;

protected:
    // Called for the guard's marks as well as for the pages, so seen holds more entries than the
    // document has pages.
    QString drawPage(QIODevice* output, int pageNumber, bool isLastPage) override
    {
        const MarkerVariables& v = m_run.variables();
        seen << QStringLiteral("%1/%2 %3%4")
                    .arg(v.value("CURRENT_PAGE"), v.value("NUM_PAGES"),
                         v.value("CURRENT_PAGE_CONTINUOUS"))
                    .arg(isLastPage ? " last" : "");
        // The number in the line shows in the output which call made the marks and where they were
        // put.
        output->write("MARK " + QByteArray::number(pageNumber) + "\n");
        return QString();
    }
};

// Each test has its own directory and context. run writes in.ps, puts it through a new marker and
// hands back the counters seen; the tests then read out.ps and vars and compare them byte for
// byte.
class Pass : public testing::Test {
protected:
    void SetUp() override
    {
        // A fixed token, so that the guard's text in the output can be built again for the
        // comparison.
        context.variables().insert("PAGE_GUARD", Token);
        // The template may be empty because RecordingMarker draws without it.
        write("format", "");
        // Old content that a successful run replaces and a refused one leaves, so vars shows which
        // of the two happened.
        write("vars", "old=1\n");
    }

    QString path(const QString& name) const { return m_dir.path(name); }
    void write(const QString& name, const QByteArray& content) { m_dir.write(name, content); }
    QByteArray read(const QString& name) const { return m_dir.read(name); }
    MarkRequest request(bool duplex) const
    {
        MarkRequest request;
        request.inputPath = path("in.ps");
        request.templatePath = path("format");
        request.variablesPath = path("vars");
        request.outputPath = path("out.ps");
        request.duplex = duplex;
        return request;
    }
    QStringList run(const QByteArray& input, bool duplex)
    {
        write("in.ps", input);
        // A new marker starts with an empty list, but the context and its variables carry over
        // from one run to the next within a test.
        RecordingMarker marker(context);
        const MarkResult result = marker.process(request(duplex));
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        return marker.seen;
    }
    // "DEFS" stands for the page guard, "DEF" for the guard of two-sided
    // marks, "FONTS" for the font resources, "START" and "END" for the start
    // and the end of a page's marks, "STOP" for the end of the guard's reader.
    static QByteArray withOurLines(QByteArray text)
    {
        // DEFS goes before DEF, which would otherwise match its first three letters and leave an S
        // behind. The match is case-sensitive, so "%%EndProlog" is no END; a document passed in
        // must not hold these words in capitals for itself.
        return text.replace("START", PageGuard(Token).marksStart())
            .replace("STOP", PageGuard(Token).documentEnd())
            .replace("DEFS", guard(PageGuard::Mode::Pages))
            .replace("DEF", guard(PageGuard::Mode::Duplex))
            .replace("FONTS", fontResources())
            .replace("END", PageGuard(Token).pageEnd());
    }
    // The guard as the recording marker makes it: the marks of page 2 (and,
    // without page comments, of page 1) without page numbers.
    static QByteArray guard(PageGuard::Mode mode)
    {
        return PageGuard(Token).prolog(mode, "MARK 2\n", "MARK 1\n");
    }
    // Taken from Fonts when the test runs, so that the expected output need not spell out font
    // data.
    static QByteArray fontResources()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        Fonts().writeFontResources(&buffer);
        return buffer.data();
    }

    WorkDir m_dir;
    // Each test a run of its own.
    MarkingContext context;
    // Declared after context because it refers to it: members are made in this order and destroyed
    // in reverse, so the activation ends while the context still exists.
    const MarkingContext::Activation active{context};
};

// The pages differ in their bounding boxes: two on page 1, none on page 2, one on page 3. The page
// count stands in the header and again in the trailer, so a two-sided run has two places to
// correct.
const QByteArray threePages =
    "%!PS-Adobe-3.0\n%%Pages: 3\n%%BeginProlog\n/p {} def\n%%EndProlog\n"
    "%%Page: 1 1\n%%PageBoundingBox: 0 0 10 10\n%%PageBoundingBox: 1 1 2 2\n(a) p\nshowpage\n"
    "%%Page: 2 2\n(b) p\nshowpage\n"
    "%%Page: 3 3\n%%PageBoundingBox: 0 0 30 30\n(c) p\nshowpage\n"
    "%%Trailer\n%%Pages: 3\n%%EOF\n";

}  // namespace

TEST_F(Pass, MarksAfterEveryPage)
{
    // Copy 2 of 3 with three pages: one copy of 3 pages comes before, so the continuous numbers
    // run from 4 to 6, and the total is 3 * 3 = 9.
    context.variables().insert("copies", "3");
    context.variables().insert("CURRENT_COPY", "2");
    // The guard's marks come first, without page numbers.
    EXPECT_EQ(run(threePages, false), (QStringList{"/3 ", "1/3 4", "2/3 5", "3/3 6 last"}));
    // The guard follows "%%BeginProlog" directly, so that it is defined before the job's own
    // prolog code. The fonts come last before page 1, and the guard's end goes right behind the
    // trailer comment.
    EXPECT_EQ(read("out.ps"),
              "%!PS-Adobe-3.0\n%%Pages: 3\n%%BeginProlog\n" + guard(PageGuard::Mode::Pages)
                  + "/p {} def\n%%EndProlog\n" + fontResources()
                  + "%%Page: 1 1\n%%PageBoundingBox: 0 0 10 10\n%%PageBoundingBox: 1 1 2 2\n"
                    "(a) p\nshowpage\n"
                  + PageGuard(Token).marksStart() + "MARK 1\n" + PageGuard(Token).pageEnd()
                  + "%%Page: 2 2\n(b) p\nshowpage\n" + PageGuard(Token).marksStart() + "MARK 2\n"
                  + PageGuard(Token).pageEnd()
                  + "%%Page: 3 3\n%%PageBoundingBox: 0 0 30 30\n(c) p\nshowpage\n"
                  + PageGuard(Token).marksStart() + "MARK 3\n"
                  + PageGuard(Token).pageEnd() + "%%Trailer\n" + PageGuard(Token).documentEnd()
                  + "%%Pages: 3\n%%EOF\n");
    // The file is written anew: old=1 is gone, the names stand in byte order with lower case last,
    // and the counters of the single page are left out.
    EXPECT_EQ(read("vars"), "CURRENT_COPY=2\nNUM_PAGES=3\nNUM_PAGES_CONTINUOUS=9\nPAGE_GUARD="
                                + Token + "\ncopies=3\n");
}

TEST_F(Pass, CopyNumbersThatCannotBeReadCountAsOne)
{
    // An unreadable copy number counts as copy 1, giving pages 1 to 3 and a total of 2 * 3 = 6. An
    // unreadable number of copies gives a total of 1 * 3 = 3, and copy 2 still counts 4 to 6:
    // neither number is adjusted to the other.
    const struct {
        const char* copy;    // nullptr: not set
        const char* copies;
        QStringList seen;
        QByteArray continuous;
    } cases[] = {
        {nullptr, "2", {"/3 ", "1/3 1", "2/3 2", "3/3 3 last"}, "6"},
        {"abc", "2", {"/3 ", "1/3 1", "2/3 2", "3/3 3 last"}, "6"},
        {"0", "2", {"/3 ", "1/3 1", "2/3 2", "3/3 3 last"}, "6"},
        {"2", "abc", {"/3 ", "1/3 4", "2/3 5", "3/3 6 last"}, "3"},
        {"2", "-4", {"/3 ", "1/3 4", "2/3 5", "3/3 6 last"}, "3"},
    };
    for (const auto& c : cases) {
        // Clears what the row before left, and with it the PAGE_GUARD from SetUp. That does no
        // harm here, as just the counters are compared.
        context.variables() = MarkerVariables();
        if (c.copy)
            context.variables().insert("CURRENT_COPY", c.copy);
        context.variables().insert("copies", c.copies);
        const std::string name = std::string(c.copy ? c.copy : "(none)") + " of " + c.copies;
        EXPECT_EQ(run(threePages, false), c.seen) << name;
        // The line ends on both sides pin the whole line: without the last one, 6 would also match
        // 60.
        EXPECT_TRUE(read("vars").contains("\nNUM_PAGES_CONTINUOUS=" + c.continuous + "\n")) << name;
    }
}

TEST_F(Pass, DuplexAddsAMarkerPageAfterEveryPage)
{
    // Without a copy number (sheetseal run by hand) the copy is the first.
    EXPECT_EQ(run(threePages, true), (QStringList{"/3 ", "1/3 1", "2/3 2", "3/3 3 last"}));
    // Page n of the job becomes page 2n-1 and its marks page 2n, so 3 pages become 6 and both page
    // counts change. A marks page repeats the first bounding box of its page, 0 0 10 10 for page
    // 1, and has none where the page had none, as on page 4.
    EXPECT_EQ(read("out.ps"),
              withOurLines(
                  "%!PS-Adobe-3.0\n%%Pages: 6\n%%BeginProlog\nDEF/p {} def\n%%EndProlog\nFONTS"
                  "%%Page: 1 1\n%%PageBoundingBox: 0 0 10 10\n%%PageBoundingBox: 1 1 2 2\n(a) p\nshowpage\n"
                  "%%Page: 2 2\n%%PageBoundingBox: 0 0 10 10\n%%BeginPageSetup\n%%EndPageSetup\n"
                  "STARTMARK 1\nEND%%PageTrailer\n"
                  "%%Page: 3 3\n(b) p\nshowpage\n"
                  "%%Page: 4 4\n%%BeginPageSetup\n%%EndPageSetup\nSTARTMARK 2\nEND%%PageTrailer\n"
                  "%%Page: 5 5\n%%PageBoundingBox: 0 0 30 30\n(c) p\nshowpage\n"
                  "%%Page: 6 6\n%%PageBoundingBox: 0 0 30 30\n%%BeginPageSetup\n%%EndPageSetup\n"
                  "STARTMARK 3\nEND%%PageTrailer\n"
                  "%%Trailer\nSTOP%%Pages: 6\n%%EOF\n"));
    // The added marks pages do not count: NUM_PAGES is still the 3 pages of the job.
    EXPECT_EQ(read("vars"), "NUM_PAGES=3\nNUM_PAGES_CONTINUOUS=3\nPAGE_GUARD=" + Token + "\n");
}

TEST_F(Pass, DuplexRepeatsAnOverlongBoundingBoxWhole)
{
    const QByteArray box = "%%PageBoundingBox: 0 0 10 10 " + QByteArray(100000, ' ') + "\n";
    run("%!PS\n%%Page: 1 1\n" + box + "x\n%%Trailer\n", true);
    // Without "%%BeginProlog" the guard has no prolog to go into and stands right before the
    // fonts, ahead of the first page.
    EXPECT_EQ(read("out.ps"), withOurLines("%!PS\nDEFFONTS%%Page: 1 1\n") + box + "x\n"
                                  + "%%Page: 2 2\n" + box
                                  + withOurLines("%%BeginPageSetup\n%%EndPageSetup\nSTARTMARK 1\nEND"
                                                 "%%PageTrailer\n%%Trailer\nSTOP"));
}

TEST_F(Pass, OddDocuments)
{
    // Built apart because withOurLines has no word for this mode. It is still passed through
    // withOurLines with its row, so it must hold none of the placeholders.
    const QByteArray pageless = guard(PageGuard::Mode::Pageless);
    // The byte arrays are made from string literals and would stop at a zero byte, which is why
    // the binary row uses \x01. Its count of 5 covers "\r\n\x01\r\n" exactly. A hex escape runs on
    // over following hex digits; here a percent sign or a backslash ends it.
    const struct {
        const char* name;
        QByteArray input;
        QByteArray output;  // see withOurLines
    } cases[] = {
        {"one page marked before its trailer",
         "%!PS\n%%Page: 1 1\nx\n%%Trailer\n%%EOF\n",
         "%!PS\nDEFSFONTS%%Page: 1 1\nx\nSTARTMARK 1\nEND%%Trailer\nSTOP%%EOF\n"},
        {"no page comments: the interpreter marks every page",
         "%!PS\n%%BeginProlog\nx\nshowpage\nshowpage\n%%Trailer\n",
         "%!PS\n%%BeginProlog\n" + pageless + "FONTSx\nshowpage\nshowpage\n%%Trailer\n"},
        {"a page comment on line 1 is the first; the last trailer is the job's",
         "%!PS\n%%Page: 1 1\nx\n%%Page: 2 2\ny\n%%EOF\n%%Trailer\n",
         "%!PS\nDEFSFONTS%%Page: 1 1\nx\nSTARTMARK 1\nEND"
         "%%Page: 2 2\ny\n%%EOF\nSTARTMARK 2\nEND%%Trailer\nSTOP"},
        {"carriage returns kept",
         "%!PS\r\n%%Page: 1 1\r\n(a\rb) show\r\n%%Trailer\r\n",
         "%!PS\r\nDEFSFONTS%%Page: 1 1\r\n(a\rb) show\r\nSTARTMARK 1\nEND%%Trailer\r\nSTOP"},
        {"an embedded document stays whole inside its page",
         "%!PS\n%%Page: 1 1\n%%BeginDocument: f.eps\n%%Page: 1 1\nshowpage\n%%Trailer\n"
         "%%EndDocument\nafter\n%%Page: 2 2\ny\n%%Trailer\n%%EOF\n",
         "%!PS\nDEFSFONTS%%Page: 1 1\n%%BeginDocument: f.eps\n%%Page: 1 1\nshowpage\n%%Trailer\n"
         "%%EndDocument\nafter\nSTARTMARK 1\nEND%%Page: 2 2\ny\nSTARTMARK 2\nEND"
         "%%Trailer\nSTOP%%EOF\n"},
        {"binary data passes unchanged",
         "%!PS\n%%Page: 1 1\n%%BeginBinary: 5\n\r\n\x01\r\n%%EndBinary\n%%Trailer\n",
         "%!PS\nDEFSFONTS%%Page: 1 1\n%%BeginBinary: 5\n\r\n\x01\r\n%%EndBinary\n"
         "STARTMARK 1\nEND%%Trailer\nSTOP"},
        {"a page trailer on one page only",
         "%!PS\n%%Page: 1 1\nx\n%%Page: 2 2\ny\n%%PageTrailer\n%%Trailer\n",
         "%!PS\nDEFSFONTS%%Page: 1 1\nx\nSTARTMARK 1\nEND"
         "%%Page: 2 2\ny\n%%PageTrailer\nSTARTMARK 2\nEND%%Trailer\nSTOP"},
        {"byte-order mark before the PostScript line",
         "\xEF\xBB\xBF%!PS\n%%Page: 1 1\nx\n%%Trailer\n",
         "\xEF\xBB\xBF%!PS\nDEFSFONTS%%Page: 1 1\nx\nSTARTMARK 1\nEND%%Trailer\nSTOP"},
        {"job-language prefix copied unchanged",
         "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\n%%Page: 1 1\nx\n%%Trailer\n",
         "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\nDEFSFONTS"
         "%%Page: 1 1\nx\nSTARTMARK 1\nEND%%Trailer\nSTOP"},
    };
    for (const auto& c : cases) {
        run(c.input, false);
        // The input goes in as written, while the expected text has its placeholders filled in
        // first.
        EXPECT_EQ(read("out.ps"), withOurLines(c.output)) << c.name;
    }
}

TEST_F(Pass, DuplexOddDocuments)
{
    // With end, the frame of a marks page without a bounding box: marks + "1" + end is the page
    // for page 1. The placeholders in both are filled in when the whole row goes through
    // withOurLines.
    const QByteArray marks = "%%BeginPageSetup\n%%EndPageSetup\nSTARTMARK ";
    const QByteArray end = "\nEND%%PageTrailer\n";
    // New numbers follow the place in the output: "iii 7" becomes "1 1", its marks page "2 2", and
    // "iv 9" becomes "3 3". In the last row the job already carries the guard, so it gets neither
    // a second one nor the guard's end, but still the fonts.
    const struct {
        const char* name;
        QByteArray input;
        QByteArray output;  // see withOurLines
    } cases[] = {
        {"code after the page trailer stays with its page",
         "%!PS\n%%Page: 1 1\nx\n%%PageTrailer\nclose\n%%Page: 2 2\ny\n%%PageTrailer\nclose\n"
         "%%Trailer\n",
         "%!PS\nDEFFONTS%%Page: 1 1\nx\n%%PageTrailer\nclose\n%%Page: 2 2\n" + marks + "1" + end
             + "%%Page: 3 3\ny\n%%PageTrailer\nclose\n%%Page: 4 4\n" + marks + "2" + end
             + "%%Trailer\nSTOP"},
        {"the job's own page numbers give way to the output's",
         "%!PS\n%%Page: iii 7\nx\n%%Page: iv 9\ny\n%%EOF\n",
         "%!PS\nDEFFONTS%%Page: 1 1\nx\n%%Page: 2 2\n" + marks + "1" + end + "%%Page: 3 3\ny\n"
             + "%%Page: 4 4\n" + marks + "2" + end + "%%EOF\n"},
        {"marked before: its page prints, then its marks page",
         "%!PS\n%%BeginProlog\nDEF/showpage {} def\n%%Page: 1 1\nx\nshowpagereal\nclose\n"
         "%%Trailer\n",
         "%!PS\n%%BeginProlog\nDEF/showpage {} def\nFONTS%%Page: 1 1\nx\nshowpagereal\nclose\n"
         "%%Page: 2 2\n" + marks + "1" + end + "%%Trailer\n"},
    };
    for (const auto& c : cases) {
        // The input is filled in as well, since the last row carries a guard of its own.
        run(withOurLines(c.input), true);
        EXPECT_EQ(read("out.ps"), withOurLines(c.output)) << c.name;
    }
}

TEST_F(Pass, PagelessJobCountsNoPages)
{
    // The guard's marks are drawn twice, for page 2 and for page 1, and no page is drawn from the
    // copy itself. With neither page nor total known, each entry is down to its separators.
    EXPECT_EQ(run("%!PS\nshowpage\nshowpage\n%%EOF\n", false), (QStringList{"/ ", "/ "}));
    // The names are written with empty values instead of being left out.
    EXPECT_EQ(read("vars"), "NUM_PAGES=\nNUM_PAGES_CONTINUOUS=\nPAGE_GUARD=" + Token + "\n");
}

TEST_F(Pass, InputThatIsNoPostScriptIsRefused)
{
    // Page comments do not make a PDF acceptable, an empty first line is not skipped in search of
    // "%!", and a job-language prefix is passed over to judge what follows it.
    for (const QByteArray& input : {QByteArray("%PDF-1.4\n%%Page: 1 1\n%%Trailer\n"),
                                    QByteArray(), QByteArray("\n%!PS\n"),
                                    QByteArray("\x1B%-12345X@PJL\n%PDF-1.7\n")}) {
        write("in.ps", input);
        // Called directly because run expects success.
        EXPECT_EQ(RecordingMarker(context).process(request(false)).error,
                  "Input file " + path("in.ps") + " is not a PostScript document")
            << input.toStdString();
        // The refusal comes before the variables are written.
        EXPECT_EQ(read("vars"), "old=1\n");
    }
}

TEST_F(Pass, CarriageReturnsChangeNothingElse)
{
    // Lines ending in "\r\n" are recognised as those ending in "\n", and
    // stretches longer than the buffer go in one piece either way.
    QByteArray bigPage;
    // The loop runs until the text is larger than one chunk, so the page cannot fit into the
    // reader's buffer at once.
    while (bigPage.size() <= LineReader::ChunkSize)
        bigPage += "(a line of the page, long enough to fill it quickly) show\n";
    // These rows have no expected output: the two runs are compared with each other, so a mistake
    // common to both would not show here. The rows with a guard also get "\r\n" inside it, and
    // must still be recognised as marked before.
    const QByteArray documents[] = {
        threePages,
        "%!PS\n%%Page: 1 1\nx\n%%Trailer\n%%EOF\n",
        "%!PS\n%%Page: 1 1\nx\n%%Page: 2 2\ny\n%%Trailer\nafter\n",
        "%!PS\n%%Page: 1 1\nx\n%%Page: 2 2\ny\n%%EOF\n%%Trailer\n",
        "%!PS\n%%Page: 1 1\nx\n%%Page: 2 2\ny\n%%EOF\n%%Trailer\nno final line end",
        "%!PS\n%%BeginProlog\nx\n%%Trailer\n",
        "%!PS\n%%BeginProlog\nx\n%%Trailer\nafter\nthe trailer\n",
        "%!PS\n%%BeginProlog\n%%BeginProlog\nx\n%%Page: a 1\n%%PageTrailer\n%%PageTrailer\n"
        "%%Page: b 2\ny\n%%PageTrailer\ntail\nno final line end",
        // Marked before: pages end before their own "showpagereal".
        "%!PS\n%%BeginProlog\n" + guard(PageGuard::Mode::Pages) + "%%EndProlog\n"
        "%%Page: 1 1\nx\n" + PageGuard(Token).marksStart() + "MARK 1\n" + PageGuard(Token).pageEnd()
        + "%%Page: 2 2\ny\n" + PageGuard(Token).marksStart() + "MARK 2\n"
        + PageGuard(Token).pageEnd() + "%%Trailer\n",
        // Stretches and lines longer than the reader's buffer.
        "%!PS\n%%Page: 1 1\n" + bigPage + "%%Page: 2 2\nsmall\n%%Page: 3 3\n" + bigPage
            + "%%Trailer\n" + bigPage,
        "%!PS\n%%Page: 1 1\n" + QByteArray(LineReader::ChunkSize + 5, 'L')
            + "\n%%PageTrailer\n%%Page: 2 2\n" + bigPage + "%%PageTrailer\n%%Trailer\n",
    };
    for (const QByteArray& lf : documents) {
        for (const bool duplex : {false, true}) {
            QByteArray crlf = lf;
            crlf.replace("\n", "\r\n");
            run(crlf, duplex);
            // Read before the second run writes over out.ps.
            QByteArray crlfOut = read("out.ps");
            // The job's lines keep their "\r\n" while the lines the pass adds end in "\n"; folding
            // makes the two outputs comparable.
            crlfOut.replace("\r\n", "\n");
            run(lf, duplex);
            EXPECT_EQ(read("out.ps"), crlfOut) << lf.toStdString() << " duplex " << duplex;
        }
    }
}
