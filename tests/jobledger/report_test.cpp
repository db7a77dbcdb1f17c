// The pieces of --verify and --report without a journal: the chain walk over
// rows made here, hostile values on the page, the bounded tallies and the
// heap of the largest jobs.
#include "chaincheck.h"
#include "htmltext.h"
#include "reportfigures.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

namespace {

// The same key makes the links in chain() and checks them in both Walk tests, so a link stops
// matching only where a case altered the row or signed it with a different key.
const ChainKey Key(QByteArray(32, 'k'));

// A record whose job_name is text; the other columns NULL.
struct Record {
    qint64 id;
    std::string name;
    ChainRow row;
    bool present = true;
};

// The column points into r.name and copies nothing, so the Record must outlive the ScannedRecord
// and its name must not change in between.
ScannedRecord scanned(const Record& r)
{
    ScannedRecord s;
    s.id = r.id;
    s.hasRecord = r.present;
    if (r.present) {
        s.columns[4].type = StoredType::Text;
        s.columns[4].data = r.name.c_str();
        s.columns[4].size = int(r.name.size());
    }
    s.chain = r.row;
    return s;
}

ChainDigest digestOf(const std::string& name)
{
    // The temporary Record lives until the end of this full expression, which keeps the name's
    // bytes valid while recordDigest() reads them. Its id does not matter, as only the columns are
    // passed.
    return recordDigest(scanned({1, name, {}}).columns);
}

// An intact chain over ids first..first+n-1 (names "r<id>"), or a source's
// with ids 101.. there, copied.
std::vector<Record> chain(int n, const QByteArray& source = QByteArray(), qint64 first = 1)
{
    std::vector<Record> records;
    qint64 previousId = 0;
    ChainDigest previousLink{};
    for (int i = 1; i <= n; ++i) {
        const qint64 id = first + i - 1;
        // Links are made over the id at the source, not the local one: in chain(2, "S") the second
        // row is record 2 here but is chained as 102.
        const qint64 chainedId = source.isEmpty() ? id : 100 + i;
        Record r{id, "r" + std::to_string(id), {}};
        r.row.present = true;
        r.row.hasSource = !source.isEmpty();
        r.row.source = source;
        r.row.sourceId = chainedId;
        r.row.seq = i;
        r.row.previousId = previousId;
        r.row.previousLink = previousLink;
        // Each link takes in the place, the previous id and link, the row's own id and the digest
        // of its columns. Changing one of these in a test row therefore needs a new link, unless
        // the mismatch is what the case is about.
        r.row.link = Key.link(i, previousId, previousLink, chainedId, digestOf(r.name));
        previousId = chainedId;
        previousLink = r.row.link;
        records.push_back(r);
    }
    return records;
}

struct WalkCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. They run inside the
    // test body, not while the table is built.
    std::vector<Record> (*records)();
    QStringList lines;
    const char* summary;
};

