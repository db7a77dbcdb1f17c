// The pre-scan: a table of tiny documents, each row one rule of where pages
// begin and end, then the font resources the job already carries.
#include <gtest/gtest.h>

#include "fontreconciliation.h"
#include "fonts.h"
#include "linereader.h"
#include "pageguard.h"
#include "prescan.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A document of `count` lines "x\n" with some lines replaced.
QByteArray document(int count, const QMap<int, QByteArray>& special)
{
    QByteArray out;
    // Lines are numbered from 0. A replacement should be one line with one line end, or the later
    // numbers shift; a key of count or more is silently left out.
    for (int i = 0; i < count; ++i)
        out += special.value(i, "x\n");
    return out;
}

// Each call reads from the first byte with a reader of its own; the results are left in layout and
// fonts, which the caller provides new.
bool scan(const QByteArray& data, DocumentLayout& layout, FontReconciliation& fonts)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(&buffer);
    return PreScan::scan(reader, layout, fonts);
}

// The line our page guard opens with.
QByteArray guardFirstLine()
{
    // The token is a fresh one that the scan is not told, so it has to recognise the line without
    // it.
    const QByteArray prolog =
        PageGuard(PageGuard::newToken()).prolog(PageGuard::Mode::Pages, QByteArray());
    // Keeps the line end, so that the result can stand as one line in document().
    return prolog.left(prolog.indexOf('\n') + 1);
}

}  // namespace

