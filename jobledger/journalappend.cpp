// Adding a record: its row from the job's attributes, and its link onto the
// chain in the same transaction.
#include "markerjournal.h"

#include "extrajson.h"
#include "heldwarnings.h"
#include "journalheads.h"
#include "journalscan.h"
#include "journalstatements.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>


using namespace journal;

namespace {

// The text columns keep a lower-cased copy for matching; NULL when the job
// did not have the attribute at all.
QVariant searchText(const QString& value)
{
    if (value.isNull())
        return QVariant(QVariant::String);
    const QString lower = value.toLower();
    return lower.isNull() ? QVariant(QStringLiteral("")) : QVariant(lower);
}

QVariant columnValue(const JournalColumn& column, const AttributeMap& map,
                     const JournalDialect& dialect)
{
    const QString value = map.value(attributeOf(column));
    switch (column.kind) {
    case ColumnKind::Time:
        return value.toLongLong(nullptr, 10);
    case ColumnKind::JobId:
        return value.toInt(nullptr, 10);
    case ColumnKind::SearchText:
        return searchText(value);
    case ColumnKind::Extra:
        return dialect.extraValue(extraText(map));
    }
    return QVariant();
}

} // namespace

bool MarkerJournal::add(const QString& attributes)
{
    const AttributeMap map = parseAttributes(attributes);
    if (map.isEmpty()) {
        qWarning("%s", qUtf8Printable(tr("empty option list")));
        return false;
    }
    qCDebug(journalTrace) << Q_FUNC_INFO << "attributes:" << map;
    return addRecord(map);
}

bool MarkerJournal::addRecord(AttributeMap map)
{
    for (const char* required : {"job-id", "job-name"}) {
        if (!map.contains(QLatin1String(required))) {
            qWarning("%s", qUtf8Printable(tr("missing attribute '%1': a record needs both 'job-id' "
                                             "and 'job-name'").arg(QLatin1String(required))));
            return false;
        }
    }

    const QString jobPrinterUri = QStringLiteral("job-printer-uri");
    const QString printerUri = QStringLiteral("printer-uri");
    if (!map.contains(jobPrinterUri))
        map.insert(jobPrinterUri, QString());
    if (map.value(jobPrinterUri).isEmpty()) {
        if (!map.contains(printerUri))
            map.insert(printerUri, QString());
        map.insert(jobPrinterUri, map.value(printerUri));
    }

    const char* const function = "bool MarkerJournal::add(const QString&)";
    QString why;
    const ChainKey* key = chainKey(&why);
    if (!m_chained)
        why = m_chainError.isEmpty() ? QStringLiteral("the journal has no chain table") : m_chainError;
    qint64 id = 0;
    QString failure;
    HeldWarnings held;
    Appended result = Appended::Unchained;
    DueHead head;
    if (key && m_chained) {
        result = appendChained(map, *key, &id, &failure, &why, &head);
        // A connection lost on the way is a failure, as it always was: the
        // journal's driver would open a new one for the record alone.
        if (result == Appended::Unchained && !QSqlDatabase::database(m_connection, false).isOpen()) {
            result = Appended::NotInserted;
            failure = why;
        }
    }
    if (result == Appended::Unchained && !insertRecord(map, &id, &failure))
        result = Appended::NotInserted;
    held.stop();
    if (result == Appended::NotInserted)
        return failed(statementError(function, failure));
    // The job is recorded all the same: a print job is never refused for the
    // chain, and --verify shows the record.
    if (result == Appended::Unchained)
        qWarning("record %lld is not in the chain: %s", id, qUtf8Printable(why.simplified()));
    // Sent once the record is safe; a place that fails costs the job nothing.
    if (result == Appended::Chained) {
        QStringList warnings = head.warnings;
        if (head.send)
            warnings += sendHead(head.head, headSettings());
        for (const QString& warning : warnings)
            qWarning("%s", qUtf8Printable(warning));
    }
    return true;
}

bool MarkerJournal::insertRecord(const AttributeMap& map, qint64* id, QString* failure)
{
    // Never a new connection: one lost on the way fails the record.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.prepare(m_dialect.insertRecord())) {
        *failure = query.lastError().text();
        return false;
    }
    // The placeholders follow the column table; by position binds cheapest.
    for (int i = 0; i < int(JournalColumns.size()); ++i)
        query.bindValue(i, columnValue(JournalColumns[i], map, m_dialect));
    if (!query.exec() || (isServer() && !query.next())) {
        *failure = query.lastError().text();
        noteFailure(query.lastError());
        return false;
    }
    *id = isServer() ? query.value(0).toLongLong() : query.lastInsertId().toLongLong();
    return true;
}

