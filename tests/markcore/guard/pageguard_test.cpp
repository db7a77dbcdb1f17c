// The page guard's lines: each names the run's token where the readers of a
// marked document (the pre-scan, kolvane) look for it, every line the
// guard's reader stops at starts with the marker, the prolog of each mode
// ends as the pre-scan expects, and the filter's rewriting of copy counts
// leaves the guard as it is.
#include <gtest/gtest.h>

#include "copyrequest.h"
#include "pageguard.h"

#include <QList>

namespace {

const QByteArray Token = "0123456789abcdef0123456789abcdef";
const QByteArray Marker = "%sheetsealPage" + Token + "\n";
const PageGuard::Mode Modes[] = {PageGuard::Mode::Pages, PageGuard::Mode::Duplex,
                                 PageGuard::Mode::Pageless};

QByteArray prolog(PageGuard::Mode mode)
{
    return PageGuard(Token).prolog(mode, "MARK 2\n", "MARK 1\n");
}

QList<QByteArray> lines(const QByteArray& text)
{
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

}  // namespace

TEST(PageGuard, LinesNameTheirToken)
{
    const PageGuard guard(Token);
    for (const PageGuard::Mode mode : Modes) {
        const QByteArray first = lines(prolog(mode)).first();
        EXPECT_TRUE(PageGuard::isPrologStart(first));
        EXPECT_EQ(PageGuard::tokenOfPrologStart(first), Token);
    }
    EXPECT_EQ(PageGuard::tokenOfLine(lines(guard.pageEnd()).first()), Token);
    EXPECT_EQ(PageGuard::tokenOfLine(guard.joinEnd().trimmed()), Token);
    EXPECT_TRUE(guard.pageEnd().endsWith(ShowpageLine));
    // The marker ends a page's code where we put it, and nowhere in the guard.
    for (const PageGuard::Mode mode : Modes)
        EXPECT_FALSE(prolog(mode).contains(Marker));
    for (const QByteArray& bound : {guard.marksStart(), guard.sheetStart(), guard.sheetEnd(),
                                    guard.documentEnd()})
        EXPECT_TRUE(bound.startsWith(Marker)) << bound.toStdString();
    // A line of the job that only looks like ours names nothing.
    EXPECT_EQ(PageGuard::tokenOfLine("} /sheetsealPage0123"), QByteArray());
    EXPECT_EQ(PageGuard::tokenOfLine("} /sheetsealPage" + Token.toUpper()), QByteArray());
    EXPECT_EQ(PageGuard::tokenOfPrologStart("/sheetsealGuard without a token"), QByteArray());
}

TEST(PageGuard, PrologEndsAsThePreScanExpects)
{
    // Pages: the job's showpage voided, then the reader; two-sided marks:
    // the reader only; without page comments neither, and both marks.
    const QByteArray pages = prolog(PageGuard::Mode::Pages);
    EXPECT_TRUE(pages.endsWith(ShowpageVoid + GuardRun));
    const QByteArray duplex = prolog(PageGuard::Mode::Duplex);
    EXPECT_TRUE(duplex.endsWith(GuardRun));
    EXPECT_FALSE(duplex.contains(ShowpageVoid));
    const QByteArray pageless = prolog(PageGuard::Mode::Pageless);
    EXPECT_FALSE(pageless.contains(ShowpageVoid));
    EXPECT_FALSE(pageless.endsWith(GuardRun));
    EXPECT_TRUE(pageless.contains("MARK 1\n") && pageless.contains("MARK 2\n"));
    for (const PageGuard::Mode mode : Modes) {
        // Only its first line starts like a guard, and no line of it is one
        // the reader or the pre-scan would stop at.
        const QList<QByteArray> all = lines(prolog(mode));
        for (int i = 1; i < all.size(); ++i) {
            EXPECT_FALSE(PageGuard::isPrologStart(all.at(i))) << all.at(i).toStdString();
            EXPECT_FALSE(all.at(i).startsWith("%sheetsealPage")) << all.at(i).toStdString();
            EXPECT_NE(all.at(i) + '\n', ShowpageLine);
        }
    }
}

TEST(PageGuard, TheFilterLeavesItsCopyCountsAlone)
{
    // The filter turns every copy count before a document's first page into
    // 1; a count of the guard's own must come through as written.
    for (const PageGuard::Mode mode : Modes) {
        CopyRequest request;
        for (const QByteArray& line : lines(prolog(mode))) {
            const std::string text = line.toStdString() + "\n";
            EXPECT_EQ(request.rewrite(text), text);
        }
    }
}

TEST(PageGuard, TokenOrNew)
{
    EXPECT_EQ(PageGuard::tokenOrNew(Token), Token);
    for (const QByteArray& bad : {QByteArray(), Token.left(31), Token + "0", Token.toUpper(),
                                  QByteArray(Token).replace('a', 'g')}) {
        const QByteArray fresh = PageGuard::tokenOrNew(bad);
        EXPECT_NE(fresh, bad);
        EXPECT_EQ(PageGuard::tokenOrNew(fresh), fresh);
    }
    EXPECT_NE(PageGuard::newToken(), PageGuard::newToken());
}
