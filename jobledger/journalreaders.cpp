// The journal's readers: the records a query selects (--get), the job of a
// sheet code (--trace), the chain's walk (--verify) and the report.
#include "markerjournal.h"

#include "chaincheck.h"
#include "extrajson.h"
#include "heldwarnings.h"
#include "journalquery.h"
#include "journalheads.h"
#include "journalscan.h"
#include "journalstatements.h"
#include "reportpage.h"
#include "serveraddress.h"
#include "sheetcode.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

using namespace journal;

namespace {

// Keys and values a query cannot use; the rest of it is run.
void warnIgnored(const JournalQuery& query)
{
    for (const QString& key : query.ignoredKeys) {
        // One QDebug for each key makes each a message of its own, sent when the object goes out
        // of scope. The translated text is printed bare and the key in quotes, so blanks in it
        // stay visible.
        QDebug warning = qWarning();
        warning.noquote() << tr("ignored query key:");
        warning.quote() << key;
    }
    for (const QString& value : query.ignoredValues) {
        QDebug warning = qWarning();
        warning.noquote() << tr("ignored query value:");
        warning.quote() << value;
    }
}

// ASCII letters alike in either case, as CUPS orders options.
bool beforeIgnoringCase(const QByteArray& a, const QByteArray& b)
{
    // Letters are folded to lower case, which settles where '_' (95) falls: "job_x" sorts before
    // "jobA", since 'A' counts as 97. Bytes compare unsigned, so Latin-1 letters follow ASCII.
    // When one name begins the other, the shorter comes first.
    const int length = std::min(a.size(), b.size());
    for (int i = 0; i < length; ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != y)
            return uchar(x) < uchar(y);
    }
    return a.size() < b.size();
}

QByteArray recordLine(const AttributeMap& map)
{
    // Every attribute once, as it was stored, in the order cupsAddOption
    // keeps; names that differ only in letter case stay apart, where
    // cupsAddOption would give the first name the second's value.
    std::vector<std::pair<QByteArray, QByteArray>> attributes;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        attributes.emplace_back(it.key().toLatin1(), it.value().toUtf8());
    // A stable sort keeps names that differ only in case in the map's order, so the same record
    // always gives the same line.
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const auto& a, const auto& b) { return beforeIgnoringCase(a.first, b.first); });
    // The options hold bare pointers into the byte arrays of attributes, so they are made only
    // after the sort, and attributes must stay unchanged until optionsToString has returned.
    std::vector<cups_option_t> options;
    for (auto& [name, value] : attributes)
        options.push_back({name.data(), value.data()});
    return optionsToString(options.data(), int(options.size()));
}

QByteArray recordLine(const QByteArray& extra)
{
    return recordLine(extraAttributes(extra));
}

// The members of extra a report reads, in this order.
enum ReportField { PagesContinuous, Pages, Label, User, PrinterName, JobPrinterUri, JobName, JobId, FieldCount };
// Indexed by ReportField, so both lists must change together: PagesContinuous (0) is
// "NUM_PAGES_CONTINUOUS" and JobId (7) is "job-id". A name put in the middle of one alone would
// shift every later field of the report.
const QByteArrayList ReportFieldNames = {"NUM_PAGES_CONTINUOUS", "NUM_PAGES", "mac-job-mac-level-name",
                                         "job-originating-user-name", "printer-name", "job-printer-uri",
                                         "job-name", "job-id"};

// Gives -1 for text that is no count: empty, not decimal, negative or too large for 64 bits. " 12
// " gives 12, and "0" gives 0, which is a real count and not a missing one.
qint64 pageCount(const QByteArray& text)
{
    bool ok = false;
    const qint64 pages = text.trimmed().toLongLong(&ok, 10);
    return ok && pages >= 0 ? pages : -1;
}

// The time a job is dated by: completed, else processing, else creation.
qint64 jobTime(const ScannedRecord& record)
{
    // A zero, a NULL or any other type than an integer counts as not set and passes on to the next
    // name: completed 0 with processing 1700 dates the job 1700. The index of a column in
    // JournalColumns is also its index in record.columns. With none of the three set the time is
    // 0.
    for (const char* name : {"time_at_completed", "time_at_processing", "time_at_creation"})
        for (size_t i = 0; i < JournalColumns.size(); ++i)
            if (qstrcmp(JournalColumns[i].name, name) == 0 && record.columns[i].type == StoredType::Integer
                && record.columns[i].integer != 0)
                return record.columns[i].integer;
    return 0;
}