TEST(PreScan, Layouts)
{
    const struct {
        const char* name;
        QByteArray data;
        // False when the end of the last page cannot be told: neither a trailer, nor an end of
        // file, nor a page trailer of its own.
        bool found;
        // The line of the first "%%BeginProlog", or 0 if there is none.
        qint64 prologLine;
        // The last line ahead of the first page comment; 0 also where the document has no page
        // comment.
        qint64 beforeFirstPage;
        QList<qint64> pageEnds;
    } cases[] = {
        {"trailer ends the last page",
         document(32, {{10, "%%Page: 1 1\n"}, {20, "%%Page: 2 2\n"}, {30, "%%Trailer\n"}}),
         true, 0, 9, {19, 29}},
        {"page trailers win",
         document(32, {{3, "%%BeginProlog\n"}, {10, "%%Page: 1 1\n"}, {18, "%%PageTrailer\n"},
                       {20, "%%Page: 2 2\n"}, {28, "%%PageTrailer\n"}, {30, "%%Trailer\n"}}),
         true, 3, 9, {18, 28}},
        {"one page ends before its trailer",
         document(14, {{5, "%%Page: 1 1\n"}, {12, "%%Trailer\n"}, {13, "%%EOF\n"}}),
         true, 0, 4, {11}},
        {"EOF serves as trailer",
         document(9, {{2, "%%Page: 1 1\n"}, {4, "%%Page: 2 2\n"}, {8, "%%EOF"}}),
         true, 0, 1, {3, 7}},
        {"no page comment, no page ends",
         document(6, {{1, "%%BeginProlog\n"}, {5, "%%Trailer\n"}}),
         true, 1, 0, {}},
        {"only the first prolog counts",
         document(8, {{2, "%%BeginProlog\n"}, {4, "%%BeginProlog\n"}, {5, "%%Page: 1 1\n"},
                      {7, "%%Trailer\n"}}),
         true, 2, 4, {6}},
        {"no trailer, no end of the last page",
         document(20, {{10, "%%Page: 1 1\n"}, {15, "%%Page: 2 2\n"}}),
         false, 0, 9, {}},
        {"no trailer, the last page ends on its page trailer",
         document(20, {{10, "%%Page: 1 1\n"}, {15, "%%Page: 2 2\n"}, {18, "%%PageTrailer\n"}}),
         true, 0, 9, {14, 18}},
        {"page trailers on some pages only",
         document(12, {{1, "%%Page: 1 1\n"}, {3, "%%PageTrailer\n"}, {4, "%%Page: 2 2\n"},
                       {6, "%%Page: 3 3\n"}, {8, "%%PageTrailer\n"}, {10, "%%Trailer\n"}}),
         true, 0, 0, {3, 5, 8}},
        {"an embedded document's pages and trailer are its own",
         document(15, {{2, "%%Page: 1 1\n"}, {3, "%%BeginDocument: fig.eps\n"},
                       {4, "%%Page: 1 1\n"}, {5, "%%BeginDocument: inner\n"},
                       {6, "%%PageTrailer\n"}, {7, "%%EndDocument\n"}, {8, "%%Trailer\n"},
                       {9, "%%EOF\n"}, {10, "%%EndDocument\n"}, {12, "%%Page: 2 2\n"},
                       {14, "%%Trailer\n"}}),
         true, 0, 1, {11, 13}},
        {"a resource's end of file is its own; the last trailer is the job's",
         document(12, {{1, "%%BeginProlog\n"}, {2, "%%BeginResource: procset p\n"},
                       {3, "%%EOF\n"}, {4, "%%EndResource\n"}, {5, "%%Trailer\n"},
                       {6, "%%Page: 1 1\n"}, {8, "%%Page: 2 2\n"}, {10, "%%Trailer\n"},
                       {11, "%%EOF\n"}}),
         true, 1, 5, {7, 9}},
        {"data blocks are skipped by their count",
         "%!PS\n%%Page: 1 1\n%%BeginData: 2 Hex Lines\n%%Page: 8 8\n%%Trailer\n%%EndData\n"
         "%%BeginBinary: 13\r\n\r\n%%Page\r\n\x01\xff\r\n%%EndBinary\r\n"
         "%%BeginData: 12 Binary\n%%Page: 9 9\n%%EndData\n%%Page: 2 2\n%%Trailer\n",
         true, 0, 0, {13, 14}},
        {"a document never ended: scanned flat",
         document(8, {{1, "%%Page: 1 1\n"}, {2, "%%BeginDocument: x\n"}, {3, "%%Page: 1 1\n"},
                      {5, "%%Page: 2 2\n"}, {7, "%%Trailer\n"}}),
         true, 0, 0, {2, 4, 6}},
        {"a count past the end: scanned flat",
         document(6, {{1, "%%Page: 1 1\n"}, {2, "%%BeginBinary: 9999\n"}, {3, "%%Page: 2 2\n"},
                      {5, "%%Trailer\n"}}),
         true, 0, 0, {2, 4}},
        {"pages comment is no page",
         document(6, {{0, "%%Pages: 2\n"}, {2, "%%Page: 1 1\n"}, {4, "%%Trailer\n"}}),
         true, 0, 1, {3}},
        {"carriage returns do not shift lines",
         "%!PS\r\n%%BeginProlog\r\nx\r\n%%Page: 1 1\r\nx\r\n%%Page: 2 2\r\nx\r\n%%Trailer\r\n",
         true, 1, 2, {4, 6}},
        {"long lines count once",
         "%!PS\n" + QByteArray(200000, 'z') + "\n%%Page: 1 1\n" + QByteArray(70000, 'q')
             + "\n%%Page: 2 2\nx\n%%Trailer\n",
         true, 0, 1, {3, 5}},
    };
    for (const auto& c : cases) {
        // New for each row, so that no line number is left from the row before.
        DocumentLayout layout;
        // No fonts are required, so resources play no part in the layout rows.
        FontReconciliation fonts({});
        EXPECT_EQ(scan(c.data, layout, fonts), c.found) << c.name;
        EXPECT_EQ(layout.prologLine, c.prologLine) << c.name;
        EXPECT_EQ(layout.beforeFirstPage, c.beforeFirstPage) << c.name;
        EXPECT_EQ(layout.pageEnds, c.pageEnds) << c.name;
    }
}