const WalkCase walkCases[] = {
    {"intact", [] { return chain(4); }, {}, "checked=4 chained=4 copied=0 sealed=0 before-chain=0 problems=0 heads=0"},
    {"older records first",
     [] {
         auto c = chain(2, QByteArray(), 3);
         c.insert(c.begin(), {Record{1, "old", {}}, Record{2, "old", {}}});
         return c;
     },
     {}, "checked=4 chained=2 copied=0 sealed=0 before-chain=2 problems=0 heads=0"},
    {"a place moved back",
     [] {
         auto c = chain(4);
         c[3].row.seq = 2;
         c[3].row.link = Key.link(2, 3, c[2].row.link, 4, digestOf("r4"));
         return c;
     },
     {"record 4 out of chain order"}, "checked=4 chained=4 copied=0 sealed=0 before-chain=0 problems=1 heads=0"},
    {"a valid link from elsewhere",
     [] {
         auto c = chain(4);
         c[3].row.previousId = 1;
         c[3].row.previousLink = c[0].row.link;
         c[3].row.link = Key.link(4, 1, c[0].row.link, 4, digestOf("r4"));
         return c;
     },
     {"record 4 does not follow record 3 in the chain"},
     "checked=4 chained=4 copied=0 sealed=0 before-chain=0 problems=1 heads=0"},
    {"another key",
     [] {
         auto c = chain(2);
         c[1].row.link = ChainKey(QByteArray(32, 'x')).link(2, 1, c[0].row.link, 2, digestOf("r2"));
         return c;
     },
     {"record 2 changed"}, "checked=2 chained=1 copied=0 sealed=0 before-chain=0 problems=1 heads=0"},
    {"copies intact", [] { return chain(3, "S"); }, {},
     "checked=3 chained=0 copied=3 sealed=0 before-chain=0 problems=0 heads=0"},
    {"copies that skip part of their source",
     [] {
         auto c = chain(4, "S");
         c.erase(c.begin() + 1, c.begin() + 3);
         c[1].id = 2;
         return c;
     },
     {"records of journal S missing between record 1 and record 2: 2"},
     "checked=2 chained=0 copied=2 sealed=0 before-chain=0 problems=1 heads=0"},
    {"a copy changed",
     [] {
         auto c = chain(2, "S");
         c[1].name = "edited";
         return c;
     },
     {"record 2 changed (copied from record 102 of journal S)"},
     "checked=2 chained=0 copied=1 sealed=0 before-chain=0 problems=1 heads=0"},
    {"sealed copies, one moved",
     [] {
         std::vector<Record> c;
         for (int i = 1; i <= 2; ++i) {
             Record r{i, "s" + std::to_string(i), {}};
             r.row.present = r.row.hasSource = r.row.sealed = true;
             r.row.source = "S";
             r.row.sourceId = 7 + i;
             r.row.link = Key.seal("S", 7 + i, i, digestOf(r.name));
             c.push_back(r);
         }
         c[1].id = 5;
         return c;
     },
     {"record 5 changed (copied from record 9 of journal S)"},
     "checked=2 chained=0 copied=0 sealed=1 before-chain=0 problems=1 heads=0"},
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, TellsEveryProblemOnce)
{
    const WalkCase& c = GetParam();
    QStringList lines;
    ChainCheck check(Key, [&](const QString& line) { lines << line; });
    const std::vector<Record> records = c.records();
    for (const Record& r : records)
        check.add(scanned(r));
    // Both comparisons wait for finish(), so that lines told only at the end of the walk are
    // included. The whole list is compared: a repeated or misplaced line fails too.
    check.finish();
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(check.summary().line(), QString::fromLatin1(c.summary)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Chain, Walk, ::testing::ValuesIn(walkCases));

TEST(Walk, ManyBrokenRecordsStayInBoundedMemoryAndIdOrder)
{
    auto c = chain(3 * ChainCheck::Window);
    // The names change after the links were made, so every record fails its check. Three windows'
    // worth must still come out one line each, with ids 1, 2, 3 and so on.
    for (Record& r : c)
        r.name += "!";
    QStringList lines;
    ChainCheck check(Key, [&](const QString& line) { lines << line; });
    for (const Record& r : c)
        check.add(scanned(r));
    check.finish();
    ASSERT_EQ(lines.size(), int(c.size()));
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines.at(i), QStringLiteral("record %1 changed").arg(i + 1));
}

// ------------------------------------------------------------ the page

struct TextCase {
    const char* text;
    const char* html;
};

