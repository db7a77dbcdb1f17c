// Adding a record: its row from the job's attributes, and its link onto the
// chain in the same transaction.
#include "markerjournal.h"

#include "extrajson.h"
#include "heldwarnings.h"
#include "journalscan.h"
#include "journalstatements.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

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
    if (key && m_chained) {
        result = appendChained(map, *key, &id, &failure, &why);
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
                                                     QString* failure, QString* why)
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
    // The own chain's last place.
    qint64 seq = 0;
    qint64 previousId = 0;
    ChainDigest previousLink{};
    if (!cursor->exec(QStringLiteral("SELECT record_id, seq, link FROM %1 WHERE source IS NULL "
                                     "ORDER BY seq DESC LIMIT 1").arg(m_dialect.table(Chain)), {})) {
        *why = cursor->error();
        return undo(Appended::Unchained);
    }
    if (cursor->next()) {
        previousId = cursor->value(0).integer;
        seq = cursor->value(1).integer;
        const StoredValue link = cursor->value(2);
        std::copy_n(link.data, std::min<size_t>(size_t(link.size), previousLink.size()), previousLink.begin());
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
    if (!query.exec(QStringLiteral("COMMIT"))) {
        *why = query.lastError().text();
        return undo(Appended::Unchained);
    }
    return Appended::Chained;
}

