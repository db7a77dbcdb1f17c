// MarkerJournal against a journal in a temporary directory: attribute strings
// in, rows read back with plain SQL, query output lines compared.
#include "attributes.h"
#include "journalquery.h"
#include "clientlibrary.h"
#include "heldwarnings.h"
#include "journaltestaccess.h"
#include "serveraddress.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, which searches the global namespace where
// QString lives. Inside the unnamed namespace below it would not be found, and failures would fall
// back to generic printing.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Global because a Qt message handler is a plain function without user data. SetUp empties it; a
// test that checks messages in several stages clears it in between.
QStringList g_messages;

void collectMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Debug output is dropped, so a stray trace does not break the tests that compare the whole
    // list; anything more severe is kept in order of arrival.
    if (type != QtDebugMsg)
        g_messages << text;
}

// Captures what get prints and what goes to the warning channel.
class JournalTest : public ::testing::Test
{
protected:
    // m_journal is already constructed when this runs. The key and CUPS_SERVERROOT are therefore
    // in place before a test's first setFile, not before the constructor.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Records are chained with a site key of the test's own.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("serverroot")));
        QFile key(m_dir.filePath(QStringLiteral("serverroot/sheetseal.key")));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        // The same 32 bytes in every test. The journal file shared by the get cases thus meets an
        // equal key whichever case opens it, although each case has its own server root.
        key.write(QByteArray(32, 'k'));
        key.close();
        // Sets mode 0640 explicitly, so the result does not depend on the umask of whoever runs
        // the tests.
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        qputenv("CUPS_SERVERROOT", QFile::encodeName(m_dir.filePath(QStringLiteral("serverroot"))));
        g_messages.clear();
        qInstallMessageHandler(collectMessage);
        // The stream allocates and grows the buffer itself. m_buffer and m_size are current only
        // after a flush or close, and the buffer is the test's to free.
        m_out = open_memstream(&m_buffer, &m_size);
        JournalTestAccess::setOutput(m_journal, m_out);
    }

    // The order matters: both database connections go before the temporary directory does, and the
    // stream is closed before its buffer is freed, because closing may still write to it. Removing
    // "check" does nothing in a test that never opened it.
    void TearDown() override
    {
        JournalTestAccess::closeDatabase(m_journal);
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        std::fclose(m_out);
        std::free(m_buffer);
        qInstallMessageHandler(nullptr);
    }

    // The directory belongs to one test, so no journal exists here until setFile creates it.
    QString path() const { return m_dir.filePath(QStringLiteral("journal.db")); }

    // What get printed since the last call, split into lines.
    QStringList output()
    {
        // Brings m_buffer and m_size up to date; until then the text may still sit in the stream's
        // own buffer.
        std::fflush(m_out);
        QString text = QString::fromUtf8(m_buffer, int(m_size));
        // Moving back to the start and flushing sets m_size to 0, so the next call sees just what
        // was printed after this one. The text was copied out beforehand.
        std::rewind(m_out);
        std::fflush(m_out);
        if (text.isEmpty())
            return {};
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        // Without this the split would give one empty string too many. Empty lines in the middle
        // survive: "count=3\n\n\na=b\n" gives four entries, two of them empty.
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

    // Plain SQL on a connection of its own, as any other reader of the file.
    QList<QVariantList> rows(const QString& columns)
    {
        // Adding a connection name a second time makes Qt warn about a duplicate, and that warning
        // would land in g_messages. The existing connection is looked up instead.
        QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("check"))
                              ? QSqlDatabase::database(QStringLiteral("check"))
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path());
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        // The argument is pasted in as SQL, so it may be a list of columns or an expression such
        // as typeof(job_name). Ordering by ID puts the latest record last. A failing query is
        // reported and gives an empty list.
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT %1 FROM MarkingJournal ORDER BY ID").arg(columns)))
            << query.lastError().text().toStdString();
        QList<QVariantList> result;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    }

    // The table must exist already, since rows selects from it, so tests call setFile first. A
    // failed assertion here leaves this helper, not the calling test.
    void execCheck(const QString& sql)
    {
        rows(QStringLiteral("ID"));  // opens the checking connection
        // The same connection that rows uses, so a transaction begun here stays open after the
        // function returns. The lock test depends on that.
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("check")));
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }

    // Declared before the journal and so destroyed after it: the files are still there while the
    // journal is taken down.
    QTemporaryDir m_dir;
    MarkerJournal m_journal;
    std::FILE* m_out = nullptr;
    // May move whenever the stream grows, so it is read only right after a flush.
    char* m_buffer = nullptr;
    size_t m_size = 0;
};

// The tables hold UTF-8 literals, Cyrillic among them, and this turns them into QString without
// loss.
QString text(const char* s) { return QString::fromUtf8(s); }

// ---------------------------------------------------------------- add

struct AddCase {
    const char* attributes;
    // Also decides the number of rows expected afterwards: one on success, none on refusal.
    bool ok;
    const char* warning;                           // nullptr: none
    // column expression -> expected value; "<null>" for SQL NULL
    std::vector<std::pair<const char*, const char*>> columns;
};