size_t extraColumn()
{
    for (size_t i = 0; i < JournalColumns.size(); ++i)
        if (JournalColumns[i].kind == ColumnKind::Extra)
            return i;
    return 0;
}

// The caller owns values and passes the same vector for each record; it is refilled here and then
// read by ReportField, so nothing in it outlasts the next call.
ReportJob reportJob(const ScannedRecord& record, const ExtraFields& fields, std::vector<QByteArray>* values)
{
    const StoredValue& extra = record.columns[extraColumn()];
    fields.read(extra.data, extra.size, values);
    const std::vector<QByteArray>& v = *values;
    ReportJob job;
    job.id = record.id;
    job.time = jobTime(record);
    job.pages = pageCount(v[PagesContinuous]);
    // Only a missing or unusable continuous count falls back to NUM_PAGES; a continuous count of 0
    // is kept.
    if (job.pages < 0)
        job.pages = pageCount(v[Pages]);
    job.jobId = v[JobId];
    job.name = v[JobName];
    job.user = v[User];
    job.label = v[Label];
    job.printer = !v[PrinterName].isEmpty() ? v[PrinterName] : v[JobPrinterUri];
    return job;
}

} // namespace

// Appends to heads and leaves what is already there, so that gatherHeads can collect several
// journals in one list. A journal without a heads table has none to give, which is a success and
// not an error.
bool MarkerJournal::keptHeads(std::vector<JournalHead>* heads, QString* error)
{
    if (!m_hasHeads)
        return true;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT journal, seq, record_id, link, made, mac FROM %1 ORDER BY journal, seq")
                        .arg(m_dialect.table(Heads)))) {
        *error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        JournalHead head;
        head.journal = query.value(0).toString().toUtf8();
        head.seq = query.value(1).toLongLong();
        head.recordId = query.value(2).toLongLong();
        head.link = storedDigest(query.value(3).toByteArray());
        head.made = query.value(4).toLongLong();
        head.mac = storedDigest(query.value(5).toByteArray());
        // Says where the head came from; verify prints it for a head it ignores.
        head.where = QStringLiteral("the heads of %1").arg(m_path);
        heads->push_back(head);
    }
    return true;
}

bool MarkerJournal::gatherHeads(const QStringList& places, std::vector<JournalHead>* heads, QString* error)
{
    if (!keptHeads(heads, error))
        return false;
    // Runs before the places are read, while the list holds this journal's own heads alone. Moved
    // below the loop it would mark the heads from elsewhere as kept here too.
    for (JournalHead& head : *heads)
        head.kept = true;
    for (const QString& place : places) {
        // Another journal (a copy's target, the central server) or a file of
        // lines: a heads file, a system log.
        QFile file(place);
        // An SQLite file begins with these 15 characters and a NUL, so the length of 16 takes in
        // the literal's own terminator. A place that cannot be opened is no journal file, and
        // unless it is a server address it goes on to readHeadsFile.
        const bool journalFile = file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
        file.close();
        if (!isServerAddress(place) && !journalFile) {
            if (!readHeadsFile(place, heads, error))
                return false;
            continue;
        }
        // Needs a connection name of its own: Qt replaces a connection when another is added under
        // the same name, which would cut off the one this journal is reading through.
        MarkerJournal other(m_connection + QStringLiteral("-heads"));
        // Holds back the warnings of setFile, so that the first of them can become the reason in
        // this function's error.
        HeldWarnings held;
        const bool opened = other.setFile(place, JournalAccess::Read);
        held.stop();
        if (!opened) {
            *error = QStringLiteral("unable to read heads from %1: %2").arg(place, held.first());
            return false;
        }
        if (!other.keptHeads(heads, error))
            return false;
    }
    return true;
}