TEST(PreScan, PageBoundsHoldEverythingOfThePage)
{
    // A page of marks of its own goes after the bound: the code after a page
    // trailer still belongs to the page.
    const QByteArray def1 = guardFirstLine();
    // Together with def1 this makes the scan take a document for one marked before, as long as the
    // two lines directly follow "%%BeginProlog".
    const QByteArray def2 = ShowpageVoid;
    const struct {
        const char* name;
        QByteArray data;
        // Where marks go that share the page: after its page trailer or, in a document marked
        // before, ahead of its "showpagereal".
        QList<qint64> pageEnds;
        QList<qint64> pageBounds;
    } cases[] = {
        {"code after the page trailers",
         document(12, {{1, "%%Page: 1 1\n"}, {3, "%%PageTrailer\n"}, {5, "%%Page: 2 2\n"},
                       {7, "%%PageTrailer\n"}, {10, "%%Trailer\n"}}),
         {3, 7}, {4, 9}},
        {"no trailer: the last page reaches the end",
         document(8, {{1, "%%Page: 1 1\n"}, {3, "%%Page: 2 2\n"}, {5, "%%PageTrailer\n"}}),
         {2, 5}, {2, 7}},
        {"marked before: the closing code after showpagereal",
         document(12, {{1, "%%BeginProlog\n"}, {2, def1}, {3, def2}, {4, "%%Page: 1 1\n"},
                       {5, "showpagereal\n"}, {7, "%%Page: 2 2\n"}, {8, "showpagereal\n"},
                       {10, "%%Trailer\n"}}),
         {4, 7}, {6, 9}},
        {"marked before, a page without its showpagereal",
         document(10, {{1, "%%BeginProlog\n"}, {2, def1}, {3, def2}, {4, "%%Page: 1 1\n"},
                       {6, "%%Page: 2 2\n"}, {7, "showpagereal\n"}, {9, "%%Trailer\n"}}),
         {6}, {7}},
    };
    for (const auto& c : cases) {
        DocumentLayout layout;
        FontReconciliation fonts({});
        EXPECT_TRUE(scan(c.data, layout, fonts)) << c.name;
        EXPECT_EQ(layout.pageEnds, c.pageEnds) << c.name;
        EXPECT_EQ(layout.pageBounds, c.pageBounds) << c.name;
    }
}

TEST(PreScan, OurOwnOutputEndsPagesBeforeItsShowpage)
{
    const QByteArray def1 = guardFirstLine();
    const QByteArray def2 = ShowpageVoid;
    const struct {
        const char* name;
        QByteArray data;
        bool marked;
        QList<qint64> pageEnds;
    } cases[] = {
        {"marked, pages end at the next page",
         document(14, {{1, "%%BeginProlog\n"}, {2, def1}, {3, def2}, {4, "%%Page: 1 1\n"},
                       {7, "showpagereal\n"}, {8, "%%Page: 2 2\n"}, {11, "showpagereal\n"},
                       {12, "%%Trailer\n"}}),
         true, {6, 10}},
        {"marked, page trailers before the marks",
         document(14, {{1, "%%BeginProlog\n"}, {2, def1}, {3, def2}, {4, "%%Page: 1 1\n"},
                       {5, "%%PageTrailer\n"}, {7, "showpagereal\n"}, {8, "%%Page: 2 2\n"},
                       {9, "%%PageTrailer\n"}, {11, "showpagereal\n"}, {12, "%%Trailer\n"}}),
         true, {6, 10}},
        {"definitions elsewhere",
         document(10, {{1, "%%BeginProlog\n"}, {3, def1}, {4, def2}, {5, "%%Page: 1 1\n"},
                       {7, "showpagereal\n"}, {8, "%%Trailer\n"}}),
         false, {7}},
        {"a guard that keeps showpage (two-sided marks)",
         document(10, {{1, "%%BeginProlog\n"}, {2, def1}, {5, "%%Page: 1 1\n"},
                       {7, "showpagereal\n"}, {8, "%%Trailer\n"}}),
         false, {7}},
        {"no showpagereal line",
         document(8, {{1, "%%BeginProlog\n"}, {2, def1}, {3, def2}, {5, "%%Page: 1 1\n"},
                      {7, "%%Trailer\n"}}),
         false, {6}},
    };
    for (const auto& c : cases) {
        DocumentLayout layout;
        FontReconciliation fonts({});
        EXPECT_TRUE(scan(c.data, layout, fonts)) << c.name;
        EXPECT_EQ(layout.marked, c.marked) << c.name;
        EXPECT_EQ(layout.pageEnds, c.pageEnds) << c.name;
    }
}