// Columns hold lower-cased text for searching, while extra keeps the spelling given. Numbers are
// trimmed and may carry a sign: " +42 " is stored as 42. What does not parse becomes 0, as does a
// job id beyond 32 bits such as 99999999999, whereas times take 64 bits. "%27" becomes two
// apostrophes in a single pass, so "%2527" stays as it is. An absent or empty job-printer-uri
// takes the value of printer-uri, and NULL if that is missing too.
const AddCase addCases[] = {
    {"", false, "empty option list", {}},
    {"copies=2", false, "missing attribute 'job-id': a record needs both 'job-id' and 'job-name'", {}},
    {"JOB-ID=7 JOB-NAME=x", false,
     "missing attribute 'job-id': a record needs both 'job-id' and 'job-name'", {}},
    {"job-id=7", false, "missing attribute 'job-name': a record needs both 'job-id' and 'job-name'", {}},
    {"job-id=7 job-name=", true, nullptr,
     {{"job_name", ""}, {"typeof(job_name)", "text"}, {"json_extract(extra, '$.\"job-name\"')", ""}}},
    {"job-id=abc job-name=x", true, nullptr,
     {{"job_id", "0"}, {"json_extract(extra, '$.\"job-id\"')", "abc"}}},
    {"job-id=99999999999 job-name=x", true, nullptr, {{"job_id", "0"}}},
    {"job-id=' +42 ' job-name=MyReport.PS", true, nullptr,
     {{"job_id", "42"}, {"job_name", "myreport.ps"}, {"json_extract(extra, '$.\"job-name\"')", "MyReport.PS"}}},
    {"job-id=7 job-name=O%27Brien", true, nullptr,
     {{"job_name", "o''brien"}, {"json_extract(extra, '$.\"job-name\"')", "O''Brien"}}},
    {"job-id=7 job-name=x%%27%2527", true, nullptr, {{"job_name", "x%''%2527"}}},
    {"job-id=7 job-name=x", true, nullptr,
     {{"typeof(job_printer_uri)", "null"}, {"typeof(mac_inv_num)", "null"},
      {"json_extract(extra, '$.\"job-printer-uri\"')", ""}, {"json_extract(extra, '$.\"printer-uri\"')", ""},
      {"time_at_completed || '/' || time_at_creation || '/' || time_at_processing", "0/0/0"},
      {"typeof(time_at_creation)", "integer"}}},
    {"job-id=7 job-name=x printer-uri=IPP://Host/P", true, nullptr,
     {{"job_printer_uri", "ipp://host/p"}, {"json_extract(extra, '$.\"job-printer-uri\"')", "IPP://Host/P"},
      {"json_extract(extra, '$.\"printer-uri\"')", "IPP://Host/P"}}},
    {"job-id=7 job-name=x job-printer-uri=ipp://a printer-uri=ipp://b", true, nullptr,
     {{"job_printer_uri", "ipp://a"}, {"json_extract(extra, '$.\"printer-uri\"')", "ipp://b"}}},
    {"job-id=7 job-name=x job-printer-uri=ipp://a", true, nullptr,
     {{"json_type(extra, '$.\"printer-uri\"')", "<null>"}}},
    {"job-id=7 job-name=x job-printer-uri= printer-uri=ipp://B", true, nullptr,
     {{"job_printer_uri", "ipp://b"}}},
    {"job-id=7 job-name=x job-printer-uri=", true, nullptr, {{"typeof(job_printer_uri)", "null"}}},
    {"job-id=7 job-name=x time-at-completed=' -5 ' time-at-creation=+12 time-at-processing=9x", true, nullptr,
     {{"time_at_completed || '/' || time_at_creation || '/' || time_at_processing", "-5/12/0"}}},
    {"job-id=7 job-name=x time-at-creation=9000000000000", true, nullptr,
     {{"time_at_creation", "9000000000000"}}},
    {"job-id=7 job-name=x mac-job-user-full-name='ИВАНОВ Иван' mac-job-mac-label=SECRET "
     "job-originating-user-name=User1 mac-distribution=D mac-inv-num=I mac-job-user-name=U "
     "mac-owner-phone=P mac-workplace-id=W mac-job-mac-level-name=L mac-job-mac-level-reason=R "
     "mac-job-originating-user-full-name=F copies=2", true, nullptr,
     {{"mac_job_user_full_name", "иванов иван"}, {"mac_job_mac_label", "secret"},
      {"job_originating_user_name", "user1"},
      {"mac_distribution || mac_inv_num || mac_job_user_name || mac_owner_phone || mac_workplace_id "
       "|| mac_job_mac_level_name || mac_job_mac_level_reason || mac_job_originating_user_full_name", "diupwlrf"},
      {"json_extract(extra, '$.copies')", "2"}}},
    {"job-id=42 job-name='My Report' copies=2 job-printer-uri=ipp://h/p", true, nullptr,
     {{"CAST(extra AS TEXT)", "{\n    \"copies\": \"2\",\n    \"job-id\": \"42\",\n    \"job-name\": \"My Report\",\n"
                              "    \"job-printer-uri\": \"ipp://h/p\"\n}\n"},
      {"typeof(extra)", "blob"}}},
    {"job-id=1 job-id=2 job-name=x", true, nullptr, {{"job_id", "2"}}},
};