void MarkerJournal::checkHighWater(ChainCheck& check)
{
    // A role that may not read the server's sequence leaves it unsaid.
    HeldWarnings held;
    // A failed statement, no row and a NULL all leave the check without a high water mark, and the
    // caller is not told. Both callers come here before they add the first record.
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (query.exec(m_dialect.highWater()) && query.next() && !query.isNull(0))
        check.setHighWater(query.value(0).toLongLong());
}

// Returns false only when a statement fails. When no head holds the result is still true and found
// is left untouched, so the caller tells the cases apart by found->seq, which is above 0 for every
// head accepted here.
bool MarkerJournal::newestHeldHead(const ChainKey& key, const QByteArray& identity,
                                   const std::vector<JournalHead>& heads, JournalHead* found, QString* error)
{
    std::vector<const JournalHead*> own;
    for (const JournalHead& head : heads)
        if (head.journal == identity && head.seq > 0 && head.signedBy(key))
            own.push_back(&head);
    // Newest first, so the first head that holds is the answer. With heads at seq 40 and 30, a
    // changed link at 40 makes the walk start from 30. The pointers stay good because heads is not
    // changed meanwhile.
    std::sort(own.begin(), own.end(), [](const JournalHead* a, const JournalHead* b) { return a->seq > b->seq; });
    QSqlQuery query(QSqlDatabase::database(m_connection));
    for (const JournalHead* head : own) {
        if (!run(query, QStringLiteral("SELECT seq, link FROM %1 WHERE record_id = ? AND source IS NULL")
                            .arg(m_dialect.table(Chain)),
                 {head->recordId})) {
            *error = query.lastError().text();
            return false;
        }
        // A head holds when its record still has a chain row without a source, at the same seq and
        // with the same link. A missing row or either difference passes on to the next older head.
        const bool held = query.next() && query.value(0).toLongLong() == head->seq
                          && query.value(1).toByteArray() == bytesOf(head->link);
        query.finish();
        if (held) {
            *found = *head;
            return true;
        }
    }
    return true;
}

// Returns true only if the walk reached the end, every line was written and no problem was
// counted. A missing key, an unreadable place or a failed statement gives false before there is a
// summary.
bool MarkerJournal::verify(const QStringList& headPlaces)
{
    QString why;
    const ChainKey* key = chainKey(&why);
    if (!key) {
        qWarning("unable to verify: %s", qUtf8Printable(why));
        return false;
    }
    const char* const function = "bool MarkerJournal::verify()";
    std::vector<JournalHead> heads;
    QString error;
    if (!gatherHeads(headPlaces, &heads, &error))
        return failed(error);
    QString identity;
    if (m_hasIdentity && !readIdentity(&identity, nullptr, &error))
        return failed(statementError(function, error));
    // Two cursors, because JournalScan reads the journal and the chain side by side, each with a
    // row of its own open.
    std::unique_ptr<JournalCursor> records;
    std::unique_ptr<JournalCursor> lone;
    QString unread;
    if (!openCursors(&records, &lone, &unread))
        return failed(statementError(function, unread));
    bool written = true;
    // After a failed write no more lines are tried, but the walk goes on; the failure is reported
    // once, after finish().
    ChainCheck check(*key, [&](const QString& line) { written = written && writeLine(m_out, line.toUtf8()); });
    // SQLite's AUTOINCREMENT never skips an id; a server's sequence does,
    // for every insert rolled back.
    check.setJournal(identity.toUtf8(), !isServer());
    // Only heads signed with the site key reach the check. The others are named in the output as
    // ignored and do not count as problems by themselves.
    std::vector<JournalHead> signedHeads;
    for (JournalHead& head : heads) {
        if (head.signedBy(*key))
            signedHeads.push_back(std::move(head));
        else
            written = written && writeLine(m_out, ("ignored: " + head.where + " is no head signed with the site key").toUtf8());
    }
    // Identity, heads and high water mark are all given to the check before its first record.
    check.setHeads(std::move(signedHeads));
    checkHighWater(check);
    JournalScan scan(*records, *lone, m_dialect, m_chained);
    ScannedRecord record;
    while (scan.next(&record))
        check.add(record);
    // next() returns false both at the end and on a failure, so without this test a walk broken
    // off halfway would be summed up as if it were whole.
    if (!scan.error().isEmpty())
        return failed(statementError(function, scan.error()));
    check.finish();
    if (!written || !writeLine(m_out, check.summary().line().toUtf8()))
        return failed(QStringLiteral("unable to write to standard output"));
    return check.summary().problems == 0;
}