// Tab and newline pass, other control and direction characters become U+FFFD, and "%1" must not be
// taken for a placeholder. Literals are split where the next letter is a hex digit: "\x01b" would
// be one escape.
const TextCase textCases[] = {
    {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
    {"O'Brien & Co", "O&#39;Brien &amp; Co"},
    {"%1 %2", "%1 %2"},
    {"Иванов\tИ.И.\n", "Иванов\tИ.И.\n"},
    {"a\x01" "b\x7f" "c", "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c"},
    {"\xe2\x80\xae" "evil", "\xef\xbf\xbd" "evil"},   // U+202E
    {"\xe2\x81\xa6" "x", "\xef\xbf\xbd" "x"},         // U+2066
    {"\xf0\x9f\x96\xa8", "\xf0\x9f\x96\xa8"},         // a printer, outside the BMP
};

TEST(HtmlText, ValuesStayText)
{
    for (const TextCase& c : textCases)
        EXPECT_EQ(htmlText(QString::fromUtf8(c.text)).toUtf8(), QByteArray(c.html)) << c.text;
}

TEST(HtmlText, ShownValuesAreCutAtACharacter)
{
    // The limit counts characters, not UTF-8 bytes, and the ellipsis is one of them: a limit of 4
    // leaves three letters, while all eight fit in 8.
    EXPECT_EQ(shownValue("Секретно", 4), QString::fromUtf8("Сек…"));
    EXPECT_EQ(shownValue("Секретно", 8), QString::fromUtf8("Секретно"));
    EXPECT_EQ(shownValue("a\xff" "b", 10), QString::fromUtf8("a\xef\xbf\xbd" "b"));
    EXPECT_EQ(shownValue("<>", 10), QStringLiteral("&lt;&gt;"));
}

// ------------------------------------------------------------ the tallies

TEST(ValueTally, KeepsItsBoundAndCountsTheRestAsOthers)
{
    ValueTally tally;
    // Value 0 gets 1000 pages and every other value one. The first MaxValues values fill the
    // table, and the last five go to the overflow.
    for (int i = 0; i < ValueTally::MaxValues + 5; ++i)
        tally.add(QByteArray::number(i), i == 0 ? 1000 : 1);
    EXPECT_EQ(tally.distinct(), ValueTally::MaxValues);
    EXPECT_EQ(tally.overflow().jobs, 5);
    Tally rest;
    const auto top = tally.top(1, &rest);
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top.at(0).first, QByteArray("0"));
    // The rest is the MaxValues - 1 kept values below the top one plus the 5 in the overflow, each
    // with one job of one page.
    EXPECT_EQ(rest.jobs, ValueTally::MaxValues + 4);
    EXPECT_EQ(rest.pages, ValueTally::MaxValues + 4);
}

TEST(ValueTally, LongValuesAreCutAtACharacter)
{
    ValueTally tally;
    // 600 and 602 bytes, cut to the same prefix, so both jobs are counted under one value.
    tally.add(QString(300, QChar(0x0436)).toUtf8(), 1);  // "ж", two bytes each
    tally.add(QString(301, QChar(0x0436)).toUtf8(), 1);
    Tally rest;
    const auto top = tally.top(5, &rest);
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top.at(0).first.size(), ValueTally::MaxValueBytes);
    EXPECT_EQ(top.at(0).second.jobs, 2);
}

TEST(ReportFigures, KeepsTheLargestJobsAndCountsTheRest)
{
    ReportFigures figures;
    for (int i = 1; i <= 100; ++i) {
        ReportJob job;
        job.id = i;
        // Ids 49 and 99 both get 49 pages and come out in that order. Ids 50 and 100 get 0 pages,
        // which is a known count: withoutPages() counts only job 101, whose pages were never set.
        job.pages = i % 50;  // pairs of equal counts: the earlier record first
        job.time = i == 7 ? 0 : 1700000000 + i;
        figures.add(job);
    }
    ReportJob none;
    none.id = 101;
    figures.add(none);
    const std::vector<ReportJob> largest = figures.largestJobs();
    ASSERT_EQ(int(largest.size()), ReportFigures::LargestJobs);
    EXPECT_EQ(largest.front().id, 49);
    EXPECT_EQ(largest.at(1).id, 99);
    EXPECT_EQ(largest.back().pages, 40);
    EXPECT_EQ(figures.total().jobs, 101);
    EXPECT_EQ(figures.withoutPages(), 1);
    // Job 7, with time 0, and job 101, whose time was never set.
    EXPECT_EQ(figures.undated(), 2);
}

} // namespace