// Takes the fixture and the parameter together, so each row of the table runs as a test of its own
// with a new directory and an empty journal.
class AddTable : public JournalTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddTable, StoresRow)
{
    const AddCase& c = GetParam();
    ASSERT_TRUE(m_journal.setFile(path()));
    EXPECT_EQ(m_journal.add(text(c.attributes)), c.ok);
    // The whole list is compared, so a second message fails the case as much as a missing one.
    if (c.warning)
        EXPECT_EQ(g_messages, QStringList{text(c.warning)});
    else
        EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    const auto all = rows(QStringLiteral("ID"));
    // A fatal check, because the lookups below read the first row.
    ASSERT_EQ(all.size(), c.ok ? 1 : 0);
    for (const auto& [expression, expected] : c.columns) {
        // Each expression is selected separately, which lets a row test SQL types and JSON members
        // as easily as plain columns.
        const QVariant value = rows(text(expression)).value(0).value(0);
        // Keeps SQL NULL apart from an empty string, which toString alone would turn into the same
        // text.
        const QString got = value.isNull() ? QStringLiteral("<null>") : value.toString();
        EXPECT_EQ(got, text(expected)) << expression;
    }
}

// Each entry becomes one test, numbered by its place in the table.
INSTANTIATE_TEST_SUITE_P(Journal, AddTable, ::testing::ValuesIn(addCases));

TEST_F(JournalTest, RowsGetIncreasingIdsAndReopenKeepsThem)
{
    ASSERT_TRUE(m_journal.setFile(path()));
    ASSERT_TRUE(m_journal.add(QStringLiteral("job-id=1 job-name=a")));
    ASSERT_TRUE(m_journal.add(QStringLiteral("job-id=2 job-name=b")));
    // A second open in one process replaces the connection without complaint.
    ASSERT_TRUE(JournalTestAccess::openDatabase(m_journal));
    ASSERT_TRUE(m_journal.setFile(path()));
    // Covers everything since SetUp, so neither the two additions nor the reopenings may have said
    // a word.
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    const auto all = rows(QStringLiteral("ID, job_id"));
    // Exactly two: opening an existing journal neither empties it nor repeats a row.
    ASSERT_EQ(all.size(), 2);
    // Only the order of the IDs is fixed here, not their values.
    EXPECT_LT(all[0][0].toLongLong(), all[1][0].toLongLong());
    EXPECT_EQ(all[1][1].toInt(), 2);
}

// Opening runs two statements that each meet the lock: the run waits once.
TEST_F(JournalTest, ALockedFileIsWaitedForOnceInAll)
{
    // Creates the file and its table while nobody holds a lock, so what fails later is the waiting
    // and not a missing table.
    ASSERT_TRUE(m_journal.setFile(path()));
    // The journal's own connection goes first, so that it cannot stand in the way of the exclusive
    // lock.
    JournalTestAccess::closeDatabase(m_journal);
    // Nothing commits this transaction, so the lock is held until TearDown removes the connection.
    execCheck(QStringLiteral("BEGIN EXCLUSIVE"));
    // Long enough to tell one wait from two: a single one ends soon after 600 ms, while two would
    // take 1200 ms.
    const std::chrono::milliseconds limit(600);
    // Has a name of its own, so its database connection does not replace that of m_journal.
    MarkerJournal locked(QStringLiteral("locked"));
    JournalTestAccess::setLockWait(locked, limit);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(locked.setFile(path(), JournalAccess::Append));
    const qint64 waited = clock.elapsed();
    // The failure must be recognised as a lock and not as just any error on opening.
    EXPECT_TRUE(locked.failedOnLock());
    EXPECT_GE(waited, limit.count());
    // The upper bound is 2 * 600 - 100 = 1100 ms. That leaves 500 ms for a slow machine and still
    // rejects a full wait per statement.
    EXPECT_LT(waited, 2 * limit.count() - 100);
}

TEST_F(JournalTest, SetFileCreatesMissingDirectoriesForRelativePath)
{
    // The working directory belongs to the whole process, so it is put back before anything is
    // checked. The result is kept in a variable because a fatal check in between would leave later
    // tests in the temporary directory.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const bool ok = m_journal.setFile(QStringLiteral("a/b/c/j.db"));
    QDir::setCurrent(cwd);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("a/b/c/j.db"))));
}

// ---------------------------------------------------------------- get

// 70 regular jobs, then four special ones (71..74).
void fillJournal(MarkerJournal& journal)
{
    // Job 5, for example, belongs to usera, has the times 1005, 2005 and 3005 and went to P2. Odd
    // jobs are usera's and even ones userb's, and the printer is the number modulo 3. The expected
    // lists in getCases are worked out from this.
    for (int i = 1; i <= 70; ++i) {
        ASSERT_TRUE(journal.add(QStringLiteral(
            "job-id=%1 job-name=Report-%1.ps job-originating-user-name=user%2 time-at-completed=%3 "
            "time-at-creation=%4 time-at-processing=%5 printer-uri=ipp://srv/P%6")
            .arg(i).arg(i % 2 ? "a" : "b").arg(1000 + i).arg(2000 + i).arg(3000 + i).arg(i % 3)));
    }
    // The four special jobs give neither times nor a printer. Their times are stored as 0, so no
    // time range in the table below reaches them.
    ASSERT_TRUE(journal.add(QStringLiteral("job-id=71 job-name=O%27Brien job-originating-user-name=userc")));
    ASSERT_TRUE(journal.add(QStringLiteral(
        "job-id=72 job-name='my report' job-originating-user-name=userc mac-job-user-full-name='Иванов Иван'")));
    // Both characters are wildcards in a search, but here they are ordinary text of the stored
    // name.
    ASSERT_TRUE(journal.add(QStringLiteral("job-id=73 job-name=100%_done job-originating-user-name=userc")));
    ASSERT_TRUE(journal.add(QStringLiteral("job-id=74 job-name=z job-originating-user-name=userc "
                                           "mac-job-mac-label=SECRET")));
}