// Writes the count of all matching records first and then one page of them. A query matching 57
// records gives "count=57" and, without first-index, the first 30 lines.
bool MarkerJournal::get(const QString& text)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    const JournalQuery query = buildJournalQuery(parseAttributes(text), m_dialect);
    warnIgnored(query);
    // The same answer on both back ends: the file's engine cannot match a
    // pattern beyond a length, so neither tries.
    if (!query.refusal.isEmpty()) {
        qWarning("%s", qUtf8Printable(query.refusal));
        return false;
    }

    qCDebug(journalTrace) << query.recordStatement;
    qCDebug(journalTrace) << query.countStatement;

    // The count line and the page must describe the same state of the journal,
    // even while other jobs add records.
    const char* const function = "bool MarkerJournal::get(const QString&)";
    QString failure;
    HeldWarnings held;
    // The transaction spans both statements. The snapshot statement, where the dialect has one,
    // has to come before the count to cover it.
    db.transaction();
    const QString snapshot = m_dialect.snapshotStatement();
    if (!snapshot.isEmpty())
        QSqlQuery(db).exec(snapshot);
    {
        // The inner block destroys both queries before the commit, so that no statement is still
        // open on the connection when the transaction ends.
        QSqlQuery count(db);
        bool written = true;
        if (!run(count, query.countStatement, query.values)) {
            failure = statementError(function, count);
        } else {
            if (count.next())
                written = writeLine(m_out, "count=" + QByteArray::number(count.value(0).toLongLong()));
            count.finish();
            QSqlQuery records(db);
            if (!run(records, query.recordStatement, query.values)) {
                failure = statementError(function, records);
            } else {
                // Stops at the first line that cannot be written, as when the reader of a pipe has
                // gone, instead of fetching the rest of the page.
                while (written && records.next())
                    written = writeLine(m_out, recordLine(records.value(0).toByteArray()));
            }
        }
        if (failure.isEmpty() && !written)
            failure = tr("unable to write to standard output");
    }
    // Also reached after a failure, since the transaction must end either way; it has only read.
    db.commit();
    held.stop();
    return failure.isEmpty() || failed(failure);
}

bool MarkerJournal::jobRecords(const JobIdentity& job, QList<AttributeMap>* records)
{
    const char* const function = "bool MarkerJournal::jobRecords(const JobIdentity&)";
    // Job ids are 32-bit in the table: a larger one names no record.
    const qint64 jobId = job.jobId <= quint64(std::numeric_limits<qint32>::max())
                             ? qint64(job.jobId)
                             : -1;
    // -1 stands for an id too large for the column: 3000000000 is above 2147483647 and is looked
    // up as -1 rather than cut down to another job's number.
    const JournalQuery query = buildJobRecordsQuery(jobId, m_dialect);
    qCDebug(journalTrace) << query.recordStatement;

    QString failure;
    HeldWarnings held;
    {
        QSqlQuery found(QSqlDatabase::database(m_connection));
        if (!run(found, query.recordStatement, query.values)) {
            failure = statementError(function, found);
        } else {
            while (found.next()) {
                AttributeMap record = extraAttributes(found.value(0).toByteArray());
                // The statement selects by the job number alone, and different jobs can share one,
                // so each record's full identity is compared before it is taken.
                if (JobIdentity::fromAttributes(record) == job)
                    records->append(std::move(record));
            }
        }
    }
    held.stop();
    return failure.isEmpty() || failed(failure);
}

