// Copying a journal's records into another, each once, with its chain.
#include "markerjournal.h"

#include "heldwarnings.h"
#include "journalheads.h"
#include "journalscan.h"
#include "journalstatements.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#include <limits>

using namespace journal;

namespace {

// One row per record copied in: (source journal's identity, its id there).
const QString CreateCopiesStatement = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1(source TEXT NOT NULL, source_id BIGINT NOT NULL, "
    "PRIMARY KEY(source, source_id))");


// A value read from one journal, bound as the other side stores it.
QVariant boundValue(const JournalColumn& column, const StoredValue& value, const JournalDialect& dialect)
{
    switch (value.type) {
    case StoredType::Null:
        return QVariant();
    case StoredType::Integer:
        return value.integer;
    case StoredType::Real:
        return value.real;
    case StoredType::Text:
        if (column.kind == ColumnKind::Extra)
            return dialect.extraValue(value.bytes());
        return QString::fromUtf8(value.data, value.size);
    case StoredType::Blob:
        if (column.kind == ColumnKind::Extra)
            return dialect.extraValue(value.bytes());
        return value.bytes();
    }
    return QVariant();
}

} // namespace

// What an earlier version named this journal by in a copy's target: the
// address as written, or the host name and the file's full path.
QString MarkerJournal::formerSourceName() const
{
    if (isServer())
        return m_path;
    return QSysInfo::machineHostName() + QLatin1Char(':') + QFileInfo(m_path).canonicalFilePath();
}

bool MarkerJournal::headBeforeCopy(JournalCursor& cursor, const ChainKey& key, const QByteArray& identity,
                                   JournalHead* head, QString* unkept, QString* error)
{
    if (!m_chained)
        return true;
    qint64 seq = 0;
    qint64 recordId = 0;
    ChainDigest link{};
    if (!lastOwnPlace(cursor, identity, &seq, &recordId, &link, error))
        return false;
    if (seq == 0)
        return true;
    if (m_headsWritable) {
        if (!cursor.exec(QStringLiteral("SELECT MAX(seq) FROM %1 WHERE journal = ?").arg(m_dialect.table(Heads)),
                         {QString::fromUtf8(identity)})) {
            *error = cursor.error();
            return false;
        }
        if (cursor.next() && cursor.value(0).type == StoredType::Integer && cursor.value(0).integer >= seq)
            return true;
    }
    head->journal = identity;
    head->seq = seq;
    head->recordId = recordId;
    head->link = link;
    head->made = QDateTime::currentSecsSinceEpoch();
    head->sign(key);
    // A server that does not keep it, the role's rights known, has lost the
    // connection: the copy fails. A file may be one the copier only reads.
    QString why;
    if (m_headsWritable && !keepHead(cursor, *head, &why)) {
        if (isServer()) {
            *error = why;
            return false;
        }
        *unkept = QStringLiteral("head of record %1 not kept in %2: %3").arg(recordId).arg(m_path, why.simplified());
    }
    return true;
}

