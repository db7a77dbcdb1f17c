/*
 * Checks how a job's orientation is found and what it does to the marks. The first two tests feed
 * DSC comments line by line into a PageOrientation and then ask it about single pages, among them
 * pages the job does not have. The last test starts where that answer is used: it hands a job
 * orientation to MarkerPainter together with the LANDSCAPE variable, and looks for the rotation in
 * the PostScript written for a page and for a stamp.
 */
#include "markerformat.h"
#include "markerpainter.h"
#include "markervariables.h"
#include "markingcontext.h"
#include "pageorientation.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

namespace {

// The length of expected also sets how many pages are asked about. Its last letter stands for a
// page the job never announced, and so shows the document-wide answer without any page's own
// comment.
struct Case {
    const char* name;
    const char* comments;  // the job's DSC lines, one per "\n"
    const char* expected;  // 'L' or 'P' for pages 1, 2, ... and one page beyond
};

// In "defaults override header", page 1 has no comment of its own and takes Landscape from the
// defaults, page 2 says Portrait, and page 3 does not exist and falls back to the defaults: LPL.
// In the embedded document case the inner %%Page must not be counted, or the landscape of the
// outer page 2 would land on page 3 and the last letter would be L.
const Case cases[] = {
    {"no orientation at all", "%%Pages: 2\n%%Page: 1 1\n%%Page: 2 2\n", "PPP"},
    {"header", "%%Orientation: Landscape\n%%Page: 1 1\n%%Page: 2 2\n", "LLL"},
    {"header, any case and trailing blanks", "%%Orientation:   landscape  \r\n%%Page: 1 1\n", "LL"},
    {"page overrides header",
     "%%Orientation: Landscape\n%%Page: 1 1\n%%PageOrientation: Portrait\n%%Page: 2 2\n", "PLL"},
    {"mixed pages",
     "%%Page: 1 1\n%%PageOrientation: Landscape\n%%Page: 2 2\n%%PageOrientation: Portrait\n"
     "%%Page: 3 3\n%%PageOrientation: Landscape\n",
     "LPLP"},
    {"defaults override header",
     "%%Orientation: Portrait\n%%EndComments\n%%BeginDefaults\n%%PageOrientation: Landscape\n"
     "%%EndDefaults\n%%Page: 1 1\n%%Page: 2 2\n%%PageOrientation: Portrait\n",
     "LPL"},
    {"page defaults with the document keyword",
     "%%PageDefaults\n%%Orientation: Landscape\n%%EndDefaults\n%%Page: 1 1\n", "LL"},
    {"atend resolved by the trailer",
     "%%Orientation: (atend)\n%%Page: 1 1\n%%Page: 2 2\n%%Trailer\n%%Orientation: Landscape\n", "LLL"},
    {"atend never resolved", "%%Orientation: (atend)\n%%Page: 1 1\n%%Trailer\n", "PP"},
    {"trailer ignored without atend",
     "%%Orientation: Portrait\n%%Page: 1 1\n%%Trailer\n%%Orientation: Landscape\n", "PP"},
    {"first header comment wins",
     "%%Orientation: Landscape\n%%Orientation: Portrait\n%%Page: 1 1\n", "LL"},
    {"seascape and upside down pages keep portrait marks",
     "%%Orientation: Landscape\n%%Page: 1 1\n%%PageOrientation: Seascape\n%%Page: 2 2\n"
     "%%PageOrientation: UpsideDown\n",
     "PPL"},
    {"unknown value is ignored",
     "%%Orientation: Landscape\n%%Page: 1 1\n%%PageOrientation: Sideways\n", "LL"},
    {"embedded document speaks only for itself",
     "%%Page: 1 1\n%%BeginDocument: inner.eps\n%%Orientation: Landscape\n%%Page: 1 1\n"
     "%%PageOrientation: Landscape\n%%EndDocument\n%%Page: 2 2\n%%PageOrientation: Landscape\n",
     "PLP"},
    {"orientation before the header ends but inside a page is not the header",
     "%%Page: 1 1\n%%Orientation: Landscape\n%%Page: 2 2\n", "PPP"},
};

// Adds nothing to the base but the parameter type, so that each row of the table runs as a test of
// its own.
class PageOrientationTest : public ::testing::TestWithParam<Case> {};

TEST_P(PageOrientationTest, LandscapePages)
{
    const Case& c = GetParam();
    PageOrientation orientation;
    // Splitting removes the line ends, so each line gets its "\n" back before it is added; a "\r"
    // before it stays in place. The empty piece after the last "\n" is skipped.
    for (const QByteArray& line : QByteArray(c.comments).split('\n')) {
        if (!line.isEmpty())
            orientation.addLine(line + '\n');
    }
    QByteArray got;
    // Pages are asked about after the last line has gone in, because a trailer can still settle an
    // "(atend)" header and with it the pages already passed.
    for (int page = 1; page <= int(qstrlen(c.expected)); ++page)
        got += orientation.isLandscape(page) ? 'L' : 'P';
    EXPECT_EQ(got, QByteArray(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, PageOrientationTest, ::testing::ValuesIn(cases));

TEST(PageOrientation, LastPageAndUnknownPages)
{
    PageOrientation orientation;
    for (const char* line : {"%%Orientation: Portrait\n", "%%Page: 1 1\n", "%%Page: 2 2\n",
                             "%%PageOrientation: Landscape\n"})
        orientation.addLine(line);
    EXPECT_EQ(orientation.pageCount(), 2);
    // Page 2 has its own Landscape, against the Portrait of the header.
    EXPECT_TRUE(orientation.lastPageLandscape());
    // Page numbers below 1 are accepted and give the header's portrait here, not the landscape of
    // the last page.
    EXPECT_FALSE(orientation.isLandscape(0));
    EXPECT_FALSE(orientation.isLandscape(-1));
    EXPECT_FALSE(PageOrientation().lastPageLandscape());
}

// "auto" hands the decision to the job; every other value keeps its meaning.
TEST(PageOrientation, LandscapeVariable)
{
    // The match with "auto" is exact: "Auto" and " auto" do not ask the job, and leave the marks
    // upright even though it is landscape. "1" turns them for a portrait job, and "0" keeps them
    // upright for a landscape one.
    const struct {
        const char* value;
        bool job;
        bool turned;
    } cases[] = {{"auto", true, true},  {"auto", false, false}, {"1", false, true},
                 {"0", true, false},    {"Auto", true, false},  {" auto", true, false},
                 {"", true, false}};
    for (const auto& c : cases) {
        // A new run for each row, so no value carries over. It is never made current, since the
        // painter is given its run directly.
        MarkingContext run;
        run.variables().insert(QStringLiteral("LANDSCAPE"), QString::fromLatin1(c.value));
        QBuffer page;
        page.open(QIODevice::WriteOnly);
        MarkerPainter(run).drawPage(&page, 1, true, c.job);
        QBuffer stamp;
        stamp.open(QIODevice::WriteOnly);
        MarkerPainter(run).drawStamp(&stamp, 1, c.job);
        // "90 rotate" is the PostScript that turns the coordinate system by a quarter, so its
        // presence in the output tells whether the marks were turned. Page and stamp must decide
        // alike.
        EXPECT_EQ(page.data().contains("90 rotate"), c.turned) << c.value << ' ' << c.job;
        EXPECT_EQ(stamp.data().contains("90 rotate"), c.turned) << c.value << ' ' << c.job;
    }
}

} // namespace