// Finding no record is an answer, not a failure: the sheet's copy and page are still printed and
// the result is true. Only a failed read or write gives false.
bool MarkerJournal::trace(const SheetCode& sheet)
{
    QByteArrayList lines;
    // Stays -1 only while no record is found, because a NUM_PAGES that is missing or no number
    // reads as 0. With several records the largest count wins: 4 and 12 give 12, so page 13 is
    // reported as beyond it.
    qint64 recordedPages = -1;
    QList<AttributeMap> records;
    if (!jobRecords(sheet.job, &records))
        return false;
    for (const AttributeMap& record : records) {
        lines << recordLine(record);
        recordedPages = qMax(recordedPages, record.value(QStringLiteral("NUM_PAGES")).toLongLong());
    }

    lines << "copy=" + QByteArray::number(sheet.copy) + " page=" + QByteArray::number(sheet.page);
    if (recordedPages < 0)
        lines << tr("no record of job %1 in %2")
                     .arg(sheet.job.jobId)
                     .arg(m_path)
                     .toUtf8();
    // The order matters: copy 0 marks the stamp whatever its page says, and page 0 is set apart
    // before pages are compared with the recorded count.
    if (sheet.copy == 0)
        lines << tr("the sheet is the job's registration stamp").toUtf8();
    else if (sheet.page == 0)
        lines << tr("the sheet is a page of a job whose pages have no numbers").toUtf8();
    else if (recordedPages >= 0 && qint64(sheet.page) > recordedPages)
        lines << tr("page %1 is beyond the %2 pages the journal records for the job")
                     .arg(sheet.page)
                     .arg(recordedPages)
                     .toUtf8();
    for (const QByteArray& line : lines) {
        if (!writeLine(m_out, line))
            return failed(tr("unable to write to standard output"));
    }
    return true;
}

// With no such row id becomes the largest 64-bit number, so that no record lies after the chain's
// start. The lowest seq decides, not the lowest record id.
bool MarkerJournal::firstChained(qint64* id, QString* error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("SELECT record_id FROM %1 WHERE source IS NULL ORDER BY seq LIMIT 1")
                        .arg(m_dialect.table(Chain)))) {
        *error = query.lastError().text();
        return false;
    }
    *id = query.next() ? query.value(0).toLongLong() : std::numeric_limits<qint64>::max();
    return true;
}