// Both ends are included; the result is empty if last is below first.
std::vector<int> span(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

struct GetCase {
    const char* query;
    // All matching records, not just those on the page: a query for everything counts 74 and
    // prints 30.
    int count;
    std::vector<int> jobIds;  // printed, in order
    const char* warning = nullptr;
};

// A page has 30 records, and first-index counts from 1 within the matches. Completed times
// 1010-1020 match jobs 10 to 20, so first-index=6 starts at job 15, and 31 prints nothing though
// the count stays 11. A range may have stray hyphens but needs exactly two numbers. A value that
// cannot be read is warned about and dropped while the other conditions stand. A job-id sets aside
// both job-name and first-index. Conditions are joined with AND unless operator is exactly "OR".
const GetCase getCases[] = {
    {"", 74, span(1, 30)},
    {"first-index=31", 74, span(31, 60)},
    {"first-index=61", 74, span(61, 74)},
    {"first-index=1", 74, span(1, 30)},
    {"first-index=0", 74, span(1, 30)},
    {"first-index=x", 74, span(1, 30), "ignored query value: \"first-index=x\""},
    {"first-index=-2147483648", 74, span(1, 30)},
    {"first-index=2147483647", 74, {}},
    // Paging keeps the range and every other condition.
    {"first-index=31 time-at-completed-range=1010-1020", 11, {}},
    {"first-index=6 time-at-completed-range=1010-1020", 11, span(15, 20)},
    {"first-index=3 time-at-creation-range=2001-2070 job-originating-user-name=usera", 35,
     {5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53,
      55, 57, 59, 61, 63}},
    {"first-index=2 job-originating-user-name=userc", 4, span(72, 74)},
    {"time-at-completed-range=1010-1020", 11, span(10, 20)},
    {"time-at-completed-range=1010-1020 time-at-creation-range=2001-2002", 11, span(10, 20)},
    {"time-at-creation-range=2005", 74, span(1, 30), "ignored query value: \"time-at-creation-range=2005\""},
    {"time-at-creation-range=-2005-2007", 3, span(5, 7)},
    {"time-at-creation-range=2005--2007-", 3, span(5, 7)},
    {"time-at-creation-range=2007-2005", 0, {}},
    {"time-at-creation-range=2005-2007-2009", 74, span(1, 30),
     "ignored query value: \"time-at-creation-range=2005-2007-2009\""},
    {"time-at-processing-range=3001-3003", 3, span(1, 3)},
    {"time-at-creation-range=2005-abc", 74, span(1, 30), "ignored query value: \"time-at-creation-range=2005-abc\""},
    {"time-at-creation-range=2o05-2007", 74, span(1, 30), "ignored query value: \"time-at-creation-range=2o05-2007\""},
    {"time-at-creation-range=2005-abc job-name=report-1", 11, {1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
     "ignored query value: \"time-at-creation-range=2005-abc\""},
    {"job-id=42 job-name=x first-index=5", 1, {42}},
    {"job-id=abc", 0, {}},
    {"job-name=REPORT-1", 11, {1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    {"job-name=re%ort-7", 2, {7, 70}},
    {"job-name=report-_.ps", 9, span(1, 9)},
    {"job-name=O%27Brien", 1, {71}},
    {"job-name=report-7 job-originating-user-name=userc", 0, {}},
    {"job-name=report-7 job-originating-user-name=userc operator=or", 0, {}, "ignored query value: \"operator=or\""},
    {"job-name=report-7 job-originating-user-name=userc operator=XOR", 0, {}, "ignored query value: \"operator=XOR\""},
    {"time-at-completed-range=a-b", 74, span(1, 30), "ignored query value: \"time-at-completed-range=a-b\""},
    {"job-name=report-7 job-originating-user-name=userc operator=OR", 6, {7, 70, 71, 72, 73, 74}},
    {"job-name=report-1 job-originating-user-name=userb", 5, {10, 12, 14, 16, 18}},
    {"mac-job-mac-label=secret", 74, span(1, 30), "ignored query key: \"mac-job-mac-label\""},
    {"mac-job-user-full-name=ИВАН", 1, {72}},
    {"job-printer-uri=srv/p2", 23, {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35, 38, 41, 44, 47,
                                   50, 53, 56, 59, 62, 65, 68}},
    {"job-name= unknown=1", 74, span(1, 30), "ignored query key: \"unknown\""},
};

// The cases only read, so they share one filled journal.
class GetTable : public JournalTest, public ::testing::WithParamInterface<GetCase>
{
protected:
    // The directory is created on the first call and lives until the process ends, unlike m_dir,
    // which goes with each test.
    static QString sharedPath()
    {
        static QTemporaryDir dir;
        return dir.filePath(QStringLiteral("shared.db"));
    }
};

TEST_P(GetTable, PrintsCountAndPage)
{
    const GetCase& c = GetParam();
    // Must be asked before setFile, which creates the file. Whichever case runs first does the
    // filling, so a single case can also be run alone.
    const bool fresh = !QFileInfo::exists(sharedPath());
    ASSERT_TRUE(m_journal.setFile(sharedPath()));
    if (fresh)
        fillJournal(m_journal);
    // An ignored key or value is no failure: get still succeeds and the warning is the only sign.
    ASSERT_TRUE(m_journal.get(text(c.query)));
    EXPECT_EQ(g_messages, c.warning ? QStringList{text(c.warning)} : QStringList());
    const QStringList lines = output();
    // Fatal, because the first line is read next.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("count=%1").arg(c.count));
    std::vector<int> ids;
    // Reads the ids back from the printed records, so both the selection and its order on the page
    // are compared.
    for (int i = 1; i < lines.size(); ++i)
        ids.push_back(parseAttributes(lines[i]).value(QStringLiteral("job-id")).toInt());
    EXPECT_EQ(ids, c.jobIds);
}

INSTANTIATE_TEST_SUITE_P(Journal, GetTable, ::testing::ValuesIn(getCases));

TEST_F(JournalTest, RecordLinesComeFromExtraWithEscapes)
{
    // Attributes come out sorted by name, with the case as given and a backslash before special
    // characters. The apostrophe that is doubled in the journal is printed once. Both printer
    // addresses appear even where the job named none, as empty values.
    ASSERT_TRUE(m_journal.setFile(path()));
    fillJournal(m_journal);
    const std::pair<const char*, const char*> cases[] = {
        {"job-id=1", "job-id=1 job-name=Report-1.ps job-originating-user-name=usera "
                     "job-printer-uri=ipp://srv/P1 printer-uri=ipp://srv/P1 time-at-completed=1001 "
                     "time-at-creation=2001 time-at-processing=3001"},
        {"job-id=71", "job-id=71 job-name=O\\'Brien job-originating-user-name=userc job-printer-uri= printer-uri="},
        {"job-id=72", "job-id=72 job-name=my\\ report job-originating-user-name=userc job-printer-uri= "
                      "mac-job-user-full-name=Иванов\\ Иван printer-uri="},
    };
    for (const auto& [query, line] : cases) {
        ASSERT_TRUE(m_journal.get(text(query)));
        EXPECT_EQ(output(), (QStringList{QStringLiteral("count=1"), text(line)})) << query;
    }
}

// A program's attributes go in as it has them: each apostrophe kept in the
// journal's one form, as "%27" from an option string is, so that a query
// finds rows of both; and every attribute comes back once, as given: "%27"
// itself, characters the option parser splits at, names that differ only
// in letter case.
TEST_F(JournalTest, AttributesAsGivenReadBackAsGiven)
{
    ASSERT_TRUE(m_journal.setFile(path()));
    // The names NUM_PAGES and num_pages must remain two attributes, so nothing on the way may fold
    // the case of names.
    const std::map<std::string, std::string> given = {
        {"job-id", "7"},
        {"job-name", "O'Brien %27 ''\vNUM_PAGES=1\fx"},
        {"NUM_PAGES", "2"},
        {"num_pages", "0"},
    };
    ASSERT_TRUE(m_journal.addRecord(storedAttributes(given)));
    ASSERT_TRUE(m_journal.add(QStringLiteral("job-id=8 job-name=O%27Brien")));
    // The column is lower-cased and each apostrophe doubled, so the two in a row become four. The
    // "%27" given by the program stays as text, unlike the one in the option string of job 8.
    EXPECT_EQ(rows(QStringLiteral("job_name")),
              (QList<QVariantList>{{text("o''brien %27 ''''\vnum_pages=1\fx")}, {text("o''brien")}}));

    ASSERT_TRUE(m_journal.get(QStringLiteral("job-id=7")));
    EXPECT_EQ(output(), (QStringList{QStringLiteral("count=1"),
                                     text("job-id=7 job-name=O\\'Brien\\ %27\\ \\'\\'\\\vNUM_PAGES\\=1\\\fx "
                                          "job-printer-uri= NUM_PAGES=2 num_pages=0 printer-uri=")}));
    // The "%27" in the query becomes the same doubled apostrophe as in the column, so it matches
    // jobs 7 and 8.
    ASSERT_TRUE(m_journal.get(QStringLiteral("job-name=O%27Brien")));
    EXPECT_EQ(output().value(0), QStringLiteral("count=2"));
}

TEST_F(JournalTest, RecordWhoseExtraIsNoObjectPrintsEmptyLine)
{
    ASSERT_TRUE(m_journal.setFile(path()));
    // Written with plain SQL, since add itself stores an object. The third row holds a number
    // where a string is expected.
    execCheck(QStringLiteral("INSERT INTO MarkingJournal(job_id, extra) VALUES (5, 'not json'), (5, '[1]'), "
                             "(5, '{\"job-id\": 5, \"a\": \"b\"}')"));
    ASSERT_TRUE(m_journal.get(QStringLiteral("job-id=5")));
    // The count includes the unreadable records, and each keeps its place as an empty line. The
    // number 5 is not a string, so job-id prints as empty.
    EXPECT_EQ(output(), (QStringList{QStringLiteral("count=3"), QString(), QString(),
                                     QStringLiteral("a=b job-id=")}));
}

TEST_F(JournalTest, FailedStatementsWarnAndFail)
{
    ASSERT_TRUE(m_journal.setFile(path()));
    execCheck(QStringLiteral("ALTER TABLE MarkingJournal RENAME COLUMN extra TO other"));
    // Opening has to succeed with the column renamed; the failure is left to the query that needs
    // it.
    ASSERT_TRUE(JournalTestAccess::openDatabase(m_journal));
    EXPECT_FALSE(m_journal.get(QString()));
    // Counting does not need the renamed column, so the count is already printed when reading the
    // records fails.
    EXPECT_EQ(output(), QStringList{QStringLiteral("count=0")});
    EXPECT_EQ(g_messages, QStringList{QStringLiteral(
        "bool MarkerJournal::get(const QString&) : error - \"no such column: extra Unable to execute statement\"")});

    g_messages.clear();
    // Now the condition itself names a missing column, so counting fails too and nothing is
    // printed.
    execCheck(QStringLiteral("ALTER TABLE MarkingJournal RENAME COLUMN job_id TO other_id"));
    ASSERT_TRUE(JournalTestAccess::openDatabase(m_journal));  // as a new run would see it
    EXPECT_FALSE(m_journal.get(QStringLiteral("job-id=3")));
    EXPECT_EQ(output(), QStringList());
    EXPECT_EQ(g_messages, QStringList{QStringLiteral(
        "bool MarkerJournal::get(const QString&) : error - \"no such column: job_id Unable to execute statement\"")});

    g_messages.clear();
    // The trigger aborts every insert with a text of its own, which must come back in the
    // journal's message.
    execCheck(QStringLiteral("CREATE TRIGGER closed BEFORE INSERT ON MarkingJournal "
                             "BEGIN SELECT RAISE(ABORT, 'journal closed'); END"));
    EXPECT_FALSE(m_journal.add(QStringLiteral("job-id=3 job-name=x")));
    EXPECT_EQ(g_messages, QStringList{QStringLiteral(
        "bool MarkerJournal::add(const QString&) : error - \"journal closed Unable to fetch row\"")});
}

// A dropped connection makes the driver talk; the journal says why once.
TEST_F(JournalTest, HeldWarningsNeverShowAndNest)
{
    {
        HeldWarnings outer;
        qWarning("driver 1");
        {
            HeldWarnings inner;
            qWarning("driver 2");
            // The inner object sees only what came after its construction, not "driver 1".
            EXPECT_EQ(inner.first(), QStringLiteral("driver 2"));
        }
        qWarning("driver 3");
        // Messages go to the outer object again once the inner one is gone, but its first message
        // stays "driver 1".
        EXPECT_EQ(outer.first(), QStringLiteral("driver 1"));
    }
    qWarning("after");
    // None of the three held messages was passed on later, and the previous handler is back in
    // place once the outer object ends.
    EXPECT_EQ(g_messages, QStringList{QStringLiteral("after")});
}

// ---------------------------------------------------------------- hostile text

// Mostly plain text: the option parser's unescaping is quadratic in the
// number of escapes, which is not what this checks.
QString hundredKilobytes()
{
    // The special characters and the two-byte letters come first, 42 bytes in all; the rest of the
    // unit is plain ASCII.
    QString unit = QString::fromUtf8("Журнал маркировки%_\\'\"{}=\t");
    // Ten bytes at a time: 42 + 99 * 10 = 1032 bytes, the first length that reaches 1024.
    while (unit.toUtf8().size() < 1024)
        unit += QStringLiteral("abcdefghij");
    QString s;
    // Whole units are appended, so no letter is cut in two. A hundred of them make 103200 bytes,
    // just over the 102400 asked for.
    while (s.toUtf8().size() < 100 * 1024)
        s += unit;
    return s;
}

// Builds the option string with the same escaping as a printed record, so the tests can pass any
// text without quoting it by hand. The name has to fit Latin-1.
QByteArray encode(const QString& name, const QString& value)
{
    cups_option_t* options = nullptr;
    // CUPS copies both strings, so the temporaries may go once the call is over. The returned
    // count is needed again to free the array.
    const int count = cupsAddOption(name.toLatin1().constData(), value.toUtf8().constData(), 0, &options);
    const QByteArray line = optionsToString(options, count);
    // The line is a byte array of its own and outlives the options.
    cupsFreeOptions(count, options);
    return line;
}

TEST_F(JournalTest, HostileTextIsStoredAndReturnedIntact)
{
    // Quotes, wildcards, SQL fragments, braces, Cyrillic, line breaks and sheer length. The
    // longest value has to stay last, because the search loop below leaves out the last entry.
    const QString values[] = {
        QStringLiteral("it's"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("100%"),
        QStringLiteral("a_b"),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("{braces} {"),
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral("'); DROP TABLE MarkingJournal; --"),
        QString::fromUtf8("Секретно — Ёжик"),
        QStringLiteral("tab\tnew\nline"),
        hundredKilobytes(),
    };
    ASSERT_TRUE(m_journal.setFile(path()));
    int id = 0;
    for (const QString& value : values) {
        ++id;
        const QString attributes = QStringLiteral("job-id=%1 ").arg(id)
                                   + QString::fromUtf8(encode(QStringLiteral("job-name"), value));
        ASSERT_TRUE(m_journal.add(attributes)) << id;
        // Rows are ordered by ID, so the last one is the record just added.
        const auto stored = rows(QStringLiteral("job_name, extra")).last();
        // The escaped apostrophe is stored once here; doubling applies to "%27" and to attributes
        // passed through storedAttributes.
        EXPECT_EQ(stored[0].toString(), value.toLower()) << id;
        // The JSON keeps the upper-case letters that the column loses.
        EXPECT_EQ(QJsonDocument::fromJson(stored[1].toByteArray()).object().value("job-name").toString(), value)
            << id;

        // An escaped newline inside a value continues the record line.
        ASSERT_TRUE(m_journal.get(QStringLiteral("job-id=%1").arg(id)));
        const QStringList lines = output();
        // At least two, not exactly two: the value with a newline spreads its record over a
        // further line.
        ASSERT_GE(lines.size(), 2) << id;
        EXPECT_EQ(lines[0], QStringLiteral("count=1"));
        // Joining everything after the count restores the newline inside the value before the
        // record is parsed.
        EXPECT_EQ(parseAttributes(lines.mid(1).join('\n')).value(QStringLiteral("job-name")), value) << id;
    }
    // Every short value finds its own row (and, through wildcards, maybe others).
    for (int i = 0; i + 1 < int(std::size(values)); ++i) {
        ASSERT_TRUE(m_journal.get(QString::fromUtf8(encode(QStringLiteral("job-name"), values[i]))));
        const QStringList lines = output();
        // The space after the number keeps "job-id=1 " from being found in "job-id=10 ".
        EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("job-id=%1 ").arg(i + 1))) << i;
    }
    // A filter as long as the server would match is refused on the file
    // too, and one just short of it answers.
    g_messages.clear();
    EXPECT_FALSE(m_journal.get(QString::fromUtf8(encode(QStringLiteral("job-name"), hundredKilobytes()))));
    // The refusal comes before the count, so nothing at all is printed.
    EXPECT_EQ(output(), QStringList());
    EXPECT_EQ(g_messages, QStringList{QStringLiteral("query value too long: job-name holds more than 4096 bytes")});
    // The cut is made in bytes and must not split a letter. With the limit of 4096 named in the
    // message, 4076 bytes are three units of 1032 and 980 bytes of the fourth, which ends in its
    // ASCII part.
    const QString longest = hundredKilobytes().toLower().toUtf8().left(MaxFilterBytes - 20);
    ASSERT_TRUE(m_journal.get(QString::fromUtf8(encode(QStringLiteral("job-name"), longest))));
    // Only the long record contains this text.
    EXPECT_EQ(output().value(0), QStringLiteral("count=1"));

    // Neither the values that look like SQL nor the queries have added or removed a row.
    EXPECT_EQ(rows(QStringLiteral("ID")).size(), int(std::size(values)));
}

// ---------------------------------------------------------------- option strings

TEST(OptionsToString, EscapesTheNineSpecialCharacters)
{
    cups_option_t* options = nullptr;
    int count = 0;
    // No options at all is valid input and gives an empty string.
    EXPECT_EQ(optionsToString(options, count), QByteArray());
    // Each call takes the count returned by the one before and may move the array, so both have to
    // be carried along.
    count = cupsAddOption("b", "a\\b c\td\ne{f}g=h'i\"j%k_l", count, &options);
    count = cupsAddOption("a", "Жж", count, &options);
    count = cupsAddOption("c", "", count, &options);
    // Added as b, a, c but written sorted by name. The percent sign and the underscore stay bare,
    // and an empty value keeps its equals sign.
    EXPECT_EQ(optionsToString(options, count),
              QByteArray("a=Жж b=a\\\\b\\ c\\\td\\\ne\\{f\\}g\\=h\\'i\\\"j%k_l c="));
    cupsFreeOptions(count, options);
}

// A record line is read back with the option parser, which also splits at
// carriage returns, vertical tabs and form feeds.
TEST(OptionsToString, ReadsBackAsTheSameValues)
{
    // Holds each white-space character the parser splits at, next to quotes, braces and the equals
    // sign.
    const QString value = QString::fromUtf8("a\rb\vc\fd \\{e}='\"\t\nж");
    cups_option_t* options = nullptr;
    int count = cupsAddOption("job-name", value.toUtf8().constData(), 0, &options);
    const QByteArray line = optionsToString(options, count);
    cupsFreeOptions(count, options);
    const AttributeMap back = parseAttributes(QString::fromUtf8(line));
    // Compares the whole map: had the value been split anywhere, its remainder would show up as
    // further attributes.
    EXPECT_EQ(back, AttributeMap({{QStringLiteral("job-name"), value}})) << line.toStdString();
}

TEST(ParseAttributes, DecodesOnlyApostrophesAndKeepsEmptyValues)
{
    // b is given twice and the later value wins, so its three apostrophes vanish. In d, "%20" is
    // left alone, and the percent sign before "%27" does not hinder its decoding.
    const AttributeMap map = parseAttributes(QString::fromUtf8(
        "b=%27%27%27 a= c='x y' d=%20%%27 b=again%27"));
    EXPECT_EQ(map.value(QStringLiteral("b")), QStringLiteral("again''"));
    // An attribute that is present but empty differs from an absent one, for which value() would
    // return a null string.
    EXPECT_FALSE(map.value(QStringLiteral("a")).isNull());
    EXPECT_TRUE(map.value(QStringLiteral("a")).isEmpty());
    EXPECT_EQ(map.value(QStringLiteral("c")), QStringLiteral("x y"));
    EXPECT_EQ(map.value(QStringLiteral("d")), QStringLiteral("%20%''"));
    EXPECT_TRUE(parseAttributes(QString()).isEmpty());
    // Blanks alone are no attributes, just like a null string.
    EXPECT_TRUE(parseAttributes(QStringLiteral("   ")).isEmpty());
}

struct AddressCase {
    const char* address;
    const char* options;  // nullptr: refused, with error containing `error`
    const char* error;    // or, when accepted, the schema
};

// Every address gets a lock timeout, a connection timeout and quiet notices
// unless it says otherwise; the rest is what libpq read, in libpq's order.
#define DEFAULTS " connect_timeout='10' options='-c lock_timeout=30s -c client_min_messages=warning'"

// DEFAULTS starts with a space to follow other options, and "+ 1" skips it where there are none. A
// connect_timeout of 3 in the address replaces the 10, while its own options are placed between
// the two default settings. The schema is taken out of the connection options and is "public" if
// not given; one given as empty is refused.
const AddressCase addressCases[] = {
    {"postgresql://", DEFAULTS + 1, "public"},
    {"postgresql://db.example:6432/journal?sslmode=require",
     "dbname='journal' host='db.example' port='6432' sslmode='require'" DEFAULTS, "public"},
    {"postgres://auditor@%2Fvar%2Frun%2Fpg/j%20x", "user='auditor' dbname='j x' host='/var/run/pg'" DEFAULTS,
     "public"},
    {"postgresql://a,[::1]:5433/j", "dbname='j' host='a,::1' port=',5433'" DEFAULTS, "public"},
    {"postgresql:///j?host=/tmp/s&dbname=other&user=o%27k",
     "user='o\\'k' dbname='other' host='/tmp/s'" DEFAULTS, "public"},
    {"postgresql:///j?options=-c%20work_mem%3D4MB&connect_timeout=3",
     "connect_timeout='3' dbname='j' "
     "options='-c lock_timeout=30s -c work_mem=4MB -c client_min_messages=warning'", "public"},
    {"postgresql:///j?sslmode=disable&schema=Print%20Marks", "dbname='j' sslmode='disable'" DEFAULTS,
     "Print Marks"},
    {"postgresql:///j?schema=m", "dbname='j'" DEFAULTS, "m"},
    {"postgresql:///j?schema=", nullptr, "empty schema"},
    {"postgresql://u:secret@h/j", nullptr, "a password does not belong"},
    {"postgresql://h/j?password=secret", nullptr, "a password does not belong"},
    {"postgresql://h/j?sslkey=/k&sslpassword=secret", nullptr, "a key passphrase does not belong"},
    {"postgresql://h/j?sslmode=a;b", nullptr, "';'"},
    {"postgresql://h/j?bad%20key=1", nullptr, "invalid URI query parameter: \"bad key\""},
    {"postgresql://[::1/j", nullptr, "matching \"]\""},
    {"POSTGRESQL:///t", nullptr, "must begin with postgresql://"},
    {"postgresql:/t", nullptr, "must begin with postgresql://"},
    {" postgresql:///t", nullptr, "must begin with postgresql://"},
};

TEST(ServerAddress, BecomesConnectOptionsOrIsRefused)
{
    // libpq takes this variable as the default for connect_timeout, so a value in the tester's
    // environment must not bear on the expected strings.
    qunsetenv("PGCONNECT_TIMEOUT");
    const ClientLibrary library;
    // Fatal, because the library does the reading of addresses and no row could be judged without
    // it.
    ASSERT_TRUE(library.isLoaded()) << library.error().toStdString();
    for (const AddressCase& c : addressCases) {
        // New for each row, so a result cannot be left over from the row before.
        ServerAddress address;
        QString error;
        const bool ok = parseServerAddress(library, QString::fromUtf8(c.address), &address, &error);
        if (c.options) {
            EXPECT_TRUE(ok) << c.address << ": " << error.toStdString();
            EXPECT_EQ(address.connectOptions, QString::fromUtf8(c.options)) << c.address;
            // For an accepted address this field holds the schema, not an error text.
            EXPECT_EQ(address.schema, QString::fromUtf8(c.error)) << c.address;
        } else {
            EXPECT_FALSE(ok) << c.address;
            // Looks for a fragment only, so the wording around it is free to differ.
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.address << ": " << error.toStdString();
        }
    }
}

// A mistyped address is refused, never taken for a file name.
TEST(ServerAddress, AnythingThatLooksLikeOneIsOne)
{
    // Letter case, leading white space, a missing slash and the digit 1 in place of an l still
    // count as an address. Taken for a file name, such a slip would create a local journal.
    for (const char* server : {"postgresql://h/j", "postgres://", "POSTGRESQL:///t", "postgresql:/t",
                               " postgresql:///t", "\tPostgres:x", "postgresq1://h"})
        EXPECT_TRUE(isServerAddress(QString::fromUtf8(server))) << server;
    // An address further along in a path does not count, nor does a colon after the first slash or
    // the bare word without a colon.
    for (const char* file : {"journal/postgresql://h", "postgres.db", "./postgresql://h", "postgres/a:b",
                             "/var/lib/lumo/journal.db", "postgresql"})
        EXPECT_FALSE(isServerAddress(QString::fromUtf8(file))) << file;
}

} // namespace