bool MarkerJournal::copyTo(MarkerJournal& target)
{
    const char* const function = "bool MarkerJournal::copyTo(MarkerJournal&)";
    QString source;
    QString targetIdentity;
    bool olderSource = false;
    QString error;
    if (!readIdentity(&source, &olderSource, &error) || !target.readIdentity(&targetIdentity, nullptr, &error))
        return failed(statementError(function, error));
    // Whatever the spelling, path, link or host name that reached it.
    if (source == targetIdentity) {
        qWarning("%s", qUtf8Printable(tr("source and target are the same journal")));
        return false;
    }

    // A source whose identity is not the one its chain began with would be
    // copied again, whole, under its new name.
    {
        QSqlQuery first(QSqlDatabase::database(m_connection));
        if (m_chained && first.exec(QStringLiteral("SELECT record_id, previous_link FROM %1 WHERE source IS NULL "
                                                   "AND seq = 1").arg(m_dialect.table(Chain)))
            && first.next()) {
            const ChainDigest link = storedDigest(first.value(1).toByteArray());
            if (link != ChainDigest{} && !ChainKey::same(link, identityDigest(source.toUtf8()))) {
                qWarning("%s", qUtf8Printable(tr("refusing to copy: the identity of %1 was changed (its chain "
                                                 "began as another journal at record %2)")
                                                  .arg(m_path).arg(first.value(0).toLongLong())));
                return false;
            }
        }
    }

    // Seals for the records from before the source's chain.
    QString why;
    const ChainKey* key = target.chainKey(&why);
    std::unique_ptr<JournalCursor> records;
    std::unique_ptr<JournalCursor> lone;
    QString unread;
    if (!openCursors(&records, &lone, &unread))
        return failed(statementError(function, unread));
    JournalHead fresh;
    QString unkept;
    if (key && !headBeforeCopy(*lone, *key, source.toUtf8(), &fresh, &unkept, &error))
        return failed(statementError(function, error));

    const QString copies = target.m_dialect.table(Copies);
    HeldWarnings held;
    QSqlDatabase from = QSqlDatabase::database(m_connection);
    QSqlDatabase to = QSqlDatabase::database(target.m_connection);
    QString refusal;
    qint64 copied = 0;
    qint64 skipped = 0;
    qint64 unsealed = 0;
    bool ok = false;
    {
        QSqlQuery statement(to);
        QSqlQuery copyKey(to);
        QSqlQuery insert(to);
        QSqlQuery chain(to);
        for (QSqlQuery* query : {&statement, &copyKey, &insert, &chain})
            query->setForwardOnly(true);
        ok = execAll(statement, target.m_dialect.beginCreation(), &error)
             && execAll(statement, {CreateCopiesStatement.arg(copies)}, &error);
        // Records copied by an earlier version were remembered by the
        // source's name; they are this journal's if it is that old.
        if (ok && olderSource) {
            const QString former = formerSourceName();
            ok = run(statement, QStringLiteral("INSERT INTO %1(source, source_id) SELECT ?, source_id FROM %1 "
                                               "WHERE source = ? ON CONFLICT DO NOTHING").arg(copies),
                     {source, former})
                 && run(statement, QStringLiteral("DELETE FROM %1 WHERE source = ?").arg(copies), {former});
            if (!ok)
                error = statement.lastError().text();
        }
        // Where the source's own chain begins: a record without a chain row
        // before it is older than the chain, one after it was never chained.
        qint64 chainStart = std::numeric_limits<qint64>::max();
        if (ok && m_chained) {
            QSqlQuery start(from);
            if (!(ok = start.exec(QStringLiteral("SELECT MIN(record_id) FROM %1 WHERE source IS NULL")
                                      .arg(m_dialect.table(Chain)))))
                error = start.lastError().text();
            else if (start.next() && !start.isNull(0))
                chainStart = start.value(0).toLongLong();
        }
        if (ok && !(ok = copyKey.prepare(QStringLiteral("INSERT INTO %1(source, source_id) VALUES(?, ?) "
                                                        "ON CONFLICT DO NOTHING").arg(copies))))
            error = copyKey.lastError().text();
        if (ok && !(ok = insert.prepare(target.m_dialect.insertRecord())))
            error = insert.lastError().text();
        if (ok && !(ok = chain.prepare(QStringLiteral("INSERT INTO %1(record_id, source, source_id, seq, "
                                                      "previous_id, previous_link, link) VALUES(?, ?, ?, ?, ?, ?, ?)")
                                           .arg(target.m_dialect.table(Chain)))))
            error = chain.lastError().text();
        // A link the target holds already is a record it has: its table of
        // copies has lost it, or the source's identity changed.
        QSqlQuery holding(to);
        holding.setForwardOnly(true);
        if (ok && !(ok = holding.prepare(QStringLiteral("SELECT record_id FROM %1 WHERE link = ?")
                                          .arg(target.m_dialect.table(Chain)))))
            error = holding.lastError().text();
        // The source's heads, and with them those of its own sources.
        if (ok && (m_hasHeads || !fresh.journal.isEmpty())) {
            std::vector<JournalHead> heads;
            ok = keptHeads(&heads, &error);
            if (!fresh.journal.isEmpty())
                heads.push_back(fresh);
            for (size_t i = 0; ok && i < heads.size(); ++i) {
                const JournalHead& head = heads[i];
                ok = run(statement, QStringLiteral("INSERT INTO %1(journal, seq, record_id, link, made, mac) "
                                                   "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")
                                        .arg(target.m_dialect.table(Heads)),
                         {QString::fromUtf8(head.journal), head.seq, head.recordId, bytesOf(head.link), head.made,
                          bytesOf(head.mac)});
                if (!ok)
                    error = statement.lastError().text();
            }
        }

        // Each range of the source is read in a short statement of its own,
        // so a print job adding to it waits for that much at most.
        JournalScan scan(*records, *lone, m_dialect, m_chained, QString(), QVariantList(), CopyRange);
        ScannedRecord record;
        while (ok && scan.next(&record)) {
            if (!record.hasRecord)
                continue;  // a chain row whose record is gone: nothing to copy
            copyKey.bindValue(0, source);
            copyKey.bindValue(1, record.id);
            if (!(ok = copyKey.exec())) {
                error = copyKey.lastError().text();
                break;
            }
            if (copyKey.numRowsAffected() != 1) {
                ++skipped;
                continue;
            }
            if (record.chain.present && !record.chain.sealed) {
                holding.bindValue(0, bytesOf(record.chain.link));
                if (!(ok = holding.exec())) {
                    error = holding.lastError().text();
                    break;
                }
                if (holding.next()) {
                    refusal = tr("refusing to copy: record %1 of %2 is in %3 already, as record %4; copied again "
                                 "it would be there twice")
                                  .arg(record.id).arg(m_path, target.m_path).arg(holding.value(0).toLongLong());
                    ok = false;
                    break;
                }
                holding.finish();
            }
            // The placeholders follow the column table.
            for (int i = 0; i < int(JournalColumns.size()); ++i)
                insert.bindValue(i, boundValue(JournalColumns[i], record.columns[size_t(i)], target.m_dialect));
            if (!(ok = insert.exec() && (!target.isServer() || insert.next()))) {
                error = insert.lastError().text();
                break;
            }
            const qint64 id = target.isServer() ? insert.value(0).toLongLong() : insert.lastInsertId().toLongLong();
            insert.finish();
            ++copied;

            // The record keeps the links of the chain it was added to; one
            // from before its journal's chain gets a seal, and a sealed copy
            // a new seal if its own still holds. One added without a chain
            // after it began, or a broken seal, stays without: its problem
            // goes along.
            const ChainRow& row = record.chain;
            QVariantList values;
            if (row.present && !row.sealed) {
                values = {id, row.hasSource ? QString::fromUtf8(row.source) : source,
                          row.hasSource ? row.sourceId : record.id, row.seq, row.previousId,
                          bytesOf(row.previousLink), bytesOf(row.link)};
            } else if (row.present || record.id < chainStart) {
                if (!key) {
                    ++unsealed;
                    continue;
                }
                const ChainDigest content = recordDigest(record.columns);
                if (row.present && key->seal(row.source, row.sourceId, record.id, content) != row.link)
                    continue;
                values = {id, source, record.id, QVariant(), QVariant(), QVariant(),
                          bytesOf(key->seal(source.toUtf8(), record.id, id, content))};
            } else {
                continue;
            }
            for (int i = 0; i < values.size(); ++i)
                chain.bindValue(i, values.at(i));
            if (!(ok = chain.exec()))
                error = chain.lastError().text();
        }
        if (ok && !scan.error().isEmpty()) {
            error = scan.error();
            ok = false;
        }
        if (ok && !(ok = statement.exec(QStringLiteral("COMMIT"))))
            error = statement.lastError().text();
        if (!ok) {
            statement.finish();
            statement.exec(QStringLiteral("ROLLBACK"));
        }
    }
    held.stop();
    if (!refusal.isEmpty())
        return failed(refusal);
    if (!ok)
        return failed(statementError(function, error));
    if (unsealed > 0)
        qWarning("%lld records copied without a seal: %s", unsealed, qUtf8Printable(why));
    // Sent once the copy holds it: a copy that failed says one line.
    QStringList warnings;
    if (!unkept.isEmpty())
        warnings << unkept;
    if (!fresh.journal.isEmpty())
        warnings += sendHead(fresh, headSettings());
    for (const QString& warning : warnings)
        qWarning("%s", qUtf8Printable(warning));
    writeLine(m_out, "copied=" + QByteArray::number(copied) + " skipped=" + QByteArray::number(skipped));
    return true;
}