// The page is written even if the chain has problems or cannot be checked. False means a refused
// query, a failed read or a file that could not be written.
bool MarkerJournal::report(const QString& text, const QString& file, const QString& language)
{
    const AttributeMap map = parseAttributes(text);
    // Of this query only the condition, its values, the refusal and the ignored lists are used.
    // The two statements are not run, so the page limit of 30 does not apply to a report.
    const JournalQuery query = buildJournalQuery(map, m_dialect);
    warnIgnored(query);
    // A report takes every matching record: no page to start at.
    if (map.contains(QStringLiteral("first-index")) && !map.contains(QStringLiteral("job-id")))
        qWarning() << "ignored query key:" << QStringLiteral("first-index");
    if (!query.refusal.isEmpty()) {
        qWarning("%s", qUtf8Printable(query.refusal));
        return false;
    }

    const char* const function = "bool MarkerJournal::report(const QString&)";
    std::unique_ptr<JournalCursor> records;
    std::unique_ptr<JournalCursor> lone;
    QString unread;
    if (!openCursors(&records, &lone, &unread))
        return failed(statementError(function, unread));

    ReportFigures figures;
    ReportVerification verification;
    // Without a key the report goes on unverified: check stays null, and the reason filled in here
    // is handed to the page.
    const ChainKey* key = chainKey(&verification.reason);
    std::unique_ptr<ChainCheck> check;
    JournalHead start;
    if (key) {
        // Keeps only the first MaxProblems lines, so a badly broken chain cannot fill the page;
        // the number of problems shown comes from the summary.
        check = std::make_unique<ChainCheck>(*key, [&](const QString& line) {
            if (verification.problems.size() < ReportVerification::MaxProblems)
                verification.problems << line;
        });
        QString error;
        std::vector<JournalHead> heads;
        QString identity;
        if (!keptHeads(&heads, &error) || (m_hasIdentity && !readIdentity(&identity, nullptr, &error)))
            return failed(statementError(function, error));
        // A query's report walks the chain from the newest head that holds
        // (its record found at its place with its link), not from the start.
        if (!query.condition.isEmpty() && !newestHeldHead(*key, identity.toUtf8(), heads, &start, &error))
            return failed(statementError(function, error));
        // Heads at or before the starting one are left out, since the chain is walked only after
        // it and would never come to their records.
        std::vector<JournalHead> after;
        for (JournalHead& head : heads)
            if (head.signedBy(*key) && head.recordId > start.recordId)
                after.push_back(std::move(head));
        check->setJournal(identity.toUtf8(), !isServer());
        check->setHeads(std::move(after));
        checkHighWater(*check);
        if (start.seq > 0)
            verification.from = tr("the head of %1 (record %2)").arg(start.madeText()).arg(start.recordId);
    }
    // Made once for all records, as is the vector of values that reportJob refills.
    const ExtraFields fields(ReportFieldNames);
    std::vector<QByteArray> values;
    JournalScan scan(*records, *lone, m_dialect, m_chained, query.condition, query.values);
    // Only reached with a key, since start is filled in only under one; check is therefore never
    // null in this branch.
    if (start.seq > 0) {
        // Up to the head the query's records alone, each against its own
        // link; after it the whole chain.
        QString error;
        qint64 chainStart = 0;
        if (!firstChained(&chainStart, &error))
            return failed(statementError(function, error));
        // Changes the scan's statement, so it has to come before the first next(). Every record it
        // then yields is selected, which is why figures takes them without a test.
        scan.onlySelected(m_dialect, query.condition);
        // Bounds leave out the lower id and take in the upper. With a head at record 500 this scan
        // ends with 500 and the tail begins after it, so no record is counted twice or missed.
        scan.setBounds(std::numeric_limits<qint64>::min(), start.recordId);
        ScannedRecord record;
        while (scan.next(&record)) {
            check->addAlone(record, chainStart);
            figures.add(reportJob(record, fields, &values));
        }
        if (!scan.error().isEmpty())
            return failed(statementError(function, scan.error()));
        // Sets the chain's position to the head only after the records read alone and before the
        // tail, whose first record must follow on from the head.
        check->startAt(start);
        // Uses the same two cursors again, which is possible only because the first scan has run
        // to its end.
        JournalScan tail(*records, *lone, m_dialect, m_chained, query.condition, query.values);
        tail.setBounds(start.recordId, std::numeric_limits<qint64>::max());
        while (tail.next(&record)) {
            check->add(record);
            // Every record goes through the check, as the chain runs through those the query
            // leaves out too. The figures take only selected ones, and none for a chain row whose
            // record is gone.
            if (record.hasRecord && record.selected)
                figures.add(reportJob(record, fields, &values));
        }
        if (!tail.error().isEmpty())
            return failed(statementError(function, tail.error()));
    } else {
        // The whole journal's chain is walked in the same pass.
        ScannedRecord record;
        while (scan.next(&record)) {
            if (check)
                check->add(record);
            // A chain row without a record has no columns to report, so it is checked but not
            // counted.
            if (record.hasRecord && record.selected)
                figures.add(reportJob(record, fields, &values));
        }
        if (!scan.error().isEmpty())
            return failed(statementError(function, scan.error()));
    }
    if (check) {
        // finish() comes before the summary is copied, so that what it finds at the end of the
        // chain is in the report.
        check->finish();
        verification.verified = true;
        verification.summary = check->summary();
    }

    ReportHeading heading;
    heading.journal = m_path;
    heading.query = text;
    heading.made = QDateTime::currentDateTime();
    heading.language = language;
    const QByteArray page = reportPage(heading, verification, figures);

    // A new file beside the old one takes its place only once complete and
    // on the disk. Unbuffered: Qt's buffer would lose a failed write (a full
    // disk) and still put the empty file in place.
    QSaveFile out(file);
    QString reason;
    // A short write counts as a failure too. fsync has to come before commit(), which renames the
    // new file over the old one; the other way round, a crash could leave the name on contents not
    // yet on the disk.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(page) != page.size())
        reason = out.errorString();
    else if (::fsync(out.handle()) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else if (!out.commit())
        reason = out.errorString();
    if (!reason.isEmpty()) {
        // Drops the new file, so an older report under this name stays as it was.
        out.cancelWriting();
        QString line;
        QDebug(&line).nospace() << "unable to write report " << file << ": " << reason;
        qWarning("%s", qUtf8Printable(line));
        return false;
    }
    // Problems are only warned of, and the result stays true because the report itself was
    // written.
    if (verification.summary.problems > 0)
        qWarning("the journal's chain does not hold (problems=%lld): see the report", verification.summary.problems);
    return true;
}