// Compares the font resources in a document with files written to a temporary data directory.
// SetUp points CUPS_DATADIR at it, so the files must be there before the scan looks for them.
class Reconciliation : public testing::Test {
protected:
    void SetUp() override
    {
        // Without the directory the files could not be written, and the cases would fail for the
        // wrong reason.
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.path() + "/fonts");
        font("TestFont-A", fontA);
        font("Empty", "");
        font("NoFinalNewline", "line1\nlast");
        font("CrFont", "a\r\nb\r\n");
        qputenv("CUPS_DATADIR", m_dir.path().toLocal8Bit());
    }
    // Pointed at a place that does not exist, so that later tests in the same process do not go on
    // using the removed directory.
    void TearDown() override { qputenv("CUPS_DATADIR", "/nonexistent/datadir"); }

    void font(const QString& name, const QByteArray& content)
    {
        QFile file(m_dir.path() + "/fonts/" + name);
        // A failed assertion leaves just this helper, not the SetUp that called it, but still
        // marks the test as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static QByteArray resource(const QByteArray& name, const QByteArray& body)
    {
        // The line end after the body is added even if the body has one. A font file that ends in
        // a line end is thus followed by an empty line, the form that the comparison accepts.
        return "%%BeginResource: font " + name + "\n" + body + "\n%%EndResource\n";
    }

    static inline const QByteArray fontA =
        "%!FontType1-1.0: TestFont-A\n/FontName /TestFont-A def\ncurrentfile eexec\n0123abcd\n";
    // "Missing" is required but SetUp writes no file for it; MissingFontFileEndsTheScan relies on
    // that.
    const QStringList required = {"TestFont-A", "Empty", "NoFinalNewline", "CrFont", "Missing"};
    QTemporaryDir m_dir;
};

TEST_F(Reconciliation, Resources)
{
    QByteArray changed = fontA;
    // One digit of the font data differs; the name and the number of lines stay the same, so it
    // takes a comparison of the content to notice.
    changed.replace("0123abcd", "0123abce");
    QByteArray crlfDocument = resource("TestFont-A", fontA);
    // The whole resource gets "\r\n", its comments too, while the font file on disk keeps "\n".
    crlfDocument.replace("\n", "\r\n");
    const struct {
        const char* name;
        QByteArray resources;
        // Fonts whose latest copy is identical to the file. A differing copy that comes later
        // takes the name out again.
        QStringList matching;
        // Fonts with a differing copy. A later identical copy does not clear the name, so after
        // "differing, then identical" it is in both lists.
        QStringList conflicting;
    } cases[] = {
        {"none", "", {}, {}},
        {"identical", resource("TestFont-A", fontA), {"TestFont-A"}, {}},
        {"one line changed", resource("TestFont-A", changed), {}, {"TestFont-A"}},
        {"no empty line before the end",
         "%%BeginResource: font TestFont-A\n" + fontA + "%%EndResource\n", {}, {"TestFont-A"}},
        {"not a marker font", resource("Other", fontA), {}, {}},
        {"text after the name", resource("TestFont-A extra", fontA), {}, {}},
        {"differing, then identical",
         resource("TestFont-A", changed) + resource("TestFont-A", fontA), {"TestFont-A"},
         {"TestFont-A"}},
        {"identical, then differing",
         resource("TestFont-A", fontA) + resource("TestFont-A", changed), {}, {"TestFont-A"}},
        {"empty font file", resource("Empty", ""), {"Empty"}, {}},
        {"font file without final line end", resource("NoFinalNewline", "line1\nlast"), {},
         {"NoFinalNewline"}},
        {"document line ends folded", crlfDocument, {"TestFont-A"}, {}},
        {"font file with carriage returns", resource("CrFont", "a\r\nb\r"), {}, {"CrFont"}},
    };
    for (const auto& c : cases) {
        const QByteArray head = "%!PS-Adobe-3.0\n%%BeginProlog\n";
        // The filler line is what a resource without its closing lines eats.
        const QByteArray data = head + c.resources + "% filler\n%%Page: 1 1\nx\n%%Trailer\n";
        const qint64 pageLine = data.left(data.indexOf("%%Page:")).replace("\r\n", "\n").count('\n');

        DocumentLayout layout;
        FontReconciliation fonts(required);
        EXPECT_TRUE(scan(data, layout, fonts)) << c.name;
        QStringList matching = fonts.matchingFonts();
        QStringList conflicting = fonts.conflictingFonts();
        EXPECT_EQ(matching, c.matching) << c.name;
        EXPECT_EQ(conflicting, c.conflicting) << c.name;
        // Checked with every resource: comparing a font reads lines ahead, and none of them may be
        // lost or counted twice.
        EXPECT_EQ(layout.beforeFirstPage, pageLine - 1) << c.name;
        EXPECT_EQ(layout.pageEnds, QList<qint64>{pageLine + 1}) << c.name;
    }
}

