// The journal's statements made without a database: query strings to the
// count and page statements with their bound values, and the table the
// column list makes on either side.
#include "attributes.h"
#include "journalcolumns.h"
#include "journaldialect.h"
#include "journalquery.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in QString's own
// namespace, the global one. Inside the unnamed namespace below it would not be found, and failed
// comparisons would lose this quoted text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Decodes as UTF-8 so that the Cyrillic row of the table reaches the parser as real letters.
QString text(const char* s) { return QString::fromUtf8(s); }

// Flattens the bound values in binding order, so one string comparison covers both content and
// order. Types are lost: a number 42 and a string "42" read the same.
QString valuesText(const QVariantList& values)
{
    QStringList texts;
    for (const QVariant& value : values)
        texts << value.toString();
    return texts.join(QLatin1Char('|'));
}

struct QueryCase {
    const char* query;
    const char* where;   // shared by both statements; "" for none
    const char* values;  // bound values joined by "|"
    const char* tail;    // after "ORDER BY ID LIMIT 30"
};

// Rows worth knowing: first-index counts from 1, so 31 skips 30 records, while 1 and anything
// below it add no OFFSET. A job-id sets aside the other filters and the offset, and one that is
// not a number is bound as 0. Of two time ranges only the completed one is kept, and a malformed
// range is dropped without affecting the other filters. Filter values are lower-cased, Cyrillic
// included, and a % inside them stays a wildcard. Only the exact word OR changes the joining; "or"
// still gives AND.
const QueryCase queryCases[] = {
    {"", "", "", ""},
    {"job-id=42 job-name=x first-index=5", " WHERE (job_id = ?)", "42", ""},
    {"job-id=abc", " WHERE (job_id = ?)", "0", ""},
    {"first-index=31", "", "", " OFFSET 30"},
    {"first-index=1", "", "", ""},
    {"first-index=-2147483648", "", "", ""},
    {"first-index=2147483647", "", "", " OFFSET 2147483646"},
    {"first-index=31 time-at-completed-range=10-20 job-name=a",
     " WHERE (time_at_completed BETWEEN ? AND ?) AND (job_name LIKE ?)", "10|20|%a%", " OFFSET 30"},
    {"time-at-completed-range=10-20 time-at-creation-range=1-2",
     " WHERE (time_at_completed BETWEEN ? AND ?)", "10|20", ""},
    {"time-at-processing-range=-5-7", " WHERE (time_at_processing BETWEEN ? AND ?)", "5|7", ""},
    {"time-at-creation-range=5", "", "", ""},
    {"time-at-creation-range=5-x job-name=a", " WHERE (job_name LIKE ?)", "%a%", ""},
    {"job-name=Re%Port mac-job-mac-label=x job-originating-user-name=ИВАН",
     " WHERE (job_name LIKE ?) AND (job_originating_user_name LIKE ?)", "%re%port%|%иван%", ""},
    {"job-name=a job-printer-uri=b operator=OR",
     " WHERE (job_name LIKE ?) OR (job_printer_uri LIKE ?)", "%a%|%b%", ""},
    {"job-name=a job-printer-uri=b operator=or",
     " WHERE (job_name LIKE ?) AND (job_printer_uri LIKE ?)", "%a%|%b%", ""},
    {"job-name= unknown=1", "", "", ""},
};

TEST(JournalQuery, BuildsTheCountAndThePage)
{
    const JournalDialect file = JournalDialect::file();
    for (const QueryCase& c : queryCases) {
        // One value list serves both statements, so their WHERE clauses must be identical; the
        // count merely lacks the ordering, limit and offset. The query text is printed on failure
        // to tell which row broke.
        const JournalQuery query = buildJournalQuery(parseAttributes(text(c.query)), file);
        EXPECT_EQ(query.countStatement, QStringLiteral("SELECT COUNT(*) FROM MarkingJournal") + text(c.where))
            << c.query;
        EXPECT_EQ(query.recordStatement, QStringLiteral("SELECT extra FROM MarkingJournal") + text(c.where)
                                             + QStringLiteral(" ORDER BY ID LIMIT 30") + text(c.tail))
            << c.query;
        // Placeholders are positional, so the values must follow the order of the conditions in
        // the WHERE clause.
        EXPECT_EQ(valuesText(query.values), text(c.values)) << c.query;
    }
}

TEST(JournalQuery, NamesTheKeysItIgnores)
{
    const JournalQuery query = buildJournalQuery(
        parseAttributes(QStringLiteral("job-id=1 Job-Name=x mac-job-mac-label=s first-index=2 "
                                       "time-at-completed-range=1-2 operator=OR copies=2")),
        JournalDialect::file());
    // Keys match by case, so Job-Name is unknown, and mac-job-mac-label is listed although the
    // table has such a column. The list is sorted, capitals first, not in query order. Keys that
    // job-id merely sets aside, such as first-index and operator, are not reported.
    EXPECT_EQ(query.ignoredKeys,
              (QStringList{QStringLiteral("Job-Name"), QStringLiteral("copies"), QStringLiteral("mac-job-mac-label")}));
    // An ignored key is only reported; it does not stop the query.
    EXPECT_TRUE(query.refusal.isEmpty());
}