MarkerJournal::Appended MarkerJournal::appendChained(const AttributeMap& map, const ChainKey& key, qint64* id,
                                                     QString* failure, QString* why, DueHead* head)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const auto undo = [&](Appended result) {
        query.finish();
        query.exec(QStringLiteral("ROLLBACK"));
        return result;
    };
    QString error;
    // Not read row by row: the server's statement is two.
    QSqlQuery begin(db);
    if (!execAll(begin, m_dialect.beginAppend(), &error)) {
        // The file's write lock is the insert's own: without it nothing
        // goes in. A server's insert needs no chain lock.
        if (!isServer()) {
            *failure = error;
            noteFailure(begin.lastError());
            return undo(Appended::NotInserted);
        }
        *why = error;
        return undo(Appended::Unchained);
    }
    std::unique_ptr<JournalCursor> cursor;
    std::unique_ptr<JournalCursor> writer;
    if (!openCursors(&cursor, &writer, why))
        return undo(Appended::Unchained);
    // The own chain's last place; an empty chain begins at the identity.
    const QByteArray identity = identityOrNone(*cursor);
    qint64 seq = 0;
    qint64 previousId = 0;
    ChainDigest previousLink{};
    if (!lastOwnPlace(*cursor, identity, &seq, &previousId, &previousLink, why))
        return undo(Appended::Unchained);
    // A chain begun without the identity it is bound to would pass for one
    // of an earlier version.
    if (seq == 0 && m_hasIdentity && identity.isEmpty()) {
        *why = QStringLiteral("the journal's identity cannot be read (table %1), and the chain begins with it")
                   .arg(m_dialect.table(Identity));
        return undo(Appended::Unchained);
    }
    if (!insertRecord(map, id, failure))
        return undo(Appended::NotInserted);

    // The record as stored, read as every walk reads it.
    ScannedRecord stored;
    JournalScan scan(*cursor, *writer, m_dialect, false);
    scan.setBounds(*id - 1, *id);
    if (!scan.next(&stored) || stored.id != *id) {
        *why = scan.error().isEmpty() ? QStringLiteral("the record cannot be read back") : scan.error();
        return undo(Appended::Unchained);
    }
    const ChainDigest link = key.link(seq + 1, previousId, previousLink, *id, recordDigest(stored.columns));
    if (!writer->exec(QStringLiteral("INSERT INTO %1(record_id, seq, previous_id, previous_link, link) "
                                   "VALUES(?, ?, ?, ?, ?)").arg(m_dialect.table(Chain)),
                    {*id, seq + 1, previousId, bytesOf(previousLink), bytesOf(link)})) {
        *why = writer->error();
        return undo(Appended::Unchained);
    }
    if (!headDue(*writer, identity, seq + 1, *id, link, head, why))
        return undo(Appended::Unchained);
    if (!query.exec(QStringLiteral("COMMIT"))) {
        *why = query.lastError().text();
        return undo(Appended::Unchained);
    }
    return Appended::Chained;
}


QByteArray MarkerJournal::identityOrNone(JournalCursor& cursor)
{
    if (!m_hasIdentity || !m_identityReadable || !cursor.exec(QStringLiteral("SELECT identity FROM %1").arg(m_dialect.table(Identity)), {})
        || !cursor.next())
        return QByteArray();
    return cursor.value(0).bytes();
}

bool MarkerJournal::lastOwnPlace(JournalCursor& cursor, const QByteArray& identity, qint64* seq, qint64* recordId,
                                 ChainDigest* link, QString* error)
{
    *seq = 0;
    *recordId = 0;
    *link = identity.isEmpty() ? ChainDigest{} : identityDigest(identity);
    if (!cursor.exec(QStringLiteral("SELECT record_id, seq, link FROM %1 WHERE source IS NULL "
                                    "ORDER BY seq DESC LIMIT 1").arg(m_dialect.table(Chain)), {})) {
        *error = cursor.error();
        return false;
    }
    if (cursor.next()) {
        *recordId = cursor.value(0).integer;
        *seq = cursor.value(1).integer;
        *link = storedDigest(cursor.value(2).data, cursor.value(2).size);
    }
    return true;
}

bool MarkerJournal::keepHead(JournalCursor& cursor, const JournalHead& head, QString* error)
{
    if (cursor.exec(QStringLiteral("INSERT INTO %1(journal, seq, record_id, link, made, mac) VALUES(?, ?, ?, ?, ?, ?) "
                                   "ON CONFLICT DO NOTHING").arg(m_dialect.table(Heads)),
                    {QString::fromUtf8(head.journal), head.seq, head.recordId, bytesOf(head.link), head.made,
                     bytesOf(head.mac)}))
        return true;
    *error = cursor.error();
    return false;
}

bool MarkerJournal::headDue(JournalCursor& cursor, const QByteArray& identity, qint64 seq, qint64 recordId,
                            const ChainDigest& link, DueHead* due, QString* error)
{
    // The newest head kept: the daily head is counted from it.
    bool kept = false;
    qint64 made = 0;
    if (m_headsWritable) {
        if (!cursor.exec(QStringLiteral("SELECT made FROM %1 WHERE journal = ? ORDER BY seq DESC LIMIT 1")
                             .arg(m_dialect.table(Heads)),
                         {QString::fromUtf8(identity)})) {
            *error = cursor.error();
            return false;
        }
        kept = cursor.next();
        if (kept)
            made = cursor.value(0).integer;
    }
    const HeadSettings& settings = headSettings();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const bool isDue = (settings.every > 0 && seq % settings.every == 0) || (kept && now - made >= SecondsPerDay);
    // The first head a journal keeps, with no head before it, is its start.
    if (!isDue && (kept || !m_headsWritable))
        return true;
    if (identity.isEmpty()) {
        if (isDue)
            due->warnings << QStringLiteral("head of record %1 not made: the journal's identity cannot be read "
                                            "(table %2)").arg(recordId).arg(m_dialect.table(Identity));
        return true;
    }
    QString why;
    const ChainKey* key = chainKey(&why);
    JournalHead head;
    head.journal = identity;
    head.seq = seq;
    head.recordId = recordId;
    head.link = link;
    head.made = now;
    head.sign(*key);
    if (m_headsWritable && !keepHead(cursor, head, error))
        return false;
    if (!isDue)
        return true;
    if (!m_headsWritable)
        due->warnings << QStringLiteral("head of record %1 not kept in the journal: table %2 cannot be read and "
                                        "added to").arg(recordId).arg(m_dialect.table(Heads));
    due->head = head;
    due->send = true;
    return true;
}