TEST_F(Reconciliation, OnlyTopLevelResourcesBeforeTheFirstPageCount)
{
    // Ours go before the first page; a copy inside an embedded document or
    // on a later page does not stand for them there.
    const QByteArray data = "%!PS\n%%BeginProlog\n%%BeginDocument: fig\n" + resource("TestFont-A", fontA)
                            + "%%EndDocument\n%%Page: 1 1\n" + resource("Empty", "")
                            + "%%Page: 2 2\n%%Trailer\n";
    DocumentLayout layout;
    FontReconciliation fonts(required);
    EXPECT_TRUE(scan(data, layout, fonts));
    EXPECT_EQ(fonts.matchingFonts(), QStringList());
    EXPECT_EQ(fonts.conflictingFonts(), QStringList());
    // Passing over the two resources must not hide the page comments after them.
    EXPECT_EQ(layout.pageEnds.size(), 2);
}

TEST_F(Reconciliation, NoLineIsLostAfterAResourceWithoutItsEmptyLine)
{
    // The read that expects the empty line gets "%%EndResource": the page
    // comment after it must still be seen.
    const QByteArray data = "%%BeginResource: font TestFont-A\n" + fontA
                            + "%%EndResource\n%%Page: 1 1\nx\n%%Page: 2 2\nx\n%%Trailer\n";
    DocumentLayout layout;
    FontReconciliation fonts(required);
    EXPECT_TRUE(scan(data, layout, fonts));
    EXPECT_EQ(layout.beforeFirstPage, 5);
    EXPECT_EQ(layout.pageEnds, (QList<qint64>{7, 9}));
    EXPECT_EQ(fonts.conflictingFonts(), QStringList{"TestFont-A"});
}

TEST_F(Reconciliation, DocumentEndingInsideAResource)
{
    DocumentLayout layout;
    FontReconciliation fonts(required);
    // The resource has neither the rest of the font nor its end. The scan still succeeds, since a
    // document without page comments is accepted.
    EXPECT_TRUE(scan("%%BeginResource: font TestFont-A\n%!FontType1-1.0: TestFont-A\n", layout, fonts));
    EXPECT_TRUE(layout.pageless);
    // A copy cut short counts as differing, not as absent.
    EXPECT_EQ(fonts.conflictingFonts(), QStringList{"TestFont-A"});
}

TEST_F(Reconciliation, ReportsToTheScan)
{
    DocumentLayout layout;
    FontReconciliation fonts(required);
    // The result is not checked, as this test is about the names handed on: one font that matches,
    // and "Empty", whose file holds nothing while the document has an "x".
    scan(resource("TestFont-A", fontA) + resource("Empty", "x"), layout, fonts);
    DocumentScan found;
    fonts.report(found);
    EXPECT_EQ(found.matchingFonts, QStringList{"TestFont-A"});
    EXPECT_EQ(found.conflictingFonts, QStringList{"Empty"});
}

// The run cannot go on without the font: the scan stops at the resource.
TEST_F(Reconciliation, MissingFontFileEndsTheScan)
{
    DocumentLayout layout;
    FontReconciliation fonts(required);
    // The second resource differs from its file and a page follows. The empty lists below show
    // that the scan reached neither of them.
    EXPECT_FALSE(scan(resource("Missing", "x") + resource("Empty", "x") + "%%Page: 1 1\n%%EOF\n",
                      layout, fonts));
    // The message names the full path, which shows where CUPS_DATADIR led the search.
    EXPECT_EQ(fonts.error(), "Can not open marker font file " + m_dir.path() + "/fonts/Missing");
    EXPECT_EQ(fonts.conflictingFonts(), QStringList());
    EXPECT_TRUE(layout.pageEnds.isEmpty());
}