// The file's engine refuses long LIKE patterns; the server would answer.
TEST(JournalQuery, RefusesFiltersLongerThanBothMatch)
{
    const JournalDialect file = JournalDialect::file();
    // A value of exactly the limit must still pass; the bound is inclusive.
    const QString longest(MaxFilterBytes, QLatin1Char('x'));
    EXPECT_TRUE(buildJournalQuery({{QStringLiteral("job-name"), longest}}, file).refusal.isEmpty());
    // Counted in UTF-8 bytes, after lower-casing.
    const QString cyrillic(MaxFilterBytes / 2 + 1, QChar(0x0416));
    // The letter takes two bytes in UTF-8, so with a limit of 4096 this is 2049 characters but
    // 4098 bytes: a check on the character count would let it through. A job-id key is enough to
    // set the filter aside, even with a null value.
    const JournalQuery refused = buildJournalQuery(
        {{QStringLiteral("job-id"), QString()}, {QStringLiteral("mac-owner-phone"), cyrillic}}, file);
    EXPECT_TRUE(refused.refusal.isEmpty()) << "job-id leaves every filter aside";
    EXPECT_EQ(buildJournalQuery({{QStringLiteral("mac-owner-phone"), cyrillic}}, file).refusal,
              QStringLiteral("query value too long: mac-owner-phone holds more than 4096 bytes"));
}

TEST(JournalQuery, ServerMatchesWithoutAnEscapeCharacter)
{
    // The C++ literal holds two backslashes, which the parser reads as one escaped backslash,
    // leaving a\b as the value.
    const JournalQuery query = buildJournalQuery(parseAttributes(QStringLiteral("job-name=a\\\\b")),
                                                 JournalDialect::server(QStringLiteral("public")));
    // PostgreSQL treats a backslash in a LIKE pattern as an escape by default. The empty ESCAPE
    // turns that off, so the bound backslash matches itself, as it does in SQLite, which has no
    // default escape character.
    EXPECT_EQ(query.countStatement,
              QStringLiteral("SELECT COUNT(*) FROM \"public\".MarkingJournal WHERE (job_name LIKE ? ESCAPE '')"));
    EXPECT_EQ(valuesText(query.values), QStringLiteral("%a\\b%"));
}

// A sheet's job among every record of its id, by the index on job_id, in
// the order they were added: no page limit, a job may have many documents.
TEST(JournalQuery, JobRecordsForTrace)
{
    const JournalQuery file = buildJobRecordsQuery(42, JournalDialect::file());
    EXPECT_EQ(file.recordStatement,
              QStringLiteral("SELECT extra FROM MarkingJournal WHERE job_id = ? ORDER BY ID"));
    EXPECT_EQ(valuesText(file.values), QStringLiteral("42"));
    // The id goes in as a bound value, so -1 gives the same statement as any other number; only
    // the table name differs by dialect.
    EXPECT_EQ(buildJobRecordsQuery(-1, JournalDialect::server(QStringLiteral("public")))
                  .recordStatement,
              QStringLiteral("SELECT extra FROM \"public\".MarkingJournal WHERE job_id = ? ORDER BY ID"));
}

// Journals made by every version must keep reading alike: the file's table
// is the one print servers have always had, indexed by job id alone.
TEST(JournalDialect, MakesTheTablesOfEveryVersion)
{
    EXPECT_EQ(JournalDialect::file().createJournal(), (QStringList{QStringLiteral(
        "CREATE TABLE IF NOT EXISTS MarkingJournal(ID INTEGER PRIMARY KEY AUTOINCREMENT, "
        "time_at_completed INTEGER, time_at_creation INTEGER, time_at_processing INTEGER, "
        "job_id INTEGER, job_name TEXT, job_printer_uri TEXT, mac_distribution TEXT, "
        "mac_inv_num TEXT, mac_job_mac_label TEXT, mac_job_user_name TEXT, mac_owner_phone TEXT, "
        "mac_workplace_id TEXT, mac_job_mac_level_name TEXT, mac_job_mac_level_reason TEXT, "
        "mac_job_user_full_name TEXT, mac_job_originating_user_full_name TEXT, "
        "job_originating_user_name TEXT, extra BLOB)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS MarkingJournal_job_id ON MarkingJournal(job_id)")}));
    const QStringList server = JournalDialect::server(QStringLiteral("public")).createJournal();
    ASSERT_EQ(server.size(), 5);
    EXPECT_EQ(server[0], QStringLiteral(
        "CREATE TABLE \"public\".MarkingJournal(ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
        "time_at_completed bigint, time_at_creation bigint, time_at_processing bigint, "
        "job_id bigint, job_name text, job_printer_uri text, mac_distribution text, "
        "mac_inv_num text, mac_job_mac_label text, mac_job_user_name text, mac_owner_phone text, "
        "mac_workplace_id text, mac_job_mac_level_name text, mac_job_mac_level_reason text, "
        "mac_job_user_full_name text, mac_job_originating_user_full_name text, "
        "job_originating_user_name text, extra json)"));
    EXPECT_EQ(server[4], QStringLiteral("CREATE INDEX MarkingJournal_job_id ON \"public\".MarkingJournal(job_id)"));
    EXPECT_EQ(JournalAttributes.size(), 13);
    EXPECT_EQ(JournalAttributes.first(), QStringLiteral("job-name"));
    EXPECT_EQ(JournalAttributes.last(), QStringLiteral("job-originating-user-name"));
}

} // namespace
